/*
 * Signals, acquires, releases and reclaims one waitable record, which may be shared between
 * processes. Callers hold the record's lock around the functions ending in Locked and check
 * IsSignalledLocked before AcquireLocked, which takes the object without testing it again.
 * Releasing, reclaiming and abandoning a mutex finish in NotifyLocked, which bumps seq and wakes
 * sleepers on it. Mutex ownership is kept twice: in the record as pid, tid and start time, and in
 * a thread-local list that keeps the object alive until release or thread end.
 */
#include "sync_state.h"

#include <errno.h>

#include <algorithm>
#include <new>
#include <vector>

#include "futex.h"
#include "identity.h"
#include "win/kernel.h"

namespace lumora {
namespace {

// The mutexes the calling thread owns; whatever is left when the thread ends
// is abandoned, so the next waiter gets it with WAIT_ABANDONED.
struct OwnedMutexes {
  std::vector<std::shared_ptr<Waitable>> list;
  ~OwnedMutexes() { AbandonOwnedMutexes(); }
};
thread_local OwnedMutexes t_owned;

bool OwnedByCaller(const SyncState& s) { return s.ownerPid == CurrentPid() && s.ownerTid == CurrentTid(); }

// A record with count 0 is a free slot, so its pid is ignored.
SyncHolder* HolderOf(SyncState& s, std::uint32_t pid) {
  for (auto& h : s.holders)
    if (h.count != 0 && static_cast<std::uint32_t>(h.pid) == pid) return &h;
  return nullptr;
}

void NoteTaken(SyncState& s) {
  if (!s.trackHolders) return;
  std::uint32_t me = CurrentPid();
  if (SyncHolder* h = HolderOf(s, me)) {
    ++h->count;
    return;
  }
  for (auto& h : s.holders) {
    if (h.count == 0) {
      h = SyncHolder{static_cast<std::int32_t>(me), 1, CurrentStartTime()};
      return;
    }
  }
  // Every record in use: this count is not tracked and not given back if the
  // process dies holding it.
}

}  // namespace

void InitSyncState(SyncState* s, SyncKind kind, bool trackHolders) {
  // Value-initialization zeroes the record: no owner, no holders, nothing signalled. count and
  // maximum also stay 0 here.
  new (s) SyncState{};
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&s->lock, &attr);
  pthread_mutexattr_destroy(&attr);
  s->kind = kind;
  s->trackHolders = trackHolders ? 1 : 0;
}

void DestroySyncState(SyncState* s) { pthread_mutex_destroy(&s->lock); }

// Without pthread_mutex_consistent before the unlock, a robust mutex becomes permanently unusable
// for everyone.
void LockSync(SyncState& s) {
  // A process that died inside the lock left at most one small update half
  // done; the state stays usable.
  if (pthread_mutex_lock(&s.lock) == EOWNERDEAD) pthread_mutex_consistent(&s.lock);
}

void UnlockSync(SyncState& s) { pthread_mutex_unlock(&s.lock); }

bool IsSignalledLocked(const SyncState& s) {
  switch (s.kind) {
    case SyncKind::Event:
    case SyncKind::Exit:
      return s.signalled != 0;
    case SyncKind::Semaphore:
      return s.count > 0;
    case SyncKind::Mutex:
      // Signalled for its owner too, so a repeated wait by that thread nests instead of
      // deadlocking.
      return s.ownerPid == 0 || OwnedByCaller(s);
  }
  return false;
}

DWORD AcquireLocked(Waitable& w) {
  SyncState& s = w.State();
  switch (s.kind) {
    case SyncKind::Event:
      if (!s.manualReset) s.signalled = 0;
      break;
    case SyncKind::Exit:
      break;
    case SyncKind::Semaphore:
      --s.count;
      NoteTaken(s);
      break;
    case SyncKind::Mutex:
      if (s.ownerPid != 0) {  // the caller owns it already
        ++s.recursion;
        break;
      }
      TakeMutexLocked(s);
      NoteMutexOwned(w);
      // The flag is cleared as it is reported, so only one acquirer sees WAIT_ABANDONED.
      if (s.abandoned) {
        s.abandoned = 0;
        return WAIT_ABANDONED;
      }
      break;
  }
  return WAIT_OBJECT_0;
}

