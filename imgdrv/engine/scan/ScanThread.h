// The read-ahead of one page: a thread that starts the scan and reads it into
// a ring of three slots while the caller's thread copies out of them.
#pragma once

#include "ScannerInterfaces.h"
#include "ScannerOutsideInterfaces.h"
#include "windows.h"

// Waits for any of the handles while dispatching the thread's window
// messages; the index of the signalled handle, n after a WM_QUIT (posted
// again), or WAIT_FAILED.
DWORD PumpingWait(DWORD n, const HANDLE* pHandles);

// Asks the scanner object to cancel its running scan when it offers
// IScanCancel and says the scan can be cancelled. The capability query's
// result, or E_NOINTERFACE when the interface is refused.
HRESULT CancelThroughScanner(IScanner* pScanner, DWORD hSession, DWORD* pdwErrorCode);

struct ScanSlot {
  BYTE* data = nullptr;
  LONG capacity = 0;
  LONG readPos = 0;
  LONG filled = 0;
};

class ScanThreadNuvaro2 {
 public:
  static constexpr int kSlots = 3;

  ScanThreadNuvaro2() = default;
  // Stops a thread that still runs, then gives back the scanner reference.
  virtual ~ScanThreadNuvaro2();
  ScanThreadNuvaro2(const ScanThreadNuvaro2&) = delete;
  ScanThreadNuvaro2& operator=(const ScanThreadNuvaro2&) = delete;

  BOOL Start();
  // Ends the thread and frees the ring; TRUE when the shutdown event is set.
  BOOL Stop(BOOL bWithCancel);
  // Copies up to dwRequest bytes of the page; FALSE when the read-ahead was
  // shut down or ended without data.
  BOOL Scan(WORD wMarker, BYTE* pBuffer, DWORD dwRequest, DWORD* pdwCount, WORD* pwStatus, DWORD dwBytesPerLine,
            DWORD dwTotalLines, IScanner* pScanner, DWORD hSession);
  void SignalCancel();

  void SetShutdownEvent(HANDLE h) { m_hShutdownEvent = h; }
  void SetCancelEvent(HANDLE h) { m_hCancelEvent = h; }
  bool IsRunning() const { return m_hThread != nullptr; }
  LONG LinesPerSlot() const { return m_nLinesPerSlot; }
  LONG SlotSize() const { return m_nSlotSize; }
  // The page was read to the last line asked for without the scanner
  // library reporting its end: the device may hold more of it. Read once
  // the thread has ended (Stop).
  bool EndedByCount() const { return m_lEndedByCount != 0; }

 private:
  static DWORD ThreadStart(LPVOID pThis);
  void ThreadProc();
  void EndWith(LONG status);
  // Hands the producer's slot to the consumer, with the status it ends on.
  void HandOver(LONG status);
  void FreeSlots();
  bool IsSignalled(HANDLE h) const;
  bool ShutdownSignalled() const { return IsSignalled(m_hShutdownEvent); }

  LONG m_nSlotSize = 0;
  LONG m_nLinesPerSlot = 0;
  LONG m_nLinesRemaining = 0;
  DWORD m_dwBytesPerLine = 0;
  HANDLE m_hThread = nullptr;
  HANDLE m_hFreeSlots = nullptr;
  HANDLE m_hFilledSlots = nullptr;
  HANDLE m_hErrorEvent = nullptr;
  HANDLE m_hStopEvent = nullptr;
  LONG volatile m_lStatus = 0;  // 0 reading, 15 end of page, 16 cancelled, else the failing call's code
  HANDLE m_hShutdownEvent = nullptr;  // the minidriver's, not owned
  HANDLE m_hCancelEvent = nullptr;    // the minidriver's, not owned
  ScanSlot* m_pSlots[kSlots] = {};
  ScanSlot* m_pCurrentSlot = nullptr;
  IScanner* m_pScanner = nullptr;
  DWORD m_hSession = 0;
  int m_nConsumer = 0;
  int m_nProducer = 0;
  LONG m_nConsumed = 0;                // slots the consumer has given back this page
  LONG volatile m_lFilledTotal = 0;   // slots the producer has handed over this page
  LONG volatile m_lEndedByCount = 0;
};
