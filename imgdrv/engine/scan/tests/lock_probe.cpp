// A desktop tool's try for the scanner: opens "\\.\usbscan0" through a
// scanner object of its own process and asks for the process lock without
// waiting; prints "locked" or "refused <code>".
#include <cstdio>

#include "Scanner.h"

int main() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CComObject<CScanner>* pScanner = nullptr;
  if (FAILED(CComObject<CScanner>::CreateInstance(&pScanner))) return 1;
  pScanner->AddRef();
  DWORD hSession = 0, err = 0;
  if (FAILED(pScanner->OpenScannerSession(u"\\\\.\\usbscan0", 1, &hSession, &err))) {
    std::printf("refused %u\n", err);
    return 0;
  }
  if (FAILED(pScanner->LockScanner(hSession, T_LOCK_PROCESS, 0, &err))) {
    std::printf("refused %u\n", err);
  } else {
    std::printf("locked\n");
    pScanner->UnlockScanner(hSession, &err);
  }
  pScanner->CloseScannerSession(hSession, &err);
  pScanner->Release();
  return 0;
}
