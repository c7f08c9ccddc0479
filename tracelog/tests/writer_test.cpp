/*
 * Checks the text that reaches the log file: call nesting, banners, line ends, filtering, the
 * default path and the cut of long lines. Each test starts from a cleared registry key, removed
 * log files and a test clock set to a fixed local time, then writes its settings before taking a
 * reference to them. The log is read back as raw bytes, so the NUL after each entry is part of
 * what is compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "NuvaroError.h"
#include "lumora/sysroot.h"
#include "sysroot_fixture.h"
#include "trace_fixture.h"

namespace {

constexpr const char* kLogPath = "C:\\Windows\\Temp\\trace.log";

std::string ReadLog() { return lumora::test::ReadHostFile(*lumora::HostPath(kLogPath)); }

// Expected text is written with LF alone and converted here, because the file holds CR LF.
std::string CrLf(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Uses the calling thread's id, so it must be called on the thread whose entry is expected to
// carry the banner.
std::string Banner() {
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  char line[400];
  snprintf(line, sizeof(line), "**** PID=0x%x(%s), TID=0x%x ****\n", GetCurrentProcessId(), exe,
           GetCurrentThreadId());
  const std::string stars(34, '*');
  return "\n" + stars + "\n" + line + stars + "\n\n";
}

class TraceWriter : public testing::Test {
 protected:
  void SetUp() override {
    tracetest::ClearTraceSettings();
    std::error_code ec;
    std::filesystem::remove(*lumora::HostPath(kLogPath), ec);
    std::filesystem::remove(*lumora::HostPath("C:\\Windows\\Temp\\nuvaro.log"), ec);
    lumora::clock::UseTestClock();
    // The third field is the day of the week, 4 for Thursday, and must agree with 17 December 2026
    // for the expected "Thu Dec 17".
    SYSTEMTIME thursday{2026, 12, 4, 17, 11, 50, 14, 0};
    lumora::clock::SetTestLocalTime(thursday);
  }
};

}  // namespace

TEST_F(TraceWriter, NestedCallsAreWrittenByteForByte) {
  // Another thread writes first, so this thread's first entry carries a banner.
  tracetest::WriteTraceSettings(1, 0xF00000FF, 1, "C:\\Windows\\Temp\\other.log");
  {
    tracetest::ScopedSettings primer;
    // The primer goes to another file, so its text stays out of the comparison. Closing the block
    // releases the settings, and the next ones read the new path.
    std::thread([] { CLog().WriteLine("primer"); }).join();
  }
  tracetest::WriteTraceSettings(1, 0xF00000FF, 1, kLogPath);
  tracetest::ScopedSettings settings;
  {
    DWORD err = 0;
    CHRESULT outer("scanlib::Outer", 0x2b4f10, &err, 0);
    {
      CHRESULT inner("scanlib::Inner", 0, nullptr, 0);
      inner.Log().Printf("value %d", 7);
      Sleep(15);
      // S_FALSE is 1 and counts as a success in COM, yet the exit line marks any result other than
      // zero as an error, hence "ERROR: Returned 0x1".
      inner.SetResult(S_FALSE);
    }
    // Set long after the entry line: the code is read through the pointer when the call object is
    // destroyed.
    err = TERR_SCANNER_NOT_LOCKED;
    outer.SetResult(E_FAIL);
  }
  // A NUL inside a literal would end the string early, so it is added as a one-character string.
  const std::string nul(1, '\0');
  // Depth gives five spaces a level: the inner call's own lines are at 5, and the value written
  // inside it at 10. A session id of 0 and a null error pointer leave their parts out.
  std::string expected = Banner() + "+++scanlib::Outer : SessionID=0x2b4f10 : Thu Dec 17 11:50:14 2026\n" + nul +
                         "     +++scanlib::Inner : Thu Dec 17 11:50:14 2026\n" + nul +
                         "          value 7\n" + nul +
                         "     ---scanlib::Inner :  ERROR: Returned 0x1: Elapsed Time = 16 MS\n\n" + nul +
                         "---scanlib::Outer : SessionID=0x2b4f10 :  ERROR: Returned 0x80004005, "
                         "NuvaroError=TERR_SCANNER_NOT_LOCKED (4): Elapsed Time = 18 MS\n\n" +
                         nul;
  EXPECT_EQ(ReadLog(), CrLf(expected));
  EXPECT_EQ(TraceDepth(), 0);
}

TEST_F(TraceWriter, ExitLinesNameTheCodeInHexAndOmitItWithoutAPointer) {
  tracetest::WriteTraceSettings(1, 0xF00000FF, 1, kLogPath);
  tracetest::ScopedSettings settings;
  {
    // The result stays S_OK, so the exit line has no "ERROR:" although the error code is not zero.
    DWORD err = TERR_ADF_END_OF_PAGE;  // 102 shows as 66
    CHRESULT call("scanlib::ReadScan", 0, &err, 0);
  }
  std::string log = ReadLog();
  EXPECT_NE(log.find("---scanlib::ReadScan :  Returned 0x0, NuvaroError=TERR_ADF_END_OF_PAGE (66): Elapsed Time = "),
            std::string::npos)
      << log;
}

TEST_F(TraceWriter, LoggingOffWritesNothingAndStillMovesTheDepth) {
  tracetest::ScopedSettings settings;  // no registry key
  {
    CHRESULT call("scanlib::Quiet", 1, nullptr, 0);
    // The depth must move up and down in pairs even when nothing is written, or later indents
    // would be wrong.
    EXPECT_EQ(TraceDepth(), 1);
    call.Log().WriteLine("not written");
  }
  EXPECT_EQ(TraceDepth(), 0);
  EXPECT_FALSE(std::filesystem::exists(*lumora::HostPath("C:\\Windows\\Temp\\nuvaro.log")));
}

TEST_F(TraceWriter, DefaultFileIsNuvaroLogInTheTemporaryFolder) {
  tracetest::WriteTraceSettings(1, 0xF00000FF, 1, nullptr);
  tracetest::ScopedSettings settings;
  CLog log;
  EXPECT_STREQ(log.GetLogPath(), "C:\\Windows\\Temp\\nuvaro.log");
  log.WriteLine("hello");
  std::string text = lumora::test::ReadHostFile(*lumora::HostPath("C:\\Windows\\Temp\\nuvaro.log"));
  // The explicit length 8 keeps the final NUL: five letters, CR, LF and NUL.
  EXPECT_EQ(text.substr(text.size() - 8), std::string("hello\r\n\0", 8));
}

TEST_F(TraceWriter, AnotherThreadGetsABannerAndErrorOnlyMasksFilter) {
  tracetest::WriteTraceSettings(1, 0x80000040, 1, kLogPath);
  tracetest::ScopedSettings settings;
  CLog log;
  // WriteLine uses 0x10000040, which shares 0x40 with the mask but not its severity bit.
  log.WriteLine("plain, filtered out");
  log.WriteLineAt(0x80000040, "first");
  std::thread([&] { log.WriteLineAt(0x80000040, "second"); }).join();
  log.WriteLineAt(0x80000040, "third");
  std::string text = ReadLog();
  EXPECT_EQ(text.find("filtered"), std::string::npos);
  // The writer changes twice: to the other thread and back.
  size_t first = text.find("first"), second = text.find("second"), third = text.find("third");
  ASSERT_TRUE(first < second && second < third);
  // Only the text between the lines is searched, since a banner before "first" depends on which
  // thread wrote last before this test.
  EXPECT_NE(text.substr(first, second - first).find("**** PID="), std::string::npos);
  EXPECT_NE(text.substr(second, third - second).find("**** PID="), std::string::npos);
}

TEST_F(TraceWriter, LongFormattedLinesAreCutAtTheBuffer) {
  tracetest::WriteTraceSettings(1, 0xF00000FF, 1, kLogPath);
  tracetest::ScopedSettings settings;
  CLog log;
  std::string huge(40000, 'x');
  log.Printf("%s", huge.c_str());
  std::string text = ReadLog();
  size_t run = text.find(std::string(100, 'x'));
  ASSERT_NE(run, std::string::npos);
  // One byte of the 16384 is for the terminating NUL, so 16383 of the 40000 characters remain.
  EXPECT_EQ(text.find("\r\n", run) - run, CLog::kFormatBufferSize - 1);
}

TEST_F(TraceWriter, ThreadsSharingOneLogKeepTheirFormattedLinesWhole) {
  tracetest::WriteTraceSettings(1, 0xF00000FF, 1, kLogPath);
  tracetest::ScopedSettings settings;
  CLog log;
  // Both threads format through the one buffer of the shared CLog; without its lock, letters of
  // one line could end up in the other.
  auto writer = [&log](char c) {
    for (int i = 0; i < 200; ++i) log.Printf("%s", std::string(300, c).c_str());
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  std::string text = ReadLog();
  for (char c : {'a', 'b'}) {
    size_t whole = 0;
    // Moving on by 300 counts each full run once, and the line end right after it shows that
    // nothing was added.
    for (size_t at = text.find(std::string(300, c)); at != std::string::npos; at = text.find(std::string(300, c), at + 300)) {
      EXPECT_EQ(text.compare(at + 300, 2, "\r\n"), 0);
      ++whole;
    }
    EXPECT_EQ(whole, 200u);
  }
}
