// Waits over mixed handles, with Windows' results and what each wait takes.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "lumora/clock.h"
#include "windows.h"

namespace {

// The handles a case waits on, each made in a known state.
enum class Kind {
  ManualSet, ManualUnset, AutoSet, AutoUnset, Sem0, Sem1, MutexFree, MutexHeldElsewhere, MutexAbandoned,
  ThreadDone, ThreadRunning, NamedSem0, NamedSem1, NamedEventSet, Null, Closed
};

// Serves both thread kinds: given an event that is already set it ends at once, given m_stop it
// runs until the Handles object is destroyed.
DWORD WaitOnEvent(LPVOID arg) { return WaitForSingleObject(static_cast<HANDLE>(arg), INFINITE) + 7; }

struct TakeMutex {
  HANDLE mutex;
  HANDLE release;  // null: end the thread while owning it
};
// Never releases the mutex itself, so the mutex is abandoned whenever this thread ends, with or
// without a release event.
DWORD HoldMutex(LPVOID arg) {
  auto* t = static_cast<TakeMutex*>(arg);
  WaitForSingleObject(t->mutex, INFINITE);
  if (t->release) WaitForSingleObject(t->release, INFINITE);
  return 0;
}

// Owns the handles and helper threads of one case, so every case starts from fresh objects and
// leaves no thread behind.
class Handles {
 public:
  // The order matters: m_stop lets running threads and mutex holders finish, they are waited for
  // next, and only then are the handles they use closed. m_stop is closed with the rest, being the
  // first entry of m_open.
  ~Handles() {
    SetEvent(m_stop);
    for (HANDLE t : m_threads) WaitForSingleObject(t, INFINITE);
    for (HANDLE h : m_open) CloseHandle(h);
  }

  HANDLE Make(Kind k) {
    // Counts up on every call, so no two named objects share a name. Creating under a name still
    // in use would open the existing object with its current state instead of the one asked for.
    static int serial = 0;
    std::string name = "Global\\waits-" + std::to_string(++serial);
    switch (k) {
      case Kind::ManualSet: return Keep(CreateEventA(nullptr, TRUE, TRUE, nullptr));
      case Kind::ManualUnset: return Keep(CreateEventA(nullptr, TRUE, FALSE, nullptr));
      case Kind::AutoSet: return Keep(CreateEventA(nullptr, FALSE, TRUE, nullptr));
      case Kind::AutoUnset: return Keep(CreateEventA(nullptr, FALSE, FALSE, nullptr));
      case Kind::Sem0: return Keep(CreateSemaphoreA(nullptr, 0, 3, nullptr));
      case Kind::Sem1: return Keep(CreateSemaphoreA(nullptr, 1, 3, nullptr));
      case Kind::MutexFree: return Keep(CreateMutexA(nullptr, FALSE, nullptr));
      case Kind::MutexHeldElsewhere: return HeldMutex(m_stop);
      case Kind::MutexAbandoned: return HeldMutex(nullptr);
      case Kind::ThreadDone: {
        // The event is set from the start, so the thread runs straight through. It is waited for
        // right here and therefore needs no entry in m_threads.
        HANDLE t = Keep(CreateThread(nullptr, 0, WaitOnEvent, Keep(CreateEventA(nullptr, TRUE, TRUE, nullptr)), 0,
                                     nullptr));
        WaitForSingleObject(t, INFINITE);
        return t;
      }
      case Kind::ThreadRunning: return Thread(WaitOnEvent, m_stop);
      case Kind::NamedSem0: return Keep(CreateSemaphoreA(nullptr, 0, 1, name.c_str()));
      case Kind::NamedSem1: return Keep(CreateSemaphoreA(nullptr, 1, 1, name.c_str()));
      case Kind::NamedEventSet: return Keep(CreateEventA(nullptr, TRUE, TRUE, name.c_str()));
      case Kind::Null: return nullptr;
      case Kind::Closed: {
        // Not passed to Keep, or the destructor would close the same handle a second time.
        HANDLE h = CreateEventA(nullptr, TRUE, TRUE, nullptr);
        CloseHandle(h);
        return h;
      }
    }
    return nullptr;
  }

