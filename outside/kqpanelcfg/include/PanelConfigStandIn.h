// The button-configuration program stand-in: its folder, as HKLM
// "Software\Orvane\Vistrel\" value ProgramDir names it (32-bit view), and the
// name of its record.
#pragma once

#include <string>

#include "lumora/process_start.h"
#include "win/registry.h"

namespace kqpanelcfg {

inline constexpr char kProgramDir[] = "C:\\Program Files\\Orvane\\Vistrel";
inline constexpr char kRecord[] = "kqpanelcfg";

// Installs the program into kProgramDir and writes ProgramDir.
inline bool Install(const std::string& builtProgram) {
  if (!lumora::InstallProgram(std::string(kProgramDir) + "\\kqpanelcfg.exe", builtProgram)) return false;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Vistrel\\", 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  LSTATUS rc = RegSetValueExA(key, "ProgramDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(kProgramDir), sizeof kProgramDir);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

}  // namespace kqpanelcfg
