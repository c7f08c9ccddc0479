// The copy program stand-in: where set-up puts it and the name of its record.
#pragma once

#include <string>

#include "lumora/process_start.h"

namespace copyprog {

inline constexpr char kProgramPath[] = "C:\\Program Files\\Orvane\\Lumora\\KQCopy.exe";
inline constexpr char kRecord[] = "CopyProgram";

// Installs the built program at a Windows path (kProgramPath by default).
inline bool Install(const std::string& builtProgram, const std::string& windowsPath = kProgramPath) {
  return lumora::InstallProgram(windowsPath, builtProgram);
}

}  // namespace copyprog
