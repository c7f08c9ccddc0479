// The button event map: one entry per subkey of the driver key's Events key.
#include <cstdio>
#include <cstring>
#include <new>

#include "MiniDrv.h"
#include "RegHelpers.h"
#include "win/strings.h"

// Fills m_pButtonEvents, and m_plButtonMasks in modes 3 and 4, for DecodeInterruptBlock and
// LoadButtonEvents. A missing or empty Events key leaves both arrays and the count as they were.
void CKQwiaMiniDrv::LoadButtonEventMap(HKEY hKey) {
  CHRESULT trace("CKQwiaMiniDrv::LoadButtonEventMap", 0, nullptr, 0);
  CHKEY events;
  if (!events.Open(hKey, "Events", KEY_READ)) return;
  DWORD dwCount = 0;
  RegQueryInfoKeyA(events.Get(), nullptr, nullptr, nullptr, &dwCount, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr);
  if (dwCount == 0) return;
  // The count is kept in a WORD, so 70000 subkeys are cut to 65535 before the arrays are sized and
  // indexes are checked against it.
  if (dwCount > 0xFFFF) dwCount = 0xFFFF;
  const bool bMasks = m_dwDeviceSubType == 3 || m_dwDeviceSubType == 4;
  m_pButtonEvents = new (std::nothrow) BUTTON_EVENT[dwCount]();
  m_plButtonMasks = bMasks ? new (std::nothrow) LONG[dwCount]() : nullptr;
  if (!m_pButtonEvents || (bMasks && !m_plButtonMasks)) {
    delete[] m_pButtonEvents;
    delete[] m_plButtonMasks;
    m_pButtonEvents = nullptr;
    m_plButtonMasks = nullptr;
    trace.SetResult(E_OUTOFMEMORY);
    return;
  }
  // Set only once the arrays exist, so a failed allocation does not change the count.
  m_wButtonEventCount = static_cast<WORD>(dwCount);

  RegSubkeyWalker walker;
  int nLevel = 0;
  char szSubkey[260];
  while (walker.NextSubkey(events.Get(), szSubkey, &nLevel)) {
    CHKEY button;
    if (!button.Open(events.Get(), szSubkey, KEY_READ)) continue;
    DWORD dwIndex = 0;
    // An index that names no entry fills entry 0.
    if (!button.QueryDword("Index", &dwIndex) || static_cast<LONG>(dwIndex) < 0 || dwIndex >= dwCount) dwIndex = 0;
    BUTTON_EVENT& entry = m_pButtonEvents[dwIndex];
    char szName[260] = {};
    DWORD cb = sizeof(szName);
    if (button.QueryValue(szName, "", &cb) == ERROR_SUCCESS)
      std::snprintf(entry.szName, sizeof(entry.szName), "%s", szName);
    char szGuid[260] = {};
    cb = sizeof(szGuid);
    if (button.QueryValue(szGuid, "GUID", &cb) == ERROR_SUCCESS) {
      // Text that does not parse leaves GUID_NULL, and LoadButtonEvents then skips the entry.
      WCHAR wsz[260] = {};
      MultiByteToWideChar(CP_ACP, 0, szGuid, -1, wsz, 260);
      if (FAILED(CLSIDFromString(wsz, &entry.guidEvent))) entry.guidEvent = GUID_NULL;
    }
    // Subkeys naming the same index share one entry: a later one always replaces the mask, with 0
    // if it has none, but the name only if its own can be read.
    if (bMasks) {
      DWORD dwMask = 0;
      m_plButtonMasks[dwIndex] = button.QueryDword("Mask", &dwMask) ? static_cast<LONG>(dwMask) : 0;
    }
    trace.Log().Printf("Button %s index %d mapped to CLSID %s", entry.szName, static_cast<int>(dwIndex), szGuid);
  }
}
