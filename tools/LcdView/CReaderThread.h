// The thread that owns the server end of the panel-text pipe: it waits for
// the driver's connection, reads its messages and hands each text to the
// dialog.
#pragma once

#include "windows.h"

class CLcdViewDlg;

class CReaderThread {
 public:
  // The pipe and the dialog stay the caller's.
  CReaderThread(HANDLE hPipe, CLcdViewDlg* pDialog);
  virtual ~CReaderThread();
  CReaderThread(const CReaderThread&) = delete;
  CReaderThread& operator=(const CReaderThread&) = delete;

  BOOL Start();
  // Signals the stop event and waits for the thread to end, so neither the
  // pipe nor the dialog is in use once it returns.
  void Stop();

 private:
  enum class ReadResult { kMessage, kEnded, kStopped };
  static DWORD WINAPI ThreadProc(LPVOID param);
  DWORD Run();
  // Waits for a client; FALSE when the stop event came first.
  BOOL WaitForClient(HANDLE hConnectEvent, BOOL* connected);
  ReadResult ReadMessage(HANDLE hReadEvent, char* buffer, DWORD* count);

  HANDLE m_hPipe;
  CLcdViewDlg* m_pDialog;
  HANDLE m_hThread = nullptr;
  DWORD m_dwThreadId = 0;
  HANDLE m_hStopEvent;
};
