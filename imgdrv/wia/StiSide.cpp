// What the still-image service asks of the driver's events: the status in
// polling mode, the latched event, and the button poll behind both.
#include <algorithm>
#include <cstring>
#include <new>

#include "MiniDrv.h"

namespace {

// Turns a press of a scanner button into one pending event for the still-image service.
// PollButtons reads the button states under the scanner's lock and latches the event of a pressed
// button. GetStatus uses it to report that something is pending, and GetNotificationData then
// hands the latched GUID over and clears it under m_eventLock. The two HRESULTs here tell
// GetNotificationData that a poll could not even start.
constexpr HRESULT kNoButtons = HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);  // 0x80070103
constexpr HRESULT kLockBusy = HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION);  // 0x80070021
constexpr WORD kThreadLock = 1;

}  // namespace

HRESULT CKQwiaMiniDrv::PollButtons(bool* pbPressed) {
  CHRESULT trace("CKQwiaMiniDrv::PollButtons", 0, nullptr, 0);
  *pbPressed = false;
  IButton* pButton = nullptr;
  // A scanner without the button interface is reported like one with nothing to tell, not as a
  // failure of its own kind.
  if (!m_pIScanner || FAILED(m_pIScanner->QueryInterface(IID_IButton, reinterpret_cast<void**>(&pButton))) ||
      !pButton) {
    trace.SetResult(kNoButtons);
    return trace.GetResult();
  }
  DWORD dwErr = 0;
  // Never waits for another holder of the scanner.
  if (FAILED(m_pIScanner->LockScanner(m_dwSessionId, kThreadLock, 0, &dwErr))) {
    pButton->Release();
    trace.SetResult(kLockBusy);
    return trace.GetResult();
  }
  WORD wCount = 0;
  HRESULT hr = pButton->GetButtonCount(m_dwSessionId, &wCount, &dwErr);
  if (SUCCEEDED(hr)) {
    const BYTE bCount = static_cast<BYTE>(std::min<WORD>(wCount, 255));
    // The zeroed array covers the longer of the two counts. With 2 buttons reported and 5 events
    // configured it has 5 bytes, and entries 2 to 4 read as not pressed; the 1 avoids an empty
    // array.
    const size_t cState = std::max<size_t>({bCount, m_wButtonEventCount, 1});
    BYTE* pState = new (std::nothrow) BYTE[cState]();
    hr = pState ? pButton->GetButtonStateEx(m_dwSessionId, bCount, pState, &dwErr) : E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
      for (int i = 0; i < m_wButtonEventCount; ++i) {
        if (!pState[i]) continue;
        if (m_bLampOnButton) {
          BYTE bLampOn = 0;
          hr = m_pIScanner->GetLampStatus(m_dwSessionId, &bLampOn, &dwErr);
          // A lamp failure becomes the result of the poll, yet the event is still latched and the
          // press still reported.
          if (SUCCEEDED(hr) && !bLampOn) hr = m_pIScanner->LampOn(m_dwSessionId, &dwErr);
        }
        trace.Log().Printf("Button %d pressed", i);
        if (m_pButtonEvents) LatchEvent(m_pButtonEvents[i].guidEvent);
        *pbPressed = true;
        // The lowest pressed index wins, so one poll latches at most one event.
        break;
      }
      // Resets after every successful read, pressed or not, and before the lock is given up, so
      // that the same press isn't counted again by the next poll.
      pButton->ResetButtonsEx(m_dwSessionId, &dwErr);
    }
    delete[] pState;
  }
  m_pIScanner->UnlockScanner(m_dwSessionId, &dwErr);
  pButton->Release();
  trace.SetResult(hr);
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::GetStatus(PSTI_DEVICE_STATUS pDevStatus) {
  CHRESULT trace("STI:CKQwiaMiniDrv::GetStatus", 0, nullptr, 0);
  if (!pDevStatus) {
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  pDevStatus->dwOnlineState = (pDevStatus->StatusMask & STI_DEVSTATUS_ONLINE_STATE) ? STI_ONLINESTATE_OPERATIONAL : 0;
  if ((pDevStatus->StatusMask & STI_DEVSTATUS_EVENTS_STATE) && m_pIScanner) {
    bool bPressed = false;
    trace.SetResult(PollButtons(&bPressed));
    if (bPressed) pDevStatus->dwEventHandlingState |= STI_EVENTHANDLING_PENDING;
  }
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::GetNotificationData(LPSTINOTIFY lpNotify) {
  CHRESULT trace("STI:CKQwiaMiniDrv::GetNotificationData", 0, nullptr, 0);
  if (!lpNotify) {
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  if (m_dwDeviceSubType == 2) {
    // Without the interface or the lock the record stays as it was.
    bool bPressed = false;
    const HRESULT hr = m_pIScanner ? PollButtons(&bPressed) : kNoButtons;
    trace.SetResult(hr);
    // Other failures go on, since an event may already be latched. On these two, a latched event
    // is kept for a later call.
    if (hr == kNoButtons || hr == kLockBusy) return trace.GetResult();
  }
  {
    // Reading and clearing under one lock delivers an event once and loses none latched in
    // between. With nothing latched, the record gets size 0 and GUID_NULL.
    std::lock_guard guard(m_eventLock);
    const bool bLatched = !IsEqualGUID(m_guidLatchedEvent, GUID_NULL);
    lpNotify->dwSize = bLatched ? sizeof(STINOTIFY) : 0;
    lpNotify->guidNotificationCode = m_guidLatchedEvent;
    m_guidLatchedEvent = GUID_NULL;
  }
  std::memset(lpNotify->abNotificationData, 0, sizeof(lpNotify->abNotificationData));
  return trace.GetResult();
}
