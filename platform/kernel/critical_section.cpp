// Critical sections: a futex lock word with the owner's thread id beside it,
// so the owner re-enters by counting. Interlocked operations.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "identity.h"
#include "win/kernel.h"

namespace {

HANDLE AsOwner(std::uint32_t tid) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(tid)); }

// Relaxed order is enough: a thread's id is stored and cleared here by that thread alone, so other
// threads' changes cannot make this true.
bool OwnedByCaller(LPCRITICAL_SECTION cs) {
  return __atomic_load_n(&cs->OwningThread, __ATOMIC_RELAXED) == AsOwner(lumora::CurrentTid());
}

void Own(LPCRITICAL_SECTION cs) {
  __atomic_store_n(&cs->OwningThread, AsOwner(lumora::CurrentTid()), __ATOMIC_RELAXED);
  cs->RecursionCount = 1;
}

void FutexCall(LONG* word, int op, LONG value) {
  syscall(SYS_futex, reinterpret_cast<int*>(word), op, value, nullptr, nullptr, 0);
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION cs) { *cs = CRITICAL_SECTION{}; }

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD dwSpinCount) {
  InitializeCriticalSection(cs);
  cs->SpinCount = dwSpinCount;
  return TRUE;
}

// The lock word is 0 when free, 1 when held and 2 when held with possible sleepers. A re-entry by
// the owner raises RecursionCount alone, and each needs its own leave.
void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (OwnedByCaller(cs)) {
    ++cs->RecursionCount;
    return;
  }
  LONG* word = const_cast<LONG*>(&cs->LockCount);
  LONG expected = 0;
  if (!__atomic_compare_exchange_n(word, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
    // Contended: mark waiters (2) and sleep until the word is handed back.
    while (__atomic_exchange_n(word, 2, __ATOMIC_ACQUIRE) != 0) FutexCall(word, FUTEX_WAIT_PRIVATE, 2);
  }
  Own(cs);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (OwnedByCaller(cs)) {
    ++cs->RecursionCount;
    return TRUE;
  }
  LONG expected = 0;
  if (!__atomic_compare_exchange_n(&cs->LockCount, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
    return FALSE;
  Own(cs);
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  if (!OwnedByCaller(cs)) return;  // not the owner's to leave
  if (--cs->RecursionCount > 0) return;
  // Cleared before the word is released; the other way round, this store could wipe the id of the
  // next owner.
  __atomic_store_n(&cs->OwningThread, nullptr, __ATOMIC_RELAXED);
  // Wakes one sleeper, which writes 2 again as it takes the lock, so that its own leave wakes the
  // next.
  if (__atomic_exchange_n(&cs->LockCount, 0, __ATOMIC_RELEASE) == 2) FutexCall(&cs->LockCount, FUTEX_WAKE_PRIVATE, 1);
}

void DeleteCriticalSection(LPCRITICAL_SECTION) {}

LONG InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* p, LONG value) { return __atomic_exchange_n(p, value, __ATOMIC_SEQ_CST); }
LONG InterlockedExchangeAdd(LONG volatile* p, LONG value) { return __atomic_fetch_add(p, value, __ATOMIC_SEQ_CST); }
LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
  // A failed exchange writes the value found into comparand; a successful one means they were
  // equal. Either way the old value is returned: with *p at 5 and comparand 3, the result is 5 and
  // *p stays 5.
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
