// The trace lines of the profile code, captured in a log file: the trace
// writers use the settings of the null class identifier.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "lumora/sysroot.h"
#include "sysroot_fixture.h"
#include "win/registry.h"

namespace profiletest {

inline constexpr const char* kLogFile = "C:\\profile.log";

inline void ClearLog() {
  if (auto path = lumora::HostPath(kLogFile)) std::filesystem::remove(*path);
}

// Every line at every level, to kLogFile; starts it empty.
inline void EnableProfileLog() {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Lumora\\Nuvaro\\{00000000-0000-0000-0000-000000000000}", 0,
                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  const DWORD enabled = 1, level = 0xFFFFFFFF, destination = 1;
  RegSetValueExA(key, "LogEnabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enabled), 4);
  RegSetValueExA(key, "LogLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), 4);
  RegSetValueExA(key, "LogDestination", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&destination), 4);
  RegSetValueExA(key, "LogFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(kLogFile),
                 static_cast<DWORD>(std::char_traits<char>::length(kLogFile) + 1));
  RegCloseKey(key);
  ClearLog();
}

// The lines written so far, without their CR LF and the NUL of each entry.
inline std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  auto path = lumora::HostPath(kLogFile);
  if (!path) return lines;
  std::string text = lumora::test::ReadHostFile(*path);
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r' && c != '\0') {
      line += c;
    }
  }
  return lines;
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace profiletest
