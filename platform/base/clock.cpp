/*
 * Supplies the Windows time functions from either the steady clock or a test clock that moves only
 * when told to. NowMs chooses between them, and a set local time runs on from its starting point
 * by the milliseconds NowMs has counted since. Choose the clock before setting a local time,
 * because a later switch changes what that elapsed time is measured on. System time and file time
 * are derived from local time, so they follow a set time too.
 */
#include "lumora/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace lumora::clock {
namespace {

std::atomic<bool> g_test{false};
std::atomic<std::uint64_t> g_testNow{0};

// Guards the three values below, which must change together. NowMs takes no lock, so it can be
// called while this one is held.
std::mutex g_localLock;
bool g_localSet = false;
std::int64_t g_localBaseSeconds = 0;  // seconds since 1970 of the set local time
std::uint64_t g_localSetAtMs = 0;

std::uint64_t RealNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Days from 1970-01-01 for a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the year before, which puts the leap day last in the
  // year.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years or 146097 days, and 719468 is the day count from 0000-03-01 to 1970-01-01.
  // For 1970-01-01 the era is 4, yoe 369, doy 306 and doe 135080, so the result is 584388 + 135080
  // - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::int64_t ToSeconds(const SYSTEMTIME& st) {
  return DaysFromCivil(st.wYear, st.wMonth, st.wDay) * 86400 + st.wHour * 3600 + st.wMinute * 60 +
         st.wSecond;
}

SYSTEMTIME FromSeconds(std::int64_t secs, unsigned ms) {
  std::int64_t days = secs / 86400;
  std::int64_t rem = secs % 86400;
  // Division rounds toward zero, so times before 1970 are moved to the day below: -1 becomes day
  // -1 with 86399 seconds, 1969-12-31 23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  // civil from days
  std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  // Day 0 gives 11 % 7 = 4, Thursday with Sunday as 0. Adding 11 instead of 4 keeps the sum
  // positive for days before 1970.
  st.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  st.wHour = static_cast<WORD>(rem / 3600);
  st.wMinute = static_cast<WORD>((rem / 60) % 60);
  st.wSecond = static_cast<WORD>(rem % 60);
  st.wMilliseconds = static_cast<WORD>(ms);
  return st;
}

std::uint64_t NowMs() { return g_test ? g_testNow.load() : RealNowMs(); }

void UseTestClock(std::uint64_t startMs) {
  // The start value is stored before the switch, so a thread that sees the test clock on does not
  // read an older time.
  g_testNow = startMs;
  g_test = true;
}

void UseRealClock() {
  g_test = false;
  std::lock_guard guard(g_localLock);
  g_localSet = false;
}

bool IsTestClock() { return g_test; }

void AdvanceMs(std::uint64_t ms) { g_testNow += ms; }

void SetTestLocalTime(const SYSTEMTIME& st) {
  std::lock_guard guard(g_localLock);
  g_localBaseSeconds = ToSeconds(st);
  // Moves the start back by the milliseconds of st, so they count as already elapsed. Set at 5000
  // with 250 ms, the start is 4750; at 5800 the elapsed 1050 gives one second and 50 ms.
  g_localSetAtMs = NowMs() - st.wMilliseconds;
  g_localSet = true;
}

SYSTEMTIME LocalTimeNow() {
  {
    std::lock_guard guard(g_localLock);
    if (g_localSet) {
      std::uint64_t elapsed = NowMs() - g_localSetAtMs;
      return FromSeconds(g_localBaseSeconds + static_cast<std::int64_t>(elapsed / 1000),
                         static_cast<unsigned>(elapsed % 1000));
    }
  }
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::int64_t local = DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) * 86400 +
                       tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  return FromSeconds(local, static_cast<unsigned>(ms));
}

}  // namespace lumora::clock

// Milliseconds since start, wrapping at 2^32 as callers expect.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

ULONGLONG GetTickCount64() {
  using namespace lumora::clock;
  if (IsTestClock()) {
    // Each read moves the test clock first, so repeated reads can pass a deadline without a Sleep.
    AdvanceMs(kTickStepMs);
  }
  return NowMs();
}

// Suspends the thread; on the test clock the time passes without waiting.
void Sleep(DWORD ms) {
  using namespace lumora::clock;
  if (IsTestClock()) {
    AdvanceMs(ms);
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void GetLocalTime(LPSYSTEMTIME st) { *st = lumora::clock::LocalTimeNow(); }

// UTC: the process's time zone offset taken off the local time.
void GetSystemTime(LPSYSTEMTIME st) {
  using namespace lumora::clock;
  SYSTEMTIME local = LocalTimeNow();
  // The offset is the one in force at the real present moment, even when the local time was set;
  // east of Greenwich it is positive.
  std::time_t t = std::time(nullptr);
  std::tm lt{};
  localtime_r(&t, &lt);
  *st = FromSeconds(ToSeconds(local) - lt.tm_gmtoff, local.wMilliseconds);
}

// 100-ns units since 1601-01-01 UTC.
void GetSystemTimeAsFileTime(LPFILETIME ft) {
  SYSTEMTIME st;
  GetSystemTime(&st);
  auto secs = lumora::clock::ToSeconds(st);
  // 11644473600 is the number of seconds from 1601 to 1970. A second holds 10000000 units and a
  // millisecond 10000.
  std::uint64_t v = (static_cast<std::uint64_t>(secs) + 11644473600ull) * 10000000ull +
                    static_cast<std::uint64_t>(st.wMilliseconds) * 10000ull;
  ft->dwLowDateTime = static_cast<DWORD>(v);
  ft->dwHighDateTime = static_cast<DWORD>(v >> 32);
}
