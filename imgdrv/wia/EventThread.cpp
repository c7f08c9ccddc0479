// The event thread: the notification handle that starts and stops it, and
// its passes over the scanner's interrupt pipe. Each pass opens the device,
// reads one interrupt block and closes the device again, so the pipe is held
// only while a block is awaited.
#include <memory>
#include <new>

#include "MiniDrv.h"
#include "win/files.h"
#include "win/kernel.h"
#include "win/strings.h"
#include "win/threads.h"
#include "win/usbscan.h"

namespace {

constexpr int kOpenAttempts = 10;
constexpr DWORD kOpenRetryMs = 100;
constexpr DWORD kPassPauseMs = 1000;

bool IsValidHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// Every wait of a pass is on {shutdown event, the thread's stop event, I/O
// event}: either of the first two ends the pass.
constexpr DWORD kStopCount = 2;
constexpr DWORD kWaitCount = 3;
constexpr DWORD kIoDone = WAIT_OBJECT_0 + 2;
bool IsStop(DWORD dwWait) { return dwWait >= WAIT_OBJECT_0 && dwWait < WAIT_OBJECT_0 + kStopCount; }

// The interrupt pipe's packet size from the USB driver; 1 when it tells none.
// FALSE, with *pbStop, when a stop ended the wait.
BOOL GetInterruptPacketSize(HANDLE hDevice, const HANDLE* phWait, DWORD* pdwSize, OVERLAPPED* pOv, BOOL* pbStop) {
  CLog log;
  *pdwSize = 1;
  CHANNEL_INFO info{};
  DWORD cb = 0;
  DeviceIoControl(hDevice, IOCTL_GET_CHANNEL_ALIGN_RQST, nullptr, 0, &info, sizeof(info), &cb, pOv);
  const DWORD dwWait = WaitForMultipleObjects(kWaitCount, phWait, FALSE, INFINITE);
  if (IsStop(dwWait)) {
    *pbStop = TRUE;
    return FALSE;
  }
  if (dwWait != kIoDone) return TRUE;
  cb = 0;
  if (GetOverlappedResult(hDevice, pOv, &cb, FALSE) && cb) {
    // A driver that reports a packet size of 0 gets 1: every read then still
    // advances through the block.
    *pdwSize = LOWORD(info.EventChannelSize) ? LOWORD(info.EventChannelSize) : 1;
    log.Printf("Interrupt Pipe packet size = %d bytes", static_cast<int>(*pdwSize));
  }
  ResetEvent(pOv->hEvent);
  return TRUE;
}

// Reads the block as consecutive packets; the result and *pdwBytes are those
// of the last packet. FALSE, with *pbStop, when a stop came.
BOOL ReadInterruptBlock(HANDLE hDevice, const HANDLE* phWait, DWORD dwPacketSize, DWORD dwBlockSize, OVERLAPPED* pOv,
                        BYTE* pBuffer, DWORD* pdwBytes, BOOL* pbStop) {
  CLog log;
  BOOL bResult = FALSE;
  *pdwBytes = 0;
  for (DWORD i = 0; i < dwBlockSize / dwPacketSize; ++i) {
    DWORD cb = 0;
    bResult = DeviceIoControl(hDevice, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, pBuffer + i * dwPacketSize, dwPacketSize,
                              &cb, pOv);
    if (!bResult && ::GetLastError() != ERROR_IO_PENDING) continue;  // this packet is passed over
    const DWORD dwWait = WaitForMultipleObjects(kWaitCount, phWait, FALSE, INFINITE);
    log.Printf("Wait loop fired, reason is %d, lasterror = %lx", static_cast<int>(dwWait),
               static_cast<unsigned long>(::GetLastError()));
    if (IsStop(dwWait)) {
      *pbStop = TRUE;
      return FALSE;
    }
    if (dwWait != kIoDone) return FALSE;
    cb = 0;
    bResult = GetOverlappedResult(hDevice, pOv, &cb, TRUE);
    if (bResult)
      log.Printf("Interrupt read: %lu bytes requested, %lu received", static_cast<unsigned long>(dwPacketSize),
                 static_cast<unsigned long>(cb));
    else
      log.Printf("Interrupt read failed, error %lu", static_cast<unsigned long>(::GetLastError()));
    *pdwBytes = cb;
    ResetEvent(pOv->hEvent);
  }
  return bResult;
}

}  // namespace

