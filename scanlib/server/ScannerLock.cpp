/*
 * Lets one holder at a time use a device, across processes, by means of a named semaphore with a
 * count of 1. The first Lock takes the semaphore and records the owner and the lock type; further
 * calls by an entitled caller raise a count, and the last Unlock gives the semaphore back. The
 * count, owner and type are shared by the threads of the process and are read and changed under
 * m_guard, which is not held during the wait on the semaphore.
 */
#include "ScannerLock.h"

#include <cstring>

namespace {

constexpr char kLockDescriptor[] =
    "D:(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;OICI;GA;;;IU)(A;OICI;GA;;;AU)(A;OICI;GA;;;RD)(A;OICI;GA;;;PU)(A;OICI;GA;;;"
    "BU)(A;OICI;GA;;;LS)";

using ConvertSddlFn = BOOL (*)(LPCSTR, DWORD, PSECURITY_DESCRIPTOR*, ULONG*);

// The lock's descriptor from advapi32, looked up at run time; null when it
// cannot be made.
PSECURITY_DESCRIPTOR MakeLockDescriptor() {
  HMODULE hAdvapi = LoadLibraryA("advapi32.dll");
  if (!hAdvapi) return nullptr;
  PSECURITY_DESCRIPTOR pSD = nullptr;
  auto pfn = reinterpret_cast<ConvertSddlFn>(
      GetProcAddress(hAdvapi, "ConvertStringSecurityDescriptorToSecurityDescriptorA"));
  // pSD is forced back to null on failure, so the caller tests one value. On success the caller
  // frees it with LocalFree; the memory does not belong to advapi32, so unloading the library next
  // does no harm.
  if (!pfn || !pfn(kLockDescriptor, SDDL_REVISION_1, &pSD, nullptr)) pSD = nullptr;
  FreeLibrary(hAdvapi);
  return pSD;
}

bool GlobalNamespace() {
  OSVERSIONINFOA vi{};
  vi.dwOSVersionInfoSize = sizeof(vi);
  // Version 5 and up of the NT line, where the Global prefix makes a name common to all logon
  // sessions.
  return GetVersionExA(&vi) && vi.dwPlatformId == VER_PLATFORM_WIN32_NT && vi.dwMajorVersion > 4;
}

HRESULT LastErrorResult() {
  DWORD dw = GetLastError();
  // Builds the usual HRESULT for a Win32 error: 5 becomes 0x80070005.
  return dw == 0 ? S_OK : static_cast<HRESULT>(0x80070000u | (dw & 0xFFFF));
}

const char* TypeName(LONG lType) { return lType == CScannerLock::kThread ? "THREAD" : "PROCESS"; }

}  // namespace

CScannerLock::CScannerLock(const char* pszDeviceName) {
  CHRESULT trace("CScannerLock::Constructor", 0, nullptr, 4);
  // Object names may not contain backslashes beyond the namespace prefix, so the last path part is
  // used: \\.\Scan0 becomes Global\Scan0.
  const char* pszLast = std::strrchr(pszDeviceName, '\\');
  pszLast = pszLast ? pszLast + 1 : pszDeviceName;
  std::snprintf(m_szName, sizeof(m_szName), "%s%s", GlobalNamespace() ? "Global\\" : "", pszLast);
  m_Log.PrintfAt(0x44, "Lock Semaphore name is %s", m_szName);

  // Without the descriptor the semaphore keeps the default access (the
  // user's processes and the system), never full access for everyone.
  PSECURITY_DESCRIPTOR pSD = MakeLockDescriptor();
  SECURITY_ATTRIBUTES sa{sizeof(sa), pSD, TRUE};
  SetLastError(0);
  m_hSemaphore = CreateSemaphoreA(&sa, 1, 1, m_szName);
  // Read before LocalFree can change the last error. An already existing semaphore gives
  // 0x800700B7 here although the handle is valid.
  trace.SetResult(LastErrorResult());
  if (pSD) LocalFree(pSD);
}

CScannerLock::~CScannerLock() {
  {
    // Unlock enters the same critical section again, which Windows allows to the thread that holds
    // it.
    CAutoCriticalSection guard(m_guard);
    Unlock();
  }
  if (m_hSemaphore) CloseHandle(m_hSemaphore);
}

