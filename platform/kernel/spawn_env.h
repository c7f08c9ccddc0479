// What CreateProcess hands the program it starts beside its argv: the raw
// command line, a pipe for a full 32-bit exit code and one on which it tells
// that it waits for input (input_idle.h). They are trusted only
// in the process they were made for (LUMORA_SPAWN_PID), never in a grandchild
// that inherited the environment.
#pragma once

namespace lumora {

inline constexpr const char* kEnvCommandLine = "LUMORA_CMDLINE";
inline constexpr const char* kEnvSpawnPid = "LUMORA_SPAWN_PID";
inline constexpr const char* kEnvExitFd = "LUMORA_EXIT_FD";
inline constexpr const char* kEnvIdleFd = "LUMORA_IDLE_FD";

// True when this process was started by CreateProcess of the layer.
bool SpawnedByLayer();
// Sends the exit code to the starting process, when it listens.
void ReportExitCode(unsigned code);

}  // namespace lumora