void TakeMutexLocked(SyncState& s) {
  s.ownerPid = CurrentPid();
  s.ownerTid = CurrentTid();
  s.ownerStart = CurrentStartTime();
  s.recursion = 1;
}

bool ReleaseMutexLocked(Waitable& w) {
  SyncState& s = w.State();
  if (!OwnedByCaller(s)) return false;
  // A mutex taken twice has recursion 2; the first release leaves 1 and wakes no one.
  if (--s.recursion != 0) return true;
  s.ownerPid = 0;
  s.ownerTid = 0;
  NoteMutexReleased(w);
  NotifyLocked(s);
  return true;
}

void NotifyLocked(SyncState& s) {
  // seq changes before waiters is read: a thread that raises waiters and then checks seq either
  // sees the new value or is woken here.
  s.seq.fetch_add(1, std::memory_order_seq_cst);
  if (s.waiters.load(std::memory_order_seq_cst) != 0) futex::WakeAll(&s.seq);
}

bool ReclaimLocked(SyncState& s) {
  bool changed = false;
  std::uint32_t me = CurrentPid();
  if (s.kind == SyncKind::Semaphore && s.trackHolders) {
    for (auto& h : s.holders) {
      if (h.count == 0 || static_cast<std::uint32_t>(h.pid) == me || !ProcessHasEnded(h.pid, h.startTime))
        continue;
      s.count = std::min(s.maximum, s.count + static_cast<std::int32_t>(h.count));
      h = SyncHolder{};
      changed = true;
    }
  }
  // Threads of the calling process are left to AbandonOwnedMutexes, which runs when they end.
  if (s.kind == SyncKind::Mutex && s.ownerPid != 0 && s.ownerPid != me &&
      ProcessHasEnded(static_cast<pid_t>(s.ownerPid), s.ownerStart)) {
    s.ownerPid = 0;
    s.ownerTid = 0;
    s.recursion = 0;
    s.abandoned = 1;
    changed = true;
  }
  if (changed) NotifyLocked(s);
  return changed;
}

// Expects s.count to include the returned counts already. With maximum 5, count 3 and records of 1
// (own) and 2 (other), 2 are taken but 3 recorded, so the excess of 1 clears the caller's record.
void NoteCountsGivenLocked(SyncState& s, std::int32_t given) {
  if (!s.trackHolders || given <= 0) return;
  // Keep the records within the counts actually taken.
  std::int64_t taken = static_cast<std::int64_t>(s.maximum) - s.count;
  std::int64_t recorded = 0;
  for (const auto& h : s.holders) recorded += h.count;
  std::int64_t excess = recorded - taken;
  auto shrink = [&](SyncHolder& h) {
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::int64_t>(excess, h.count));
    h.count -= n;
    excess -= n;
    if (h.count == 0) h = SyncHolder{};
  };
  if (SyncHolder* own = HolderOf(s, CurrentPid()); own && excess > 0) shrink(*own);
  for (auto& h : s.holders)
    if (excess > 0 && h.count != 0) shrink(h);
}

void NoteMutexOwned(Waitable& w) { t_owned.list.push_back(w.shared_from_this()); }

void NoteMutexReleased(Waitable& w) {
  auto& list = t_owned.list;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &w; });
  if (it != list.end()) list.erase(it);
}

void AbandonOwnedMutexes() {
  // The local list keeps each object alive until its guard has unlocked it.
  auto list = std::move(t_owned.list);
  t_owned.list.clear();
  for (auto& w : list) {
    SyncState& s = w->State();
    SyncGuard guard(s);
    if (!OwnedByCaller(s)) continue;
    s.ownerPid = 0;
    s.ownerTid = 0;
    s.recursion = 0;
    s.abandoned = 1;
    NotifyLocked(s);
  }
}

}  // namespace lumora
