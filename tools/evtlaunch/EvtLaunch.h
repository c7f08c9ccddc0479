// The launcher's one pass: the command line of the Still Image event
// monitor in, one program started, the exit code out.
#pragma once

#include <string>

// Exit codes: 0, or -1 when the program to start is missing or fails to start.
inline constexpr int kLaunchFailed = -1;
// The name of the mutex that lets one copy work at a time.
inline constexpr const char* kEvtLaunchMutex = "{3F6B2C1E-8D4A-4C71-B5E0-5130EE000001}";

int EvtLaunchMain(const std::string& cmdLine);
