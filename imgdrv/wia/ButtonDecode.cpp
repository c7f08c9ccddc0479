// Decoding of an interrupt block by the device's DeviceSubType: byte 0 is a
// button index (1), only a signal that the buttons are to be polled (2), the
// button bits tested against each entry's mask (3), or a button value equal
// to an entry's mask (4). In modes 1, 3 and 4 a block that carries the
// VLCDmask marker is panel text instead.
#include "MiniDrv.h"

void CKQwiaMiniDrv::LatchEvent(const GUID& guid) {
  std::lock_guard guard(m_eventLock);
  m_guidLatchedEvent = guid;
}

namespace {

// The decoding modes' names, as the trace shows them.
constexpr const char* kModeNames[] = {"none", "index", "signal only", "mask", "value"};

}  // namespace

BOOL CKQwiaMiniDrv::DecodeInterruptBlock(const BYTE* pBlock) {
  CHRESULT trace("CKQwiaMiniDrv::DecodeInterruptBlock", 0, nullptr, 0);
  CLog& log = trace.Log();
  const DWORD dwMode = m_dwDeviceSubType;
  if (dwMode < 1 || dwMode > 4) return FALSE;
  const char* pszMode = kModeNames[dwMode];
  const BYTE bData = pBlock[0];
  if (dwMode == 2) {
    // The buttons are read when the service asks for the event.
    log.Printf("%s: buttons to be polled", pszMode);
    LatchEvent(GUID_NULL);
    return TRUE;
  }
  const DWORD dwMarker = m_dwVLCDmask;
  if (m_bVLCDmaskSet && (dwMode == 3 ? (bData & dwMarker) == dwMarker : bData == dwMarker)) {
    log.Printf("%s: panel text", pszMode);
    ReadLCD(pBlock);
    return FALSE;
  }
  log.Printf("%s: button data 0x%x", pszMode, bData);
  int nEntry = -1;
  if (dwMode == 1) {
    if (bData < m_wButtonEventCount) nEntry = bData;
  } else {
    for (int i = 0; m_plButtonMasks && i < m_wButtonEventCount && nEntry < 0; ++i) {
      const DWORD dwMask = static_cast<DWORD>(m_plButtonMasks[i]);
      // Mode 3 takes the first entry whose bits are all set (a mask of 0
      // matches every block), mode 4 the first whose mask is the value.
      if (dwMode == 3 ? (bData & dwMask) == dwMask : dwMask == bData) nEntry = i;
    }
  }
  if (nEntry < 0 || !m_pButtonEvents) {
    log.Printf("no button for data 0x%x", bData);
    return FALSE;
  }
  log.Printf("Button %s (entry %d) latched", m_pButtonEvents[nEntry].szName, nEntry);
  LatchEvent(m_pButtonEvents[nEntry].guidEvent);
  return TRUE;
}