BOOL CScannerLock::Lock(LONG lType, DWORD dwTimeout) {
  CHRESULT trace("CScannerLock::Lock", 0, nullptr, 4);
  if (lType != kProcess && lType != kThread) return FALSE;
  const DWORD dwThread = GetCurrentThreadId();
  {
    CAutoCriticalSection guard(m_guard);
    m_Log.PrintfAt(4, "Using Session locking:  Requested Lock type = %s, Current LockCount = %d", TypeName(lType),
                   m_lLockCount);
    if (m_lLockCount > 0) {
      if (lType != m_lLockType) {
        m_Log.PrintfAt(0x80000004, "Requested lock type does not match original lock, returning failure");
        return FALSE;
      }
      if (lType == kProcess || m_dwOwnerThread == dwThread) {
        ++m_lLockCount;
        m_Log.PrintfAt(4, "Lock obtained, new LockCount = %d", m_lLockCount);
        return TRUE;
      }
      // This does not end the call: it goes on to wait for the semaphore, with m_guard released so
      // that the owning thread can unlock.
      m_Log.PrintfAt(0x80000004, "Lock Failed, calling thread (%lx) != locking thread (%lx)",
                     static_cast<unsigned long>(dwThread), static_cast<unsigned long>(m_dwOwnerThread));
    }
  }
  if (WaitForSingleObject(m_hSemaphore, dwTimeout) != WAIT_OBJECT_0) {
    m_Log.PrintfAt(0x80000004, "Error:  Lock wait failed");
    return FALSE;
  }
  CAutoCriticalSection guard(m_guard);
  m_dwOwnerProcess = GetCurrentProcessId();
  m_dwOwnerThread = dwThread;
  ++m_lLockCount;
  m_lLockType = lType;
  m_Log.PrintfAt(4, "Lock obtained, PID (%lx), TID (%lx), new lockcount = %d",
                 static_cast<unsigned long>(m_dwOwnerProcess), static_cast<unsigned long>(m_dwOwnerThread),
                 m_lLockCount);
  return TRUE;
}

BOOL CScannerLock::Unlock() {
  CHRESULT trace("CScannerLock::Unlock", 0, nullptr, 4);
  CAutoCriticalSection guard(m_guard);
  if (m_lLockCount == 0) {
    m_Log.PrintfAt(0x20000004, "Unlock called and LockCount is already 0");
    return FALSE;
  }
  if (m_lLockType == kProcess && GetCurrentProcessId() != m_dwOwnerProcess) {
    m_Log.PrintfAt(0x80000004, "Error - current PID (%lx) doesn't match lock PID (%lx)",
                   static_cast<unsigned long>(GetCurrentProcessId()), static_cast<unsigned long>(m_dwOwnerProcess));
    return FALSE;
  }
  if (m_lLockType == kThread && GetCurrentThreadId() != m_dwOwnerThread) {
    m_Log.PrintfAt(0x80000004, "Error - current TID (%lx) doesn't match lock TID (%lx)",
                   static_cast<unsigned long>(GetCurrentThreadId()), static_cast<unsigned long>(m_dwOwnerThread));
    return FALSE;
  }
  // A count of 2 drops to 1 and the semaphore stays taken; from 1 it drops to 0 and is released.
  if (--m_lLockCount > 0) {
    m_Log.PrintfAt(4, "Unlock succeeded, lockcount is %d", m_lLockCount);
    return TRUE;
  }
  return ReleaseHeld(trace);
}

// The caller must hold m_guard. The owner fields are cleared even if ReleaseSemaphore fails.
BOOL CScannerLock::ReleaseHeld(CHRESULT& trace) {
  m_Log.PrintfAt(4, "Unlock - Releasing Lock Semaphores");
  m_lLockCount = 0;
  BOOL bReleased = ReleaseSemaphore(m_hSemaphore, 1, nullptr);
  if (!bReleased) trace.SetResult(LastErrorResult());
  m_dwOwnerProcess = 0;
  m_dwOwnerThread = 0;
  m_lLockType = kNone;
  return bReleased;
}

void CScannerLock::ReleaseAll() {
  // Stops at count 0 or at a lock this caller does not own. The forced release below works from
  // another thread because a semaphore, unlike a mutex, has no owning thread.
  while (Unlock()) {
  }
  CHRESULT trace("CScannerLock::Unlock", 0, nullptr, 4);
  CAutoCriticalSection guard(m_guard);
  if (m_lLockCount > 0) ReleaseHeld(trace);
}

BOOL CScannerLock::IsLocked() {
  CAutoCriticalSection guard(m_guard);
  return m_lLockCount != 0;
}

BOOL CScannerLock::IsUsableByCaller() {
  CAutoCriticalSection guard(m_guard);
  if (m_lLockCount == 0) return FALSE;
  return m_lLockType != kThread || m_dwOwnerThread == GetCurrentThreadId();
}
