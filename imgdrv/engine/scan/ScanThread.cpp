/*
 * Reads a page from the scanner on a worker thread and hands it to the caller through a ring of
 * slots. Scan() with marker 2 sets the slot size and starts the thread; further calls copy data
 * out, at most one slot's worth each. One semaphore counts free slots and another counts filled
 * ones, and each side advances its own index. An error travels as a status plus an event, while
 * the end of the page is held back until the filled slots have been read.
 */
#include "scan/ScanThread.h"

#include <cstring>
#include <new>

#include "NuvaroError.h"

namespace {

// After this many messages the handles are checked again, so a steady stream of messages cannot
// hide a signalled handle.
constexpr int kMaxMessagesPerWait = 101;
constexpr DWORD kFirstSlotRequest = 65536;
constexpr DWORD kMinLinesPerSlot = 16;
constexpr LONG kEndOfPage = 15;

}  // namespace

// Waits for one of the handles while still dispatching window messages. Returns the index of the
// lowest signalled handle, or n when WM_QUIT arrives, so callers must not take n for a handle. The
// quit message is posted again for the outer message loop.
DWORD PumpingWait(DWORD n, const HANDLE* pHandles) {
  for (;;) {
    DWORD r = MsgWaitForMultipleObjects(n, pHandles, FALSE, INFINITE, 0xFF);
    if (r != WAIT_OBJECT_0 + n) return r;
    MSG msg;
    for (int i = 0; i < kMaxMessagesPerWait && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(0);
        return n;
      }
      DispatchMessageA(&msg);
    }
  }
}

// Cancels only if the scanner offers IScanCancel and reports flag bit 0. The result is that of the
// capability query: success does not mean that a cancel was sent, and a failed CancelScan is not
// reported.
HRESULT CancelThroughScanner(IScanner* pScanner, DWORD hSession, DWORD* pdwErrorCode) {
  IScanCancel* pCancel = nullptr;
  if (FAILED(pScanner->QueryInterface(IID_IScanCancel, reinterpret_cast<void**>(&pCancel))) || !pCancel) {
    return E_NOINTERFACE;
  }
  SCANCANCEL_CAPABILITIES caps{};
  HRESULT hr = pCancel->GetScanCancelCapabilities(hSession, &caps, pdwErrorCode);
  if (SUCCEEDED(hr) && (caps.byFlags & 1)) {
    DWORD dwIgnored = 0;
    pCancel->CancelScan(hSession, 1, &dwIgnored);
  }
  pCancel->Release();
  return hr;
}

ScanThreadNuvaro2::~ScanThreadNuvaro2() {
  // The thread calls m_pScanner, so it has to be finished before the reference is released.
  if (m_hThread) Stop(FALSE);
  if (m_pScanner) m_pScanner->Release();
}

