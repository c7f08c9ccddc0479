/*
 * Blocks threads on 32-bit words and wakes them through raw futex system calls. WaitAny picks its
 * method by the number of words: a plain sleep for none, FUTEX_WAIT for one, futex_waitv for more.
 * It doesn't report why it returned, so callers must check their words again.
 */
#include "futex.h"

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace lumora::futex {
namespace {

timespec AbsoluteMonotonic(std::int64_t timeoutMs) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += timeoutMs / 1000;
  ts.tv_nsec += (timeoutMs % 1000) * 1000000;
  // Carries into the seconds, as tv_nsec must stay below 1000000000: 1500 ms added to 10 s
  // 700000000 ns gives 12 s 200000000 ns.
  if (ts.tv_nsec >= 1000000000) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000;
  }
  return ts;
}

timespec Relative(std::int64_t timeoutMs) {
  return timespec{static_cast<time_t>(timeoutMs / 1000), static_cast<long>((timeoutMs % 1000) * 1000000)};
}

}  // namespace

void WakeAll(std::atomic<std::uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void WaitAny(std::span<std::atomic<std::uint32_t>* const> words, std::span<const std::uint32_t> expected,
             std::int64_t timeoutMs) {
  if (words.empty()) {  // nothing to wait on: just the time passes
    timespec rel = Relative(timeoutMs < 0 ? 1000 : timeoutMs);
    nanosleep(&rel, nullptr);
    return;
  }
  if (words.size() == 1) {
    timespec rel = Relative(timeoutMs);
    // FUTEX_WAIT takes a relative timeout, while futex_waitv below takes an absolute one. A null
    // timeout waits without limit.
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(words[0]), FUTEX_WAIT, expected[0],
            timeoutMs < 0 ? nullptr : &rel, nullptr, 0);
    return;
  }
  futex_waitv list[FUTEX_WAITV_MAX] = {};
  std::size_t n = words.size() < FUTEX_WAITV_MAX ? words.size() : FUTEX_WAITV_MAX;
  for (std::size_t i = 0; i < n; ++i) {
    list[i].val = expected[i];
    list[i].uaddr = reinterpret_cast<std::uintptr_t>(words[i]);
    list[i].flags = FUTEX_32;
  }
  timespec abs = AbsoluteMonotonic(timeoutMs);
  long rc = syscall(SYS_futex_waitv, list, n, 0, timeoutMs < 0 ? nullptr : &abs, CLOCK_MONOTONIC);
  if (rc == -1 && errno == ENOSYS) {
    // Kernels before 5.16: a short nap, and the caller looks again.
    timespec nap = Relative(timeoutMs < 0 || timeoutMs > 2 ? 2 : timeoutMs);
    nanosleep(&nap, nullptr);
  }
}

}  // namespace lumora::futex
