/*
 * Starts a program, waits for it within a time limit and returns its exit code, reporting start
 * and wait failures to the running test.
 */
#include "run_program.h"

#include <gtest/gtest.h>

#include "windows.h"

namespace lumora::test {

DWORD RunToExit(std::string commandLine, DWORD failed, DWORD timeoutMs) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "\"" << commandLine << "\" did not start: " << GetLastError();
    return failed;
  }
  // EXPECT, unlike ASSERT, lets the function continue, so both handles still get closed.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, timeoutMs), WAIT_OBJECT_0) << commandLine;
  DWORD code = failed;
  if (!GetExitCodeProcess(pi.hProcess, &code)) code = failed;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

}  // namespace lumora::test
