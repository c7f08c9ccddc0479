// The state of one waitable object and the rules of signalling, acquiring and
// releasing it. The same record lives in process memory (unnamed objects,
// threads, processes, message queues) or in a mapping under the system root
// that every process shares (named objects); its lock is a robust,
// process-shared mutex, so a process that dies inside it blocks no one.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "lumora/waitable.h"
#include "win/types.h"

namespace lumora {

enum class SyncKind : std::uint32_t { Event = 1, Semaphore = 2, Mutex = 3, Exit = 4 };

// One process's share of a named semaphore's taken counts, given back when
// that process ends.
struct SyncHolder {
  std::int32_t pid;
  std::uint32_t count;
  std::uint64_t startTime;
};
inline constexpr int kMaxHolders = 32;

struct SyncState {
  std::atomic<std::uint32_t> seq;      // bumped on every change that may end a wait
  std::atomic<std::uint32_t> waiters;  // threads blocked on seq
  pthread_mutex_t lock;
  SyncKind kind;
  std::uint32_t manualReset;  // events
  std::uint32_t signalled;    // events and ends of threads and processes
  std::int32_t count;         // semaphores
  std::int32_t maximum;
  std::uint32_t ownerPid;  // mutexes: 0 when free
  std::uint32_t ownerTid;
  std::uint64_t ownerStart;
  std::uint32_t recursion;
  std::uint32_t abandoned;
  std::uint32_t trackHolders;  // named: give back what ended processes held
  SyncHolder holders[kMaxHolders];
};

// Constructs the record in place (it may be a fresh shared mapping).
void InitSyncState(SyncState* s, SyncKind kind, bool trackHolders);
void DestroySyncState(SyncState* s);

void LockSync(SyncState& s);
void UnlockSync(SyncState& s);

class SyncGuard {
 public:
  explicit SyncGuard(SyncState& s) : m_s(s) { LockSync(s); }
  ~SyncGuard() { UnlockSync(m_s); }
  SyncGuard(const SyncGuard&) = delete;
  SyncGuard& operator=(const SyncGuard&) = delete;

 private:
  SyncState& m_s;
};

// All of these run with the state's lock held.
// True when a wait by the calling thread would end on the object now.
bool IsSignalledLocked(const SyncState& s);
// Takes the object for the calling thread (consumes an auto-reset event or a
// count, owns a mutex): WAIT_OBJECT_0, or WAIT_ABANDONED for a mutex whose
// previous owner ended without releasing it.
DWORD AcquireLocked(Waitable& w);
// Makes the calling thread the owner of a free mutex.
void TakeMutexLocked(SyncState& s);
// Gives up one level of the caller's ownership; false when it is not the
// owner.
bool ReleaseMutexLocked(Waitable& w);
// Marks a change and wakes every waiter.
void NotifyLocked(SyncState& s);
// Gives back the counts and the mutex of processes that have ended; true
// when anything came back.
bool ReclaimLocked(SyncState& s);
// ReleaseSemaphore's bookkeeping: `given` counts came back, so the takers'
// records shrink, the releaser's first.
void NoteCountsGivenLocked(SyncState& s, std::int32_t given);

// A thread's owned mutexes: released as abandoned when the thread ends.
void NoteMutexOwned(Waitable& w);
void NoteMutexReleased(Waitable& w);
void AbandonOwnedMutexes();

}  // namespace lumora