HRESULT CKQwiaMiniDrv::SetNotificationHandle(HANDLE hEvent) {
  CHRESULT trace("STI:CKQwiaMiniDrv::SetNotificationHandle", 0, nullptr, 0);
  CLog& log = trace.Log();
  log.Printf("Notification handle is %d", static_cast<int>(reinterpret_cast<INT_PTR>(hEvent)));
  std::lock_guard threadGuard(m_threadLock);
  if (IsValidHandle(hEvent)) {
    {
      std::lock_guard guard(m_eventLock);
      m_hNotify = hEvent;
      m_guidLatchedEvent = GUID_NULL;
    }
    if (!m_hEventThread) {
      m_hEventThread = CreateThread(nullptr, 0, &CKQwiaMiniDrv::EventThreadProc, this, 0, nullptr);
      if (m_hEventThread) log.Printf("Event Notification Thread created");
      m_bGaveUpTraced = 0;
    } else if (!m_bGaveUpTraced && WaitForSingleObject(m_hEventThread, 0) == WAIT_OBJECT_0) {
      // The thread gave up on a device it could not open; it comes back only
      // after the handle has been taken away once.
      log.Printf("Event thread has ended after failed opens; not restarted");
      m_bGaveUpTraced = 1;
    }
  } else if (m_hEventThread) {
    // Only the thread's own stop: a scan that runs goes on, and a shutdown
    // signalled by a disconnect stays signalled.
    SetEvent(m_hEventThreadStop);
    WaitForSingleObject(m_hEventThread, INFINITE);
    CloseHandle(m_hEventThread);
    m_hEventThread = nullptr;
    log.Printf("Closed Event Thread");
    ResetEvent(m_hEventThreadStop);
  }
  return trace.GetResult();
}

DWORD WINAPI CKQwiaMiniDrv::EventThreadProc(LPVOID pParameter) {
  auto* pThis = static_cast<CKQwiaMiniDrv*>(pParameter);
  for (;;) {
    BOOL bEvent = FALSE;
    if (!pThis->RunNotifications(&bEvent)) break;
    if (bEvent) {
      std::lock_guard guard(pThis->m_eventLock);
      if (IsValidHandle(pThis->m_hNotify)) SetEvent(pThis->m_hNotify);
    }
    // The pause ends at once when the driver stops the thread.
    const HANDLE hStop[kStopCount] = {pThis->m_hShutdownEvent, pThis->m_hEventThreadStop};
    if (IsStop(WaitForMultipleObjects(kStopCount, hStop, FALSE, kPassPauseMs))) break;
  }
  return 0;
}

DWORD CKQwiaMiniDrv::RunNotifications(BOOL* pbEvent) {
  CHRESULT trace("CKQwiaMiniDrv::RunNotifications", 0, nullptr, 0);
  CLog& log = trace.Log();
  *pbEvent = FALSE;
  char szDevice[260] = {};
  WideCharToMultiByte(CP_ACP, 0, m_szDeviceName, -1, szDevice, sizeof(szDevice) - 1, nullptr, nullptr);
  log.Printf("Device Name:  %s", szDevice);

  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const HANDLE hWait[kWaitCount] = {m_hShutdownEvent, m_hEventThreadStop, ov.hEvent};
  HANDLE hDevice = INVALID_HANDLE_VALUE;
  std::unique_ptr<BYTE[]> pBuffer;
  BOOL bStop = FALSE;
  DWORD dwResult = 0;

  for (int nAttempt = 1; ov.hEvent && nAttempt <= kOpenAttempts; ++nAttempt) {
    log.Printf("RunNotifications: Attempt %d to open interrupt pipe", nAttempt);
    if (IsStop(WaitForMultipleObjects(kStopCount, hWait, FALSE, 0))) {
      log.Printf("Shutdown detected, exiting restart loop");
      bStop = TRUE;
      break;
    }
    hDevice = CreateFileA(szDevice, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_SYSTEM | FILE_FLAG_OVERLAPPED, nullptr);
    if (hDevice != INVALID_HANDLE_VALUE) break;
    log.Printf("Failed to open device interrupt pipe on %s", szDevice);
    WaitForMultipleObjects(kStopCount, hWait, FALSE, kOpenRetryMs);  // the next attempt sees a stop
  }

  if (hDevice != INVALID_HANDLE_VALUE) {
    DWORD dwPacketSize = 1;
    if (GetInterruptPacketSize(hDevice, hWait, &dwPacketSize, &ov, &bStop)) {
      if (m_dwInterruptBlockSize == 0 || m_dwInterruptBlockSize < dwPacketSize) m_dwInterruptBlockSize = dwPacketSize;
      // Zeroed, so a block that packets do not fill never carries stale bytes.
      pBuffer.reset(new (std::nothrow) BYTE[m_dwInterruptBlockSize]());
      DWORD dwBytes = 0;
      const BOOL bRead = pBuffer && ReadInterruptBlock(hDevice, hWait, dwPacketSize, m_dwInterruptBlockSize, &ov,
                                                       pBuffer.get(), &dwBytes, &bStop);
      bool bNotify;
      {
        std::lock_guard guard(m_eventLock);
        bNotify = m_hNotify != INVALID_HANDLE_VALUE;
      }
      if (bRead && dwBytes && bNotify) *pbEvent = DecodeInterruptBlock(pBuffer.get());
    }
    dwResult = bStop ? 0 : 1;
    CancelIo(hDevice);
    CloseHandle(hDevice);
  }
  if (ov.hEvent) CloseHandle(ov.hEvent);
  log.Printf("Exiting RunNotifications Thread :  %s", szDevice);
  return dwResult;
}
