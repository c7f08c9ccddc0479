// Kernel objects and waits: events, semaphores, mutexes (named ones shared by
// every process of the system root), the waits on them and on threads and
// processes, critical sections and the interlocked operations.
// The rule for time-outs on the test clock is in lumora/waitable.h.
#pragma once

#include "win/errors.h"
#include "win/types.h"

constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
constexpr DWORD STILL_ACTIVE = 259;

constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
constexpr DWORD SEMAPHORE_MODIFY_STATE = 0x0002;
constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x001F0003;
constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;

// Closes a handle of any kind; the object lives on while other handles (or a
// wait in progress) hold it. FALSE with ERROR_INVALID_HANDLE for a handle not
// open.
BOOL CloseHandle(HANDLE h);

// Creates an event, or opens the existing one of that name (the other
// arguments then ignored, ERROR_ALREADY_EXISTS set). An auto-reset event is
// reset by the one wait it ends.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName);
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName);
// Opens an existing named event; null with ERROR_FILE_NOT_FOUND when none.
HANDLE OpenEventA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// Signals the event: a manual-reset one ends every wait until reset, an
// auto-reset one ends exactly one wait.
BOOL SetEvent(HANDLE hEvent);
// Puts the event back to non-signalled.
BOOL ResetEvent(HANDLE hEvent);

// Creates a semaphore with a count of lInitialCount of at most lMaximumCount,
// or opens the existing one of that name (ERROR_ALREADY_EXISTS). A named
// semaphore's counts taken by a process that ends come back.
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG lInitialCount, LONG lMaximumCount, LPCSTR lpName);
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES sa, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName);
HANDLE OpenSemaphoreA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// Adds lReleaseCount to the count; FALSE with ERROR_TOO_MANY_POSTS (count
// unchanged) when that would pass the maximum. The previous count goes to
// lpPreviousCount.
BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

// Creates a mutex, owned by the calling thread when bInitialOwner, or opens
// the existing one of that name (ERROR_ALREADY_EXISTS, not taken).
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL bInitialOwner, LPCSTR lpName);
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL bInitialOwner, LPCWSTR lpName);
HANDLE OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// Gives up one level of the calling thread's ownership; FALSE with
// ERROR_NOT_OWNER when the caller does not own the mutex.
BOOL ReleaseMutex(HANDLE hMutex);

// Waits until the object is signalled (WAIT_OBJECT_0; WAIT_ABANDONED for a
// mutex whose owner ended), the time-out passes (WAIT_TIMEOUT; 0 only tests,
// INFINITE never passes), or fails (WAIT_FAILED, ERROR_INVALID_HANDLE for a
// null, closed or non-waitable handle). The wait that returns an auto-reset
// event, a semaphore count or a mutex takes it.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// The same over up to MAXIMUM_WAIT_OBJECTS handles: with bWaitAll FALSE it
// returns WAIT_OBJECT_0 (or WAIT_ABANDONED_0) + the lowest signalled index,
// taking only that object; with TRUE it waits until all are signalled at once
// and takes them together.
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);

// A lock within one process, recursive on its owning thread. The fields are
// the layer's own; only the size is Windows'.
struct CRITICAL_SECTION {
  PVOID DebugInfo;
  LONG LockCount;  // 0 free, 1 held, 2 held with waiters
  LONG RecursionCount;
  HANDLE OwningThread;  // the owner's thread id
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
};
static_assert(sizeof(CRITICAL_SECTION) == 40);
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD dwSpinCount);
// Takes the lock, blocking while another thread holds it; again on the owner
// only counts up.
void EnterCriticalSection(LPCRITICAL_SECTION cs);
// Takes the lock if free or already the caller's, else FALSE at once.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
// Gives up one level; the last frees the lock.
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);

// Atomic operations on a LONG (full barriers). Increment and Decrement return
// the new value; Exchange, CompareExchange and ExchangeAdd the old one.
LONG InterlockedIncrement(LONG volatile* p);
LONG InterlockedDecrement(LONG volatile* p);
LONG InterlockedExchange(LONG volatile* p, LONG value);
LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand);
LONG InterlockedExchangeAdd(LONG volatile* p, LONG value);
