// Trace settings for a test: the registry values under the owner's key,
// and the settings taken (and given back) for one owner class.
#pragma once

#include <string>

#include "tracelog/Log.h"
#include "win/registry.h"

namespace tracetest {

// {0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}
inline constexpr CLSID kOwner{0x0F1E2D3C, 0x4B5A, 0x6978, {0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0}};

inline void WriteTraceSettings(DWORD enabled, DWORD level, DWORD destination, const char* file) {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                  "Software\\Orvane\\Lumora\\Nuvaro\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", 0, nullptr, 0,
                  KEY_ALL_ACCESS, nullptr, &key, nullptr);
  RegSetValueExA(key, "LogEnabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enabled), 4);
  RegSetValueExA(key, "LogLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), 4);
  RegSetValueExA(key, "LogDestination", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&destination), 4);
  if (file) {
    RegSetValueExA(key, "LogFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(file),
                   static_cast<DWORD>(std::char_traits<char>::length(file) + 1));
  } else {
    RegDeleteValueA(key, "LogFile");
  }
  RegCloseKey(key);
}

// Back to no trace settings at all, as a fresh machine has.
inline void ClearTraceSettings() {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Lumora\\Nuvaro\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
}

// Holds the module's settings for the owner while a test runs.
class ScopedSettings {
 public:
  ScopedSettings() : m_p(GetLogSettings(kOwner)) {}
  ~ScopedSettings() { ReleaseLogSettings(); }
  CLogSettings* operator->() const { return m_p; }

 private:
  CLogSettings* m_p;
};

}  // namespace tracetest
