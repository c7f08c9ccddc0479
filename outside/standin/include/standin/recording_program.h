// The body of an outside program's stand-in: it records the command line it
// was started with (GetCommandLineA, whole) as a "start" line of its record
// and ends with the exit code its script gives ("ExitCode", 0 when absent).
#pragma once

namespace standin {

// Records the start under `name` and gives the exit code to return.
int RecordStart(const char* name);

}  // namespace standin
