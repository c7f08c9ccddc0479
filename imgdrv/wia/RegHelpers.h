// The driver's two registry helpers: a key handle that closes itself and
// reads string values only when they are well formed, and a walker over the
// subkeys of nested keys that survives the caller deleting what it was given.
#pragma once

#include "win/registry.h"

class CHKEY {
 public:
  CHKEY() = default;
  explicit CHKEY(HKEY hKey) : m_hKey(hKey ? hKey : INVALID_KEY()) {}
  virtual ~CHKEY();
  CHKEY(const CHKEY&) = delete;
  CHKEY& operator=(const CHKEY&) = delete;

  // Opens parent\pszSubKey; false (and no key) when it cannot be opened.
  bool Open(HKEY hParent, const char* pszSubKey, REGSAM sam);
  bool IsOpen() const { return m_hKey != INVALID_KEY(); }
  HKEY Get() const { return m_hKey; }

  // A string value into pszBuffer of *pcbLength bytes. The data is kept only
  // when it is REG_SZ or REG_EXPAND_SZ ending with a NUL, or REG_MULTI_SZ
  // ending with two; otherwise ERROR_INVALID_DATA and an empty buffer. A null
  // length is refused with ERROR_INVALID_PARAMETER.
  LSTATUS QueryValue(char* pszBuffer, const char* pszValueName, DWORD* pcbLength) const;
  // A REG_DWORD value; false (and *pdw untouched) when absent or of another type.
  bool QueryDword(const char* pszValueName, DWORD* pdw) const;

 private:
  static HKEY INVALID_KEY() { return reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE); }
  HKEY m_hKey = INVALID_KEY();
};

// Walks the subkeys of up to 29 nested keys, one level per key.
class RegSubkeyWalker {
 public:
  static constexpr int kMaxLevels = 29;
  // The next subkey name of hKey (260 characters) at *pnLevel; level 0 opens
  // a new level for the key. When the key has fewer subkeys than it had (the
  // caller deleted the one it was given) the index steps back. False when
  // there is no further name or no level is left.
  BOOL NextSubkey(HKEY hKey, char* pszName260, int* pnLevel);

 private:
  struct Level {
    HKEY hKey = nullptr;
    DWORD dwIndex = 0;
    DWORD dwCount = 0;
  };
  Level m_levels[kMaxLevels + 1];
  int m_nLevels = 0;
};
