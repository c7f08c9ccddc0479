// The cross-process scanner lock: one named semaphore per device, taken per
// process or per thread and re-entrant with a count.
#pragma once

#include "tracelog/Log.h"
#include "windows.h"

// One critical section with enter and leave.
class CCriticalSection2 {
 public:
  CCriticalSection2() { InitializeCriticalSection(&m_cs); }
  virtual ~CCriticalSection2() { DeleteCriticalSection(&m_cs); }
  CCriticalSection2(const CCriticalSection2&) = delete;
  CCriticalSection2& operator=(const CCriticalSection2&) = delete;
  void Enter() { EnterCriticalSection(&m_cs); }
  void Leave() { LeaveCriticalSection(&m_cs); }

 private:
  CRITICAL_SECTION m_cs;
};

// Enters a CCriticalSection2 for the scope.
class CAutoCriticalSection {
 public:
  explicit CAutoCriticalSection(CCriticalSection2& cs) : m_cs(cs) { m_cs.Enter(); }
  virtual ~CAutoCriticalSection() { m_cs.Leave(); }
  CAutoCriticalSection(const CAutoCriticalSection&) = delete;
  CAutoCriticalSection& operator=(const CAutoCriticalSection&) = delete;

 private:
  CCriticalSection2& m_cs;
};

class CScannerLock {
 public:
  static constexpr LONG kNone = -1;
  static constexpr LONG kProcess = 0;
  static constexpr LONG kThread = 1;

  explicit CScannerLock(const char* pszDeviceName);
  virtual ~CScannerLock();
  CScannerLock(const CScannerLock&) = delete;
  CScannerLock& operator=(const CScannerLock&) = delete;

  BOOL Lock(LONG lType, DWORD dwTimeout);
  BOOL Unlock();
  BOOL IsLocked();
  BOOL IsUsableByCaller();
  // Gives back every level the caller may unlock, then whatever another
  // thread of this process still holds: the last close of a session must
  // never leave the machine's scanner taken.
  void ReleaseAll();

  const char* SemaphoreName() const { return m_szName; }

 private:
  BOOL ReleaseHeld(CHRESULT& trace);

  char m_szName[MAX_PATH + 8] = {};
  HANDLE m_hSemaphore = nullptr;
  DWORD m_dwOwnerProcess = 0;
  DWORD m_dwOwnerThread = 0;
  LONG m_lLockCount = 0;
  LONG m_lLockType = kNone;
  CCriticalSection2 m_guard;
  CLog m_Log;
};
