#include <gtest/gtest.h>

#include "lumora/clock.h"

TEST(TestClock, SleepAdvancesWithoutWaitingAndTicksAlwaysMove) {
  lumora::clock::UseTestClock(0xFFFFFF00u);  // just before the 32-bit wrap
  DWORD start = GetTickCount();
  Sleep(100000);
  DWORD after = GetTickCount();
  EXPECT_GE(static_cast<DWORD>(after - start), 100000u);  // callers subtract in u32
  EXPECT_LT(after, start);                                 // it wrapped

  // A loop that polls GetTickCount for a deadline, without sleeping, ends.
  DWORD deadline = GetTickCount() + 200000;
  int polls = 0;
  while (static_cast<LONG>(GetTickCount() - deadline) < 0) ++polls;
  EXPECT_GT(polls, 0);
}

TEST(TestClock, LocalTimeIsSetAndMovesWithTheClock) {
  lumora::clock::UseTestClock();
  SYSTEMTIME set{2026, 12, 0, 31, 23, 59, 59, 500};
  lumora::clock::SetTestLocalTime(set);
  Sleep(1000);
  SYSTEMTIME now;
  GetLocalTime(&now);
  EXPECT_EQ(now.wYear, 2027);
  EXPECT_EQ(now.wMonth, 1);
  EXPECT_EQ(now.wDay, 1);
  EXPECT_EQ(now.wHour, 0);
  EXPECT_EQ(now.wSecond, 0);
  EXPECT_EQ(now.wDayOfWeek, 5);  // 2027-01-01 is a Friday
}

TEST(Clock, FileTimeCountsFrom1601) {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  ULONGLONG v = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // Later than 2020-01-01 (132223104000000000).
  EXPECT_GT(v, 132223104000000000ull);
}
