/*
 * Checks the parts of the trace that can be tried without writing a line: the filter rule, the
 * shared settings, the lock on a log file and the error names. The settings tests write registry
 * values first and take a reference afterwards, because the values are read when the settings are
 * made. References must balance within each test, or the next one would get the old settings
 * instead of fresh values.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "NuvaroError.h"
#include "trace_fixture.h"

// An information line needs its severity and all its category bits in the mask: 0x10000003 against
// 0x10000046 leaves 0x10000002, so it is refused. An error line needs only the error bit:
// 0x80000002 passes 0x80000040 though 0x2 is missing there.
TEST(LogFilter, AttributeRuleTable) {
  struct Case {
    DWORD enabled, level, destination, attribute;
    BOOL written;
  } cases[] = {
      {1, 0x80000040, 1, 0x80000002, TRUE},   // error lines pass the default mask
      {1, 0x80000040, 1, 0x10000040, FALSE},  // plain information lines do not
      {1, 0x80000040, 1, 0x10000002, FALSE},
      {1, 0x10000046, 1, 0x10000002, TRUE},
      {1, 0x10000046, 1, 0x10000004, TRUE},
      {1, 0x10000046, 1, 0x10000040, TRUE},
      {1, 0x10000046, 1, 0x10000003, FALSE},  // bit 0x1 missing from the mask
      {1, 0x10000046, 1, 0x80000002, FALSE},  // no error bit in the mask
      {1, 0x10000008, 1, 0, TRUE},            // 0 reads as 0x10000008
      {1, 0x10000040, 1, 0x40, TRUE},         // 0x40 reads as 0x10000040
      {1, 0x80000008, 1, 0x80000000, TRUE},   // 0x80000000 reads as 0x80000008
      {1, 0x10000040, 1, 0x80000000, FALSE},
      {1, 0, 1, 0x80000002, FALSE},           // mask 0 writes nothing, not even errors
      {1, 0xF00000FF, 0, 0x80000002, FALSE},  // no destination
      {0, 0xF00000FF, 1, 0x80000002, FALSE},  // logging off
      {1, 0xF00000FF, 4, 0x10000001, TRUE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LogFilterAccepts(c.enabled, c.level, c.destination, c.attribute), c.written)
        << std::hex << c.level << " / " << c.attribute;
  }
}

TEST(LogSettings, RegistryValuesAndDefaults) {
  tracetest::ClearTraceSettings();
  {
    tracetest::ScopedSettings none;  // no key: every default, logging off
    EXPECT_FALSE(none->IsLogging());
    EXPECT_EQ(none->GetDestination(), 0u);
    char file[260];
    EXPECT_FALSE(none->GetLogFile(file));
    EXPECT_STREQ(none->GetOwnerKey(), "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  }
  tracetest::WriteTraceSettings(1, 0x10000046, 3, "D:\\logs\\a.log");
  tracetest::ScopedSettings s;  // made anew after the last release
  EXPECT_TRUE(s->IsLogging());
  EXPECT_EQ(s->GetDestination(), 3u);
  char file[260];
  EXPECT_TRUE(s->GetLogFile(file));
  EXPECT_STREQ(file, "D:\\logs\\a.log");
  EXPECT_TRUE(s->IsEnabled(0x10000004));
}

TEST(LogSettings, OneInstanceForThreadsRacingToCreateIt) {
  std::vector<CLogSettings*> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes its own element of a vector that is already full size, so the results need
  // no lock.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = GetLogSettings(tracetest::kOwner); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
  // Eight calls must count eight references on the one object, including those that lost the race
  // to make it.
  EXPECT_EQ(seen[0]->m_cRef.load(), 8);
  for (int i = 0; i < 8; ++i) ReleaseLogSettings();
}

TEST(LockableResource, SemaphoreNamesDropBackslashesAndColons) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"C:\\Temp\\nuvaro.log", "CTempnuvaro.log"}, {"D:\\logs\\a.log", "Dlogsa.log"}};
  for (const auto& c : cases) {
    char name[MAX_PATH];
    LockNameForPath(c.path, name, sizeof(name));
    EXPECT_STREQ(name, c.name);
  }
}

TEST(LockableResource, OnlyTheOwningProcessUnlocks) {
  CLockableResource none("");
  EXPECT_FALSE(none.Lock(0));  // no path, no semaphore
  CLockableResource r("C:\\Temp\\nuvaro.log");
  EXPECT_FALSE(r.Unlock());
  // A timeout of 0 reports at once whether the count was free instead of waiting for it.
  EXPECT_TRUE(r.Lock(0));
  CLockableResource other("C:\\Temp\\nuvaro.log");
  EXPECT_FALSE(other.Lock(0));  // held
  EXPECT_TRUE(r.Unlock());
  EXPECT_TRUE(other.Lock(0));
}

TEST(NuvaroError, NamesAsTheTracePrintsThem) {
  EXPECT_STREQ(NuvaroErrorName(0), "none");
  EXPECT_STREQ(NuvaroErrorName(102), "TERR_ADF_END_OF_PAGE");
  // A gap between known codes, like 19, gives the same fallback text as a number far out of range.
  EXPECT_STREQ(NuvaroErrorName(19), "error string not defined");
  EXPECT_STREQ(NuvaroErrorName(320), "TERR_BACKING_NOT_REMOVED (TMA)");
  EXPECT_STREQ(NuvaroErrorName(0xFFFF), "error string not defined");
}
