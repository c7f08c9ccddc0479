// CRegistryKey: the program's registry access. A key path of its own plus
// reads from the few outside keys the program knows by number.
#pragma once

#include "afxwin.h"

// Bases of GetString.
enum REGISTRY_BASE {
  REG_BASE_OWN = 0,        // the own path, followed by the subkey
  REG_BASE_PAGEWISE = 1,   // the document-scan application's key
  REG_BASE_VISTREL = 2,    // the imaging software's key
  REG_BASE_IMAGE_CLASS = 3 // the Image device class key, followed by the subkey
};

class CRegistryKey {
 public:
  CString m_Path;  // under HKCU or HKLM

  void SetPath(LPCSTR path) { m_Path = path; }
  // The value as text; "" when the key, the value or the read fails, or the
  // value holds no text.
  CString GetString(LPCSTR valueName, LPCSTR subkey, BOOL hklm, int base) const;
  // Stores REG_SZ with its NUL under the own path (and subkey); TRUE when
  // stored.
  BOOL SetString(LPCSTR valueName, LPCSTR data, LPCSTR subkey, BOOL hklm) const;
  BOOL SetDword(LPCSTR valueName, DWORD value, BOOL hklm) const;
  // 0 when the key or value is missing.
  DWORD GetDword(LPCSTR valueName, BOOL hklm) const;
  // Deletes a subkey (without subkeys of its own) of the own path.
  BOOL DeleteSubkey(LPCSTR subkey, BOOL hklm) const;
  // A value of DeviceData under the Image class instance, opened through
  // SetupAPI; "" on failure.
  static CString GetDeviceClassString(LPCSTR instanceIndex, LPCSTR valueName);
};

// Windows before 2000, whose Image class lives under Services\Class.
bool IsOldWindows();
