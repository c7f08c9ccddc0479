#include "identity.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumora {
namespace {

struct ProcStat {
  char state = 0;
  std::uint64_t startTime = 0;
};

// /proc/<pid>/stat: the state is the field after the name in parentheses, the
// start time the 22nd field.
bool ReadProcStat(pid_t pid, ProcStat* out) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  char* p = std::strrchr(buf, ')');
  if (!p || p[1] != ' ') return false;
  p += 2;
  out->state = *p;
  for (int field = 3; field < 22; ++field) {
    p = std::strchr(p, ' ');
    if (!p) return false;
    ++p;
  }
  out->startTime = std::strtoull(p, nullptr, 10);
  return true;
}

}  // namespace

// getpid is a real system call on some kernels and sits on every semaphore
// take; the cached id is renewed in a forked child.
std::uint32_t CurrentPid() {
  static std::atomic<std::uint32_t> pid = [] {
    pthread_atfork(nullptr, nullptr, [] { pid = static_cast<std::uint32_t>(getpid()); });
    return static_cast<std::uint32_t>(getpid());
  }();
  return pid.load(std::memory_order_relaxed);
}

std::uint32_t CurrentTid() {
  thread_local std::uint32_t tid = static_cast<std::uint32_t>(syscall(SYS_gettid));
  return tid;
}

std::uint64_t ProcessStartTime(pid_t pid) {
  ProcStat st;
  return ReadProcStat(pid, &st) ? st.startTime : 0;
}

std::uint64_t CurrentStartTime() {
  static const std::uint64_t start = ProcessStartTime(getpid());
  return start;
}

bool ProcessHasEnded(pid_t pid, std::uint64_t startTime) {
  if (pid <= 0) return true;
  if (kill(pid, 0) == -1 && errno == ESRCH) return true;
  ProcStat st;
  if (!ReadProcStat(pid, &st)) return true;
  if (st.state == 'Z' || st.state == 'X') return true;
  return startTime != 0 && st.startTime != startTime;
}

}  // namespace lumora
