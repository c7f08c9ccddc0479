// Holds the scanlib scanner lock for one scope.
#pragma once

#include "ScannerInterfaces.h"

class ScannerLockGuard {
 public:
  // A thread lock without waiting, reporting into a local code.
  ScannerLockGuard(IScanner* pScanner, DWORD hSession);
  ScannerLockGuard(IScanner* pScanner, DWORD hSession, WORD wLockType, DWORD dwTimeout, DWORD* pdwErrorCode);
  ~ScannerLockGuard();
  ScannerLockGuard(const ScannerLockGuard&) = delete;
  ScannerLockGuard& operator=(const ScannerLockGuard&) = delete;

  int locked = 0;  // 1 when the lock was obtained
  IScanner* scanner = nullptr;
  DWORD session = 0;
};