 private:
  HANDLE Keep(HANDLE h) {
    m_open.push_back(h);
    return h;
  }
  // For threads that may still be running at the end of a case; whatever arg points to must last
  // until the destructor has waited for them.
  HANDLE Thread(LPTHREAD_START_ROUTINE proc, LPVOID arg) {
    HANDLE t = Keep(CreateThread(nullptr, 0, proc, arg, 0, nullptr));
    m_threads.push_back(t);
    return t;
  }
  // Returns only when the state is certain. Without a release event the thread has ended while
  // owning the mutex. With one, this thread keeps taking the mutex and giving it back until a take
  // times out, which shows that the holder has it.
  HANDLE HeldMutex(HANDLE release) {
    HANDLE m = Keep(CreateMutexA(nullptr, FALSE, nullptr));
    // The thread keeps a pointer to this element. A deque's push_back leaves existing elements
    // where they are; a vector could move them under a running thread.
    m_takes.push_back(TakeMutex{m, release});
    HANDLE t = Thread(HoldMutex, &m_takes.back());
    if (!release) {
      WaitForSingleObject(t, INFINITE);  // ended owning it
      return m;
    }
    while (WaitForSingleObject(m, 0) == WAIT_OBJECT_0) ReleaseMutex(m);  // until the holder has it
    return m;
  }

  // Declared before m_open, whose initializer uses it. Manual-reset, so one SetEvent frees every
  // thread waiting on it.
  HANDLE m_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<HANDLE> m_open{m_stop};
  std::vector<HANDLE> m_threads;
  std::deque<TakeMutex> m_takes;
};

// One row: the objects to make, the wait to run on them, and what it must return and leave behind.
// The text in after has one character for each entry of kinds.
struct WaitCase {
  const char* what;
  std::vector<Kind> kinds;
  bool all;
  DWORD ms;
  DWORD result;
  DWORD error;       // the last error of a WAIT_FAILED
  std::string after; // per handle: '1' still signalled after the wait, '0' not, '-' not looked at
};

// In the first row the event at index 1 ends the wait and is reset, while the semaphore keeps its
// count, giving "001". A mutex this thread has just taken would still look signalled to it,
// because an owner may re-enter, so the free mutex is marked '-'. The abandoned one marked '1'
// uses that re-entry: its second wait must give WAIT_OBJECT_0, not abandoned again.
const WaitCase kCases[] = {
    {"lowest signalled index wins", {Kind::ManualUnset, Kind::AutoSet, Kind::Sem1}, false, 0, WAIT_OBJECT_0 + 1, 0,
     "001"},
    {"only the returned object is taken", {Kind::Sem1, Kind::AutoSet, Kind::ManualSet}, false, INFINITE, WAIT_OBJECT_0,
     0, "011"},
    {"nothing signalled, zero time-out", {Kind::ManualUnset, Kind::Sem0, Kind::AutoUnset}, false, 0, WAIT_TIMEOUT, 0,
     "000"},
    {"wait-all takes nothing unless all are signalled", {Kind::AutoSet, Kind::Sem1, Kind::Sem0}, true, 0,
     WAIT_TIMEOUT, 0, "110"},
    {"wait-all takes them all", {Kind::ManualSet, Kind::Sem1, Kind::AutoSet, Kind::MutexFree}, true, INFINITE,
     WAIT_OBJECT_0, 0, "100-"},
    {"abandoned mutex", {Kind::ManualUnset, Kind::MutexAbandoned}, false, 0, WAIT_ABANDONED_0 + 1, 0, "-1"},
    {"wait-all with an abandoned mutex", {Kind::ManualSet, Kind::MutexAbandoned}, true, 0, WAIT_ABANDONED_0 + 1, 0,
     "1-"},
    {"mutex held by another thread", {Kind::MutexHeldElsewhere}, false, 0, WAIT_TIMEOUT, 0, "0"},
    {"ended thread", {Kind::ThreadRunning, Kind::ThreadDone}, false, INFINITE, WAIT_OBJECT_0 + 1, 0, "01"},
    {"named objects beside unnamed ones", {Kind::NamedSem0, Kind::AutoUnset, Kind::NamedEventSet}, false, 0,
     WAIT_OBJECT_0 + 2, 0, "001"},
    {"named semaphore consumed", {Kind::NamedSem1, Kind::ManualSet}, false, 0, WAIT_OBJECT_0, 0, "01"},
    {"null handle", {Kind::ManualSet, Kind::Null}, false, 0, WAIT_FAILED, ERROR_INVALID_HANDLE, "1-"},
    {"closed handle", {Kind::Closed}, false, INFINITE, WAIT_FAILED, ERROR_INVALID_HANDLE, "-"},
};

TEST(Waits, MixedHandlesGiveWindowsResults) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Handles made;
    std::vector<HANDLE> hs;
    for (Kind k : c.kinds) hs.push_back(made.Make(k));
    // Clears any earlier error, so the check after WAIT_FAILED sees only what this wait set.
    SetLastError(0);
    // Single handles go through WaitForSingleObject, so the table exercises both entry points.
    DWORD r = hs.size() == 1 ? WaitForSingleObject(hs[0], c.ms)
                             : WaitForMultipleObjects(static_cast<DWORD>(hs.size()), hs.data(), c.all, c.ms);
    EXPECT_EQ(r, c.result);
    if (r == WAIT_FAILED) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    for (std::size_t i = 0; i < hs.size(); ++i) {
      if (c.after[i] == '-') continue;
      // The probe is itself a wait and takes what it finds, which is harmless because each handle
      // is probed once and then dropped.
      EXPECT_EQ(WaitForSingleObject(hs[i], 0) == WAIT_OBJECT_0, c.after[i] == '1') << "handle " << i;
    }
  }
}

