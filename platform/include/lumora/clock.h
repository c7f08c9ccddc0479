// The one clock behind GetTickCount, Sleep, every wait's time-out and the
// local time. A test switches its process to the test clock so the system's
// long device waits run at once with their constants unchanged.
#pragma once

#include <cstdint>

#include "win/types.h"

namespace lumora::clock {

// Milliseconds on the process's clock (real: since the process started).
std::uint64_t NowMs();

// Switches this process to test time starting at startMs. On the test clock
// Sleep advances time without sleeping, and every GetTickCount advances it by
// kTickStepMs so a loop polling for a deadline always reaches it.
void UseTestClock(std::uint64_t startMs = 1000);
// Back to real time, with the local time of the host (a test program does
// this between its tests).
void UseRealClock();
bool IsTestClock();
void AdvanceMs(std::uint64_t ms);
inline constexpr std::uint64_t kTickStepMs = 1;

// The local time shown to the system; on the test clock a test sets it, and it
// moves on with the clock.
void SetTestLocalTime(const SYSTEMTIME& st);
SYSTEMTIME LocalTimeNow();

// Seconds since 1970 of a calendar time, and back (no time zone applied).
std::int64_t ToSeconds(const SYSTEMTIME& st);
SYSTEMTIME FromSeconds(std::int64_t secs, unsigned ms);

}  // namespace lumora::clock

DWORD GetTickCount();
ULONGLONG GetTickCount64();
void Sleep(DWORD ms);
void GetLocalTime(LPSYSTEMTIME st);
void GetSystemTime(LPSYSTEMTIME st);
void GetSystemTimeAsFileTime(LPFILETIME ft);