bool ScanThreadNuvaro2::IsSignalled(HANDLE h) const { return h && WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

void ScanThreadNuvaro2::SignalCancel() {
  if (m_hCancelEvent) SetEvent(m_hCancelEvent);
}

void ScanThreadNuvaro2::FreeSlots() {
  // Start() fills the array from index 0, so an empty first slot means there are none.
  if (!m_pSlots[0]) return;
  for (ScanSlot*& slot : m_pSlots) {
    if (!slot) continue;
    delete[] slot->data;
    delete slot;
    slot = nullptr;
  }
  m_pCurrentSlot = nullptr;
}

// Starts a page with fresh state. Scan() must have set the scanner, session, slot size and line
// counts, because the thread reads them from its first step. Any earlier thread is stopped before
// the slots and counters are rebuilt.
BOOL ScanThreadNuvaro2::Start() {
  Stop(TRUE);
  InterlockedExchange(&m_lStatus, 0);
  InterlockedExchange(&m_lEndedByCount, 0);
  if (m_hCancelEvent) ResetEvent(m_hCancelEvent);
  for (ScanSlot*& slot : m_pSlots) {
    slot = new (std::nothrow) ScanSlot;
    if (!slot) break;
    slot->data = new (std::nothrow) BYTE[m_nSlotSize];
    slot->capacity = slot->filled = m_nSlotSize;
    if (!slot->data) break;
  }
  // The loop stops at the first failed allocation, so a complete last slot proves that all of them
  // were made.
  bool slotsMade = m_pSlots[kSlots - 1] && m_pSlots[kSlots - 1]->data;
  m_pCurrentSlot = nullptr;
  m_nConsumer = m_nProducer = 0;
  m_nConsumed = 0;
  InterlockedExchange(&m_lFilledTotal, 0);
  if (slotsMade) {
    // At the start no slot is filled and all are free; the two semaphores begin with those counts.
    m_hFilledSlots = CreateSemaphoreA(nullptr, 0, kSlots, nullptr);
    m_hFreeSlots = CreateSemaphoreA(nullptr, kSlots, kSlots, nullptr);
    m_hErrorEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (m_hFilledSlots && m_hFreeSlots && m_hErrorEvent && m_hStopEvent) {
      DWORD id = 0;
      m_hThread = CreateThread(nullptr, 0, &ScanThreadNuvaro2::ThreadStart, this, 0, &id);
    }
  }
  // Whatever step failed, Stop() closes the handles and frees the slots made so far.
  if (!m_hThread) Stop(FALSE);
  return m_hThread != nullptr;
}

// Ends the thread, then frees what it used. The stop event wakes a thread waiting for a free slot;
// the cancel is for one busy in a read. Returns whether shutdown is signalled, not whether
// stopping worked.
BOOL ScanThreadNuvaro2::Stop(BOOL bWithCancel) {
  if (m_hStopEvent) SetEvent(m_hStopEvent);
  if (m_hThread) {
    if (bWithCancel && m_pScanner) {
      DWORD dwError = 0;
      CancelThroughScanner(m_pScanner, m_hSession, &dwError);
    }
    // Handles and slots may go only after this wait, since the thread uses them up to its end.
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
  }
  for (HANDLE* h : {&m_hFilledSlots, &m_hFreeSlots, &m_hErrorEvent, &m_hStopEvent}) {
    if (*h) CloseHandle(*h);
    *h = nullptr;
  }
  FreeSlots();
  return ShutdownSignalled();
}

// FALSE means there is no status to act on: shutdown, a quit message, or a thread that is gone
// without a result. TRUE means *pwStatus is set, with 0 for more to come, 15 for the end of the
// page and other values for failures.
BOOL ScanThreadNuvaro2::Scan(WORD wMarker, BYTE* pBuffer, DWORD dwRequest, DWORD* pdwCount, WORD* pwStatus,
                             DWORD dwBytesPerLine, DWORD dwTotalLines, IScanner* pScanner, DWORD hSession) {
  if (ShutdownSignalled()) {
    *pdwCount = 0;
    return FALSE;
  }
  if (wMarker == 2) {
    // The new reference is taken before the old one is released, so passing the same scanner again
    // cannot drop its last reference.
    if (pScanner) pScanner->AddRef();
    if (m_pScanner) m_pScanner->Release();
    m_pScanner = pScanner;
    m_hSession = hSession;
    m_dwBytesPerLine = dwBytesPerLine;
    // No line width, no slot: a start failure rather than a division by 0.
    if (dwBytesPerLine == 0) {
      *pwStatus = 2;
      return TRUE;
    }
    // A slot holds whole lines, at least 16 of them. With 10000 bytes per line and a request of
    // 20000, n starts at 65536 (6 lines), doubles to 131072 (13) and then 262144 (26), giving
    // slots of 260000 bytes.
    ULONGLONG n = dwRequest < kFirstSlotRequest ? kFirstSlotRequest : dwRequest;
    while (n / dwBytesPerLine < kMinLinesPerSlot) n *= 2;
    ULONGLONG lines = n / dwBytesPerLine;
    // Slot sizes and positions are kept as LONG, so a larger slot could not be represented.
    if (lines * dwBytesPerLine > 0x7FFFFFFF) {
      *pwStatus = 2;
      return TRUE;
    }
    m_nLinesPerSlot = static_cast<LONG>(lines);
    m_nSlotSize = static_cast<LONG>(lines * dwBytesPerLine);
    m_nLinesRemaining = static_cast<LONG>(dwTotalLines);
    if (!Start()) {
      *pwStatus = 2;
      return TRUE;
    }
  }
  *pdwCount = 0;
  if (!m_pCurrentSlot) {
    // The order matters: the wait reports the lowest signalled index, so a finished thread or an
    // error comes before a filled slot.
    HANDLE handles[4] = {m_hThread, m_hErrorEvent, m_hFilledSlots, m_hShutdownEvent};
    DWORD n = m_hShutdownEvent ? 4 : 3;  // an absent shutdown handle is left out, not waited on
    if (!m_hThread) return FALSE;
    DWORD r = PumpingWait(n, handles);
    // Without a shutdown handle, 3 is the quit result of PumpingWait. It is moved to 4 so that it
    // is not read as the shutdown index.
    if (r == 3 && !m_hShutdownEvent) r = 4;
    // A shutdown wins over a slot filled at the same time: the wait reports
    // the lowest signalled handle, so it is asked for on every return.
    if (r == 3 || ShutdownSignalled()) return FALSE;
    // The thread stores its status before it sets the error event: read
    // after the event, the status is the one the event stands for.
    const bool bError = IsSignalled(m_hErrorEvent);
    LONG status = InterlockedExchangeAdd(&m_lStatus, 0);
    if (bError && status == 0) status = TERR_UNKNOWN;
    // An end-of-page status passes through here because filled slots may still be waiting. A real
    // error returns at once and leaves them unread.
    if ((status != 0 && status != kEndOfPage) || bError) {
      *pwStatus = static_cast<WORD>(status);
      return TRUE;
    }
    // A finished thread hides filled slots behind index 0, so the semaphore is tried once without
    // waiting to fetch what the thread left.
    if (r == 2 || (r == 0 && WaitForSingleObject(m_hFilledSlots, 0) == WAIT_OBJECT_0)) {
      m_pCurrentSlot = m_pSlots[m_nConsumer];
    } else {
      if (status == kEndOfPage) {
        *pwStatus = 15;
        return TRUE;
      }
      return FALSE;
    }
  }
  ScanSlot* slot = m_pCurrentSlot;
  DWORD available = static_cast<DWORD>(slot->filled - slot->readPos);
  // A call does not cross into the next slot: a request for 65536 bytes with 20000 left returns
  // 20000.
  DWORD k = dwRequest < available ? dwRequest : available;
  if (k) memcpy(pBuffer, slot->data + slot->readPos, k);
  slot->readPos += static_cast<LONG>(k);
  *pdwCount = k;
  // The slot is reset before the semaphore is released, because from then on the thread may write
  // to it.
  if (slot->readPos >= slot->filled) {
    slot->readPos = 0;
    slot->filled = slot->capacity;
    m_pCurrentSlot = nullptr;
    m_nConsumer = (m_nConsumer + 1) % kSlots;
    ++m_nConsumed;
    ReleaseSemaphore(m_hFreeSlots, 1, nullptr);
  }
  // The end of the page shows only once the ring is drained: slots filled
  // before it still belong to the page.
  LONG status = InterlockedExchangeAdd(&m_lStatus, 0);
  if (status == kEndOfPage && m_nConsumed < InterlockedExchangeAdd(&m_lFilledTotal, 0)) status = 0;
  *pwStatus = static_cast<WORD>(status);
  return TRUE;
}

DWORD ScanThreadNuvaro2::ThreadStart(LPVOID pThis) {
  static_cast<ScanThreadNuvaro2*>(pThis)->ThreadProc();
  return 0;
}

// The semaphore is released last so that the reader it wakes finds count and status already
// stored. The count comes before the status: Scan() compares the two and would otherwise report
// the end of the page with the last slot unread.
void ScanThreadNuvaro2::HandOver(LONG status) {
  InterlockedIncrement(&m_lFilledTotal);
  if (status) InterlockedExchange(&m_lStatus, status);
  ReleaseSemaphore(m_hFilledSlots, 1, nullptr);
}

void ScanThreadNuvaro2::EndWith(LONG status) {
  InterlockedExchange(&m_lStatus, status);
  SetEvent(m_hErrorEvent);
}

void ScanThreadNuvaro2::ThreadProc() {
  DWORD dwError = 0;
  if (FAILED(m_pScanner->StartScan(m_hSession, &dwError))) {
    EndWith(dwError ? static_cast<LONG>(dwError) : static_cast<LONG>(TERR_UNKNOWN));
    return;
  }
  for (;;) {
    HANDLE handles[3] = {m_hFreeSlots, m_hStopEvent, m_hShutdownEvent};
    DWORD r = PumpingWait(m_hShutdownEvent ? 3 : 2, handles);
    // The free semaphore has the lowest index and would mask a stop or shutdown signalled at the
    // same time, so both are asked for again. The thread leaves without a status.
    if (r != 0 || IsSignalled(m_hStopEvent) || ShutdownSignalled()) return;
    ScanSlot* slot = m_pSlots[m_nProducer];
    slot->readPos = 0;
    slot->filled = slot->capacity;
    // The last read is cut to the lines left: 100 lines at 26 per slot are read as 26, 26, 26 and
    // 22.
    LONG lines = m_nLinesPerSlot < m_nLinesRemaining ? m_nLinesPerSlot : m_nLinesRemaining;
    DWORD dwRead = 0;
    dwError = 0;
    HRESULT hr = m_pScanner->ReadScanEx(m_hSession, slot->data, m_dwBytesPerLine * static_cast<DWORD>(lines), &dwRead,
                                        &dwError);
    // Scan() copies up to filled, so a reported count above the capacity must not reach it.
    if (dwRead > static_cast<DWORD>(slot->capacity)) dwRead = static_cast<DWORD>(slot->capacity);
    slot->filled = static_cast<LONG>(dwRead);
    LONG linesRead = static_cast<LONG>(dwRead / m_dwBytesPerLine);
    // Checked before cancel and hr, so the device's end of page wins over both. The slot is handed
    // over with whatever it holds, even 0 bytes; Scan() then returns a count of 0 with status 15.
    if (dwError == TERR_SCANNER_END_OF_PAGE || dwError == TERR_ADF_END_OF_PAGE) {
      m_nLinesRemaining = 0;
      HandOver(kEndOfPage);
      return;
    }
    if (IsSignalled(m_hCancelEvent)) {
      EndWith(TERR_CANCEL_PRESSED);
      return;
    }
    if (linesRead == 0 || FAILED(hr)) {
      // A read that ends the page without a code must not pass for its end.
      EndWith(dwError ? static_cast<LONG>(dwError) : static_cast<LONG>(TERR_UNKNOWN));
      return;
    }
    m_nProducer = (m_nProducer + 1) % kSlots;
    // Counts the whole lines received, not those asked for, so the next read makes up for a short
    // one.
    m_nLinesRemaining -= linesRead;
    // A page read to its last line has ended as surely as one the device
    // ended: the caller is told so instead of meeting a stopped thread.
    if (m_nLinesRemaining <= 0) {
      InterlockedExchange(&m_lEndedByCount, 1);
      HandOver(kEndOfPage);
      return;
    }
    HandOver(0);
  }
}
