// Registry reads of the launcher: texts of bounded length and the keys it
// finds through the Image class.
#pragma once

#include <string>

#include "windows.h"

// The REG_SZ value read into a buffer of `chars` characters, its NUL
// included; false when it is absent, of another type or longer.
bool ReadRegText(HKEY key, const char* name, DWORD chars, std::string* text);

// Closes a key when it goes out of scope.
class CRegKeyHolder {
 public:
  CRegKeyHolder() = default;
  explicit CRegKeyHolder(HKEY key) : m_hKey(key) {}
  ~CRegKeyHolder() { Close(); }
  CRegKeyHolder(const CRegKeyHolder&) = delete;
  CRegKeyHolder& operator=(const CRegKeyHolder&) = delete;
  bool Open(HKEY parent, const std::string& sub, REGSAM sam) {
    Close();
    return RegOpenKeyExA(parent, sub.c_str(), 0, sam, &m_hKey) == ERROR_SUCCESS || (m_hKey = nullptr, false);
  }
  void Close() {
    if (m_hKey) RegCloseKey(m_hKey);
    m_hKey = nullptr;
  }
  HKEY Get() const { return m_hKey; }

 private:
  HKEY m_hKey = nullptr;
};

// "Software\Orvane\Lumora\{...}": the instance's DeviceData InstallRegPath, a
// backslash unless it ends in one, and InstallCLSID; false when either is missing.
bool DeviceSoftwareKey(const std::string& index, std::string* key);