TEST(Waits, BadArgumentsFail) {
  HANDLE e = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE twice[] = {e, e};
  // Wait-all rejects one object listed twice, even though it is signalled; the same array is fine
  // for wait-any below, which reports the lower index.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(0, twice, FALSE, 0), WAIT_FAILED);
  // One more than the limit. All entries are signalled, so only the count can make the call fail.
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, e);
  EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(many.size()), many.data(), FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(e);
}

// On the test clock a wait blocks for a short real grace time at most, then moves the clock
// forward to its deadline. The 30000 ms wait therefore returns early in real time, yet NowMs must
// have grown by at least 30000.
TEST(Waits, LongTimeOutRunsInTestTime) {
  lumora::clock::UseTestClock();
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // A named object makes the wait block in short slices to look for dead holders, so the time-out
  // is also tested on that path.
  HANDLE s = CreateSemaphoreA(nullptr, 0, 1, "Global\\test-clock");
  HANDLE both[] = {e, s};
  for (DWORD ms : {30000u, 5000u}) {
    std::uint64_t before = lumora::clock::NowMs();
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, ms), WAIT_TIMEOUT);
    EXPECT_GE(lumora::clock::NowMs() - before, ms);
  }
  EXPECT_EQ(WaitForSingleObject(s, 30000), WAIT_TIMEOUT);
  CloseHandle(e);
  CloseHandle(s);
}

// Each SetEvent of an auto-reset event lets exactly one of the blocked
// waiters through.
TEST(Waits, AutoResetEventWakesExactlyOneWaiter) {
  struct Shared {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // A semaphore rather than an event, because it counts: two waiters let through by one SetEvent
    // would leave a second count for the next check to find.
    HANDLE woken = CreateSemaphoreA(nullptr, 0, 100, nullptr);
  } shared;
  auto waiter = [](LPVOID p) -> DWORD {
    auto* s = static_cast<Shared*>(p);
    WaitForSingleObject(s->event, INFINITE);
    ReleaseSemaphore(s->woken, 1, nullptr);
    return 0;
  };
  std::vector<HANDLE> threads;
  // The threads need not be blocked yet. The event stays set until one of them takes it, and the
  // next SetEvent comes only after that one has reported, so no signal is lost.
  for (int i = 0; i < 4; ++i) threads.push_back(CreateThread(nullptr, 0, waiter, &shared, 0, nullptr));
  for (std::size_t i = 0; i < threads.size(); ++i) {
    SetEvent(shared.event);
    EXPECT_EQ(WaitForSingleObject(shared.woken, INFINITE), WAIT_OBJECT_0);
    // Gives a wrongly woken second waiter 50 ms to report; a correct run spends this time in full
    // on each of the four rounds.
    EXPECT_EQ(WaitForSingleObject(shared.woken, 50), WAIT_TIMEOUT) << "a second waiter woke";
  }
  // All threads must be done before the handles they use are closed.
  EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE),
            WAIT_OBJECT_0);
  for (HANDLE t : threads) CloseHandle(t);
  CloseHandle(shared.event);
  CloseHandle(shared.woken);
}

