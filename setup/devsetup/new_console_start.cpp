/*
 * Launches a ready command line through CreateProcessA and returns at once.
 */
#include "new_console_start.h"

BOOL StartInNewConsole(std::string command, const char* folder) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_FORCEONFEEDBACK;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, folder, &startup,
                      &process)) {
    return FALSE;
  }
  // Closing both handles does not end the program; it only gives up this process's hold.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return TRUE;
}
