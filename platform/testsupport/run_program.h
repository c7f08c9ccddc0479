// Runs a program of the system root in a process of its own, as a test's
// second process.
#pragma once

#include <string>

#include "win/types.h"

namespace lumora::test {

// Starts the command line and waits up to timeoutMs for the program's end
// (a test failure when it does not start or end); its exit code, or
// `failed` when there is none.
DWORD RunToExit(std::string commandLine, DWORD failed, DWORD timeoutMs = INFINITE);

}  // namespace lumora::test