// The count goes 1, 2, then a refused release, 1 after the wait, and 2 again. The last previous
// count of 1 shows that the refused release changed nothing.
TEST(Semaphores, CountStaysWithinTheMaximum) {
  HANDLE s = CreateSemaphoreA(nullptr, 1, 2, nullptr);
  LONG prev = -1;
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &prev));
  EXPECT_EQ(prev, 1);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, &prev));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &prev));
  EXPECT_EQ(prev, 1);
  // A release of zero is refused too: the amount has to be positive.
  EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
  CloseHandle(s);
  // In turn: a start above the maximum, a negative start, and a maximum of zero.
  for (auto [initial, maximum] : {std::pair{2, 1}, {-1, 1}, {0, 0}}) {
    EXPECT_EQ(CreateSemaphoreA(nullptr, initial, maximum, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(Mutexes, RecursiveOwnershipAndNotOwner) {
  // Created already owned, so the wait below is the second take and two releases are needed to
  // free it.
  HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // owner re-enters
  // Exit code 1 means both were refused: the take timed out and the release failed with
  // ERROR_NOT_OWNER.
  auto tryTake = [](LPVOID p) -> DWORD {
    DWORD r = WaitForSingleObject(static_cast<HANDLE>(p), 0);
    SetLastError(0);
    BOOL released = ReleaseMutex(static_cast<HANDLE>(p));
    return r == WAIT_TIMEOUT && !released && GetLastError() == ERROR_NOT_OWNER;
  };
  // Ownership belongs to a thread, so the check needs a thread other than the test's own.
  auto otherThread = [&] {
    HANDLE t = CreateThread(nullptr, 0, tryTake, m, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    CloseHandle(t);
    return code;
  };
  EXPECT_EQ(otherThread(), 1u);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(otherThread(), 1u);  // still owned once
  EXPECT_TRUE(ReleaseMutex(m));
  // Both takes have been given back, so even the former owner is refused now.
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  CloseHandle(m);
}

TEST(CriticalSections, RecursiveOnTheOwnerExclusiveForOthers) {
  CRITICAL_SECTION cs;
  InitializeCriticalSectionAndSpinCount(&cs, 4000);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  // Run only while the test thread is inside the section; a thread that did get in would end
  // without leaving it.
  auto other = [](LPVOID p) -> DWORD { return TryEnterCriticalSection(static_cast<LPCRITICAL_SECTION>(p)); };
  auto tryOther = [&] {
    HANDLE t = CreateThread(nullptr, 0, other, &cs, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    // Starts at a value neither outcome gives, so a failed read of the exit code cannot pass as 0.
    DWORD code = 9;
    GetExitCodeThread(t, &code);
    CloseHandle(t);
    return code;
  };
  EXPECT_EQ(tryOther(), 0u);
  LeaveCriticalSection(&cs);
  // One of two entries has been left, so the section must still be closed to others.
  EXPECT_EQ(tryOther(), 0u);
  LeaveCriticalSection(&cs);

  // Contended: every increment under the lock lands.
  static long counter = 0;
  counter = 0;
  auto add = [](LPVOID p) -> DWORD {
    auto* c = static_cast<LPCRITICAL_SECTION>(p);
    for (int i = 0; i < 20000; ++i) {
      EnterCriticalSection(c);
      ++counter;
      LeaveCriticalSection(c);
    }
    return 0;
  };
  HANDLE ts[4];
  for (HANDLE& t : ts) t = CreateThread(nullptr, 0, add, &cs, 0, nullptr);
  // counter is a plain long, so it may be read outside the lock only once all four threads have
  // ended.
  WaitForMultipleObjects(4, ts, TRUE, INFINITE);
  for (HANDLE t : ts) CloseHandle(t);
  // 4 threads times 20000 increments; a lost update would leave less.
  EXPECT_EQ(counter, 80000);
  DeleteCriticalSection(&cs);
}

// Increment and decrement return the new value, the others the old one. v goes 5, 6, 5, 9, 12,
// stays 12 when the comparand 0 does not match, and ends at 1.
TEST(Interlocked, ReturnNewOrOldValuesAsWindows) {
  volatile LONG v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 0), 12);  // no match: unchanged
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
  EXPECT_EQ(v, 1);
}

}  // namespace
