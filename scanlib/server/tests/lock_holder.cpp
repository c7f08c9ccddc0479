// Holds the scanner lock of the model session ("5130") in a process of its
// own: prints "locked" once it has the process lock, then waits to be killed.
#include <cstdio>

#include "Scanner.h"

int main() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CComObject<CScanner>* pScanner = nullptr;
  if (FAILED(CComObject<CScanner>::CreateInstance(&pScanner))) return 1;
  pScanner->AddRef();
  DWORD hSession = 0, err = 0;
  if (FAILED(pScanner->OpenScannerSession(u"", 0, &hSession, &err))) return 2;
  if (FAILED(pScanner->LockScanner(hSession, T_LOCK_PROCESS, 0, &err))) return 3;
  std::printf("locked\n");
  std::fflush(stdout);
  for (;;) Sleep(1000);
}
