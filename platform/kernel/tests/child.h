// Starting the tests' child program (kernel_child.cpp) under a Windows path.
#pragma once

#include <string>
#include <vector>

#include "lumora/process_start.h"
#include "windows.h"

namespace kernel_test {

inline constexpr const char* kChildPath = "C:\\Program Files\\Lumora Test\\child.exe";

inline void InstallChild() { lumora::InstallProgram(kChildPath, KERNEL_CHILD_BINARY); }

// An ANSI environment block of the caller's environment plus vars.
inline std::string EnvironmentBlock(const std::vector<std::string>& vars) {
  std::string block;
  for (const auto& v : vars) block += v + '\0';
  block += '\0';
  return block;
}

// Starts the child with its mode and variables; the process information, or
// hProcess null on failure.
inline PROCESS_INFORMATION StartChild(std::string cmdLine, const std::vector<std::string>& vars,
                                      LPCSTR folder = nullptr) {
  InstallChild();
  std::string env = EnvironmentBlock(vars);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, cmdLine.data(), nullptr, nullptr, FALSE, 0, env.data(), folder, &si, &pi)) pi = {};
  return pi;
}

inline void CloseProcess(PROCESS_INFORMATION& pi) {
  if (!pi.hProcess) return;
  TerminateProcess(pi.hProcess, 1);
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  pi = {};
}

}  // namespace kernel_test
