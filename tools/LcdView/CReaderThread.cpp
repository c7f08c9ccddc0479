#include "CReaderThread.h"

#include "CLcdViewDlg.h"
#include "PanelText.h"

namespace {

constexpr DWORD kMaxMessage = 512;
// A connect that fails for another reason is tried again after this pause,
// so a broken pipe never spins the thread.
constexpr DWORD kRetryPauseMs = 250;

}  // namespace

CReaderThread::CReaderThread(HANDLE hPipe, CLcdViewDlg* pDialog)
    : m_hPipe(hPipe), m_pDialog(pDialog), m_hStopEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

CReaderThread::~CReaderThread() {
  Stop();
  if (m_hStopEvent) CloseHandle(m_hStopEvent);
}

BOOL CReaderThread::Start() {
  if (m_hThread || !m_hStopEvent) return FALSE;
  m_hThread = CreateThread(nullptr, 0, ThreadProc, this, 0, &m_dwThreadId);
  return m_hThread != nullptr;
}

void CReaderThread::Stop() {
  if (!m_hThread) return;
  SetEvent(m_hStopEvent);
  WaitForSingleObject(m_hThread, INFINITE);
  CloseHandle(m_hThread);
  m_hThread = nullptr;
}

DWORD WINAPI CReaderThread::ThreadProc(LPVOID param) { return static_cast<CReaderThread*>(param)->Run(); }

DWORD CReaderThread::Run() {
  HANDLE hConnectEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE hReadEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  char buffer[kMaxMessage];
  BOOL connected = FALSE;
  while (hConnectEvent && hReadEvent) {
    if (!connected) {
      if (!WaitForClient(hConnectEvent, &connected)) break;
      continue;
    }
    DWORD count = 0;
    ReadResult result = ReadMessage(hReadEvent, buffer, &count);
    if (result == ReadResult::kStopped) break;
    if (result == ReadResult::kEnded) {
      // The client closed its end, sent nothing or too much: listen again.
      FlushFileBuffers(m_hPipe);
      DisconnectNamedPipe(m_hPipe);
      connected = FALSE;
      continue;
    }
    m_pDialog->PostPanelText(PanelTextFrom(buffer, count));
  }
  FlushFileBuffers(m_hPipe);
  DisconnectNamedPipe(m_hPipe);
  if (hReadEvent) CloseHandle(hReadEvent);
  if (hConnectEvent) CloseHandle(hConnectEvent);
  return 0;
}

BOOL CReaderThread::WaitForClient(HANDLE hConnectEvent, BOOL* connected) {
  OVERLAPPED ov{};
  ov.hEvent = hConnectEvent;
  if (ConnectNamedPipe(m_hPipe, &ov)) {
    *connected = TRUE;
    return TRUE;
  }
  switch (GetLastError()) {
    case ERROR_PIPE_CONNECTED:
    // The driver connects, writes and closes at once, so its client is often
    // gone by now; its message still waits to be read, and the read that
    // follows it ends the connection.
    case ERROR_NO_DATA:
      *connected = TRUE;
      return TRUE;
    case ERROR_IO_PENDING: {
      HANDLE waits[2] = {m_hStopEvent, hConnectEvent};
      DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      if (woken != WAIT_OBJECT_0 + 1) {
        CancelIo(m_hPipe);
        return FALSE;
      }
      DWORD unused = 0;
      if (GetOverlappedResult(m_hPipe, &ov, &unused, FALSE) || GetLastError() == ERROR_PIPE_CONNECTED) {
        *connected = TRUE;
      } else if (WaitForSingleObject(m_hStopEvent, kRetryPauseMs) == WAIT_OBJECT_0) {
        return FALSE;
      }
      ResetEvent(hConnectEvent);
      return TRUE;
    }
    default:
      return WaitForSingleObject(m_hStopEvent, kRetryPauseMs) != WAIT_OBJECT_0;
  }
}

CReaderThread::ReadResult CReaderThread::ReadMessage(HANDLE hReadEvent, char* buffer, DWORD* count) {
  OVERLAPPED ov{};
  ov.hEvent = hReadEvent;
  *count = 0;
  BOOL ok = ReadFile(m_hPipe, buffer, kMaxMessage, count, &ov);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    HANDLE waits[2] = {m_hStopEvent, hReadEvent};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
      CancelIo(m_hPipe);
      GetOverlappedResult(m_hPipe, &ov, count, TRUE);
      return ReadResult::kStopped;
    }
    ok = GetOverlappedResult(m_hPipe, &ov, count, FALSE);
  }
  ResetEvent(hReadEvent);
  // A failed read (the client's close, or a message over 512 bytes) and an
  // empty message both end the connection.
  return ok && *count > 0 ? ReadResult::kMessage : ReadResult::kEnded;
}
