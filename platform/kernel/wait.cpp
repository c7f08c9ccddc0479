// Waits on one or several objects. A waiter takes a snapshot of every
// object's change counter, looks at the states under their locks, and only
// then blocks until one of the counters moves, so no signal falls between
// looking and sleeping. Named objects are looked at again every
// kReclaimSliceMs while blocked, so a count or mutex held by a process that
// died comes back without anyone polling the CPU away.
#include <algorithm>
#include <chrono>
#include <numeric>

#include "futex.h"
#include "lumora/clock.h"
#include "sync_state.h"
#include "wait_engine.h"
#include "win/kernel.h"

namespace lumora {
namespace {

constexpr std::int64_t kReclaimSliceMs = 100;

std::int64_t RealMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// When the wait ends for want of a signal, on either clock.
class Deadline {
 public:
  explicit Deadline(DWORD ms) : m_ms(ms), m_test(clock::IsTestClock()) {
    m_clockEnd = clock::NowMs() + ms;
    m_realEnd = RealMs() + (m_test ? std::min<std::int64_t>(ms, kTestClockGraceMs) : ms);
  }

  // How long to block next (negative: no limit), or false when the time is
  // up; on the test clock the clock then stands at the deadline.
  bool NextSlice(bool named, std::int64_t* sliceMs) {
    if (m_ms == INFINITE) {
      *sliceMs = named ? kReclaimSliceMs : -1;
      return true;
    }
    std::int64_t left = m_realEnd - RealMs();
    bool clockPassed = m_test && clock::NowMs() >= m_clockEnd;
    if (left <= 0 || clockPassed) {
      if (m_test && clock::NowMs() < m_clockEnd) clock::AdvanceMs(m_clockEnd - clock::NowMs());
      return false;
    }
    *sliceMs = named ? std::min(left, kReclaimSliceMs) : left;
    return true;
  }

 private:
  DWORD m_ms;
  bool m_test;
  std::uint64_t m_clockEnd;
  std::int64_t m_realEnd;
};

DWORD Taken(DWORD r, std::size_t index) {
  return (r == WAIT_ABANDONED ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(index);
}

DWORD TryAny(const std::vector<Waitable*>& objs) {
  for (std::size_t i = 0; i < objs.size(); ++i) {
    SyncGuard guard(objs[i]->State());
    if (IsSignalledLocked(objs[i]->State())) return Taken(AcquireLocked(*objs[i]), i);
  }
  return WAIT_TIMEOUT;
}

// All locked in the machine-wide order, so two waits on the same objects in
// any two processes cannot hold each other up.
DWORD TryAll(const std::vector<Waitable*>& objs, const std::vector<std::size_t>& order) {
  for (std::size_t i : order) LockSync(objs[i]->State());
  bool all = std::all_of(objs.begin(), objs.end(), [](Waitable* w) { return IsSignalledLocked(w->State()); });
  DWORD result = WAIT_TIMEOUT;
  if (all) {
    result = WAIT_OBJECT_0;
    for (std::size_t i = 0; i < objs.size(); ++i) {
      if (AcquireLocked(*objs[i]) == WAIT_ABANDONED && result == WAIT_OBJECT_0) result = Taken(WAIT_ABANDONED, i);
    }
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) UnlockSync(objs[*it]->State());
  return result;
}

bool ReclaimAny(const std::vector<Waitable*>& objs) {
  bool changed = false;
  for (Waitable* w : objs) {
    if (!w->IsNamed()) continue;
    SyncGuard guard(w->State());
    changed |= ReclaimLocked(w->State());
  }
  return changed;
}

}  // namespace

bool LookupWaitables(DWORD nCount, const HANDLE* handles, std::vector<std::shared_ptr<Waitable>>* out) {
  if (nCount > MAXIMUM_WAIT_OBJECTS || (nCount && !handles)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  out->clear();
  for (DWORD i = 0; i < nCount; ++i) {
    auto w = LookupHandleAs<Waitable>(handles[i]);
    if (!w) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    out->push_back(std::move(w));
  }
  return true;
}

DWORD WaitOnObjects(const std::vector<Waitable*>& objs, bool all, DWORD ms) {
  std::vector<std::size_t> order(objs.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return objs[a]->Order() < objs[b]->Order(); });
  if (all) {
    for (std::size_t k = 1; k < order.size(); ++k) {
      if (objs[order[k]]->Order() == objs[order[k - 1]]->Order()) {  // one object twice
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
      }
    }
  }
  bool named = std::any_of(objs.begin(), objs.end(), [](Waitable* w) { return w->IsNamed(); });
  std::vector<std::atomic<std::uint32_t>*> words;
  std::vector<std::uint32_t> seen(objs.size());
  for (Waitable* w : objs) words.push_back(&w->State().seq);

  Deadline deadline(ms);
  for (;;) {
    for (std::size_t i = 0; i < objs.size(); ++i) seen[i] = words[i]->load(std::memory_order_seq_cst);
    DWORD r = all ? TryAll(objs, order) : TryAny(objs);
    if (r != WAIT_TIMEOUT) return r;
    // Before every block: has a holder died?
    if (named && ReclaimAny(objs)) continue;
    if (ms == 0) return WAIT_TIMEOUT;
    std::int64_t slice = 0;
    if (!deadline.NextSlice(named, &slice)) return WAIT_TIMEOUT;
    for (Waitable* w : objs) w->State().waiters.fetch_add(1, std::memory_order_seq_cst);
    futex::WaitAny(words, seen, slice);
    for (Waitable* w : objs) w->State().waiters.fetch_sub(1, std::memory_order_seq_cst);
  }
}

}  // namespace lumora

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  std::vector<std::shared_ptr<lumora::Waitable>> held;
  if (nCount == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (!lumora::LookupWaitables(nCount, lpHandles, &held)) return WAIT_FAILED;
  std::vector<lumora::Waitable*> objs;
  for (auto& w : held) objs.push_back(w.get());
  return lumora::WaitOnObjects(objs, bWaitAll != FALSE, dwMilliseconds);
}
