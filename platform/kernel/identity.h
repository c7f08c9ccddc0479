// Who is running: the ids of this process and thread, and whether another
// process is still the one that once had a given id.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace lumora {

// The process id (getpid) and the calling thread's id (gettid, unique on the
// machine among live threads, never 0).
std::uint32_t CurrentPid();
std::uint32_t CurrentTid();

// The kernel's start time of pid (clock ticks since boot), or 0 when there is
// no such process. Together with the pid it names one process for good.
std::uint64_t ProcessStartTime(pid_t pid);
std::uint64_t CurrentStartTime();

// True when the process pid that started at startTime has ended (gone,
// a zombie, or the pid now belongs to a newer process).
bool ProcessHasEnded(pid_t pid, std::uint64_t startTime);

}  // namespace lumora
