/*
 * Takes the lock once in the constructor and gives it back in the destructor. The scanner
 * reference is held across both, so the object outlives the unlock; a refused lock is not
 * unlocked, and a null scanner does nothing.
 */
#include "scan/ScannerLockGuard.h"

ScannerLockGuard::ScannerLockGuard(IScanner* pScanner, DWORD hSession)
    : ScannerLockGuard(pScanner, hSession, T_LOCK_THREAD, 0, nullptr) {}

ScannerLockGuard::ScannerLockGuard(IScanner* pScanner, DWORD hSession, WORD wLockType, DWORD dwTimeout,
                                   DWORD* pdwErrorCode)
    : scanner(pScanner), session(hSession) {
  if (!scanner) return;
  scanner->AddRef();
  DWORD dwLocal = 0;
  locked = SUCCEEDED(scanner->LockScanner(session, wLockType, dwTimeout, pdwErrorCode ? pdwErrorCode : &dwLocal));
}

ScannerLockGuard::~ScannerLockGuard() {
  if (!scanner) return;
  if (locked == 1) {
    DWORD dwLocal = 0;
    scanner->UnlockScanner(session, &dwLocal);
  }
  scanner->Release();
}
