/*
 * Wraps registry access for keys, values and nested enumeration. A CHKEY holds one handle, and its
 * queries refuse to run until a key is open. The walker keeps a handle, an index and a subkey
 * count per level; the caller passes the level number back on each call, and the handles stay the
 * caller's to close.
 */
#include "RegHelpers.h"

#include <cstring>

// Also closes a handle that was handed to the constructor, so the object owns it from then on.
CHKEY::~CHKEY() {
  if (IsOpen()) RegCloseKey(m_hKey);
}

bool CHKEY::Open(HKEY hParent, const char* pszSubKey, REGSAM sam) {
  // The old key goes first, so a failed open leaves no key, and hParent must not be this object's
  // own handle.
  if (IsOpen()) RegCloseKey(m_hKey);
  m_hKey = INVALID_KEY();
  HKEY h = nullptr;
  if (RegOpenKeyExA(hParent, pszSubKey, 0, sam, &h) != ERROR_SUCCESS) return false;
  m_hKey = h;
  return true;
}

LSTATUS CHKEY::QueryValue(char* pszBuffer, const char* pszValueName, DWORD* pcbLength) const {
  if (!pcbLength) return ERROR_INVALID_PARAMETER;
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  DWORD dwType = 0;
  LSTATUS rc = RegQueryValueExA(m_hKey, pszValueName, nullptr, &dwType, reinterpret_cast<BYTE*>(pszBuffer), pcbLength);
  // A null buffer asks only for the size, and empty data has no terminator to test.
  if (rc != ERROR_SUCCESS || !pszBuffer || *pcbLength == 0) {
    if (rc != ERROR_SUCCESS && pszBuffer && *pcbLength) pszBuffer[0] = '\0';
    return rc;
  }
  const DWORD n = *pcbLength;
  bool wellFormed = false;
  if (dwType == REG_SZ || dwType == REG_EXPAND_SZ) wellFormed = pszBuffer[n - 1] == '\0';
  if (dwType == REG_MULTI_SZ) wellFormed = n >= 2 && pszBuffer[n - 1] == '\0' && pszBuffer[n - 2] == '\0';
  if (!wellFormed) {
    pszBuffer[0] = '\0';
    return ERROR_INVALID_DATA;
  }
  return ERROR_SUCCESS;
}

bool CHKEY::QueryDword(const char* pszValueName, DWORD* pdw) const {
  if (!IsOpen() || !pdw) return false;
  DWORD dwType = 0, dw = 0, cb = sizeof(dw);
  if (RegQueryValueExA(m_hKey, pszValueName, nullptr, &dwType, reinterpret_cast<BYTE*>(&dw), &cb) != ERROR_SUCCESS ||
      dwType != REG_DWORD || cb != sizeof(dw))
    return false;
  *pdw = dw;
  return true;
}

BOOL RegSubkeyWalker::NextSubkey(HKEY hKey, char* pszName260, int* pnLevel) {
  if (!pszName260 || !pnLevel || *pnLevel < 0 || *pnLevel > m_nLevels) return FALSE;
  if (*pnLevel == 0) {
    if (m_nLevels >= kMaxLevels) return FALSE;
    *pnLevel = ++m_nLevels;
    Level& fresh = m_levels[*pnLevel];
    fresh = Level{hKey, 0, 0};
    RegQueryInfoKeyA(hKey, nullptr, nullptr, nullptr, &fresh.dwCount, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
  }
  Level& level = m_levels[*pnLevel];
  DWORD dwCount = 0;
  RegQueryInfoKeyA(level.hKey, nullptr, nullptr, nullptr, &dwCount, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr);
  // With subkeys A, B and C, the index is 1 after A was returned. If the caller deletes A, the
  // count falls from 3 to 2 and the index returns to 0, where B now sits.
  if (dwCount < level.dwCount) {
    level.dwCount = dwCount;
    if (level.dwIndex > 0) --level.dwIndex;
  }
  pszName260[0] = '\0';
  DWORD cch = 260;
  if (RegEnumKeyExA(level.hKey, level.dwIndex, pszName260, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return FALSE;
  ++level.dwIndex;
  return TRUE;
}
