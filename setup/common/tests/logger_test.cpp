/*
 * Pins down the exact bytes CLogger leaves on disk: its opening and closing lines, CR LF line
 * ends, the cut of long lines and the trimming of an old log. The fixture stops the clock at a
 * fixed time, so the stamps are constant and whole files can be compared. The closing lines are
 * written on destruction, so a test that reads the file first lets the logger's block end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "CLogger.h"
#include "run_program.h"
#include "setup_test_log.h"
#include "windows.h"

namespace {

using setup_test::TempFile;

class Logger : public testing::Test {
 protected:
  void SetUp() override {
    lumora::clock::UseTestClock();
    SYSTEMTIME t{};
    t.wYear = 2009;
    t.wMonth = 3;
    t.wDay = 7;
    t.wHour = 14;
    t.wMinute = 5;
    t.wSecond = 9;
    lumora::clock::SetTestLocalTime(t);
  }
  // Time, then month, day and two-digit year. Month 3 and day 7 differ, so swapped fields would
  // show.
  static constexpr char kStamp[] = "14:05:09\t03/07/09\t\r\n";
};

TEST_F(Logger, OneRunWritesItsBlockWithCrLf) {
  {
    CLogger log("_coInst.log");
    EXPECT_TRUE(log.WriteTab("label"));
    EXPECT_TRUE(log.WriteLine("value"));
    EXPECT_TRUE(log.Write("no end"));
    // Write adds no line end, so this text continues the same line. The result 8 counts " then 42"
    // without the CR LF that Printf adds.
    EXPECT_EQ(log.Printf(" then %d", 42), 8);
  }
  const std::string s = kStamp;
  EXPECT_EQ(TempFile("_coInst.log"),
            s + "Start Log\r\nlabel\tvalue\r\nno end then 42\r\n" + s + "End Log\r\n\r\n");
}

TEST_F(Logger, PrintfCutsALongLineAt259Characters) {
  {
    CLogger log("_add_ds.log");
    // The result is the count written, not the 300 characters asked for, and the cut line still
    // gets its line end.
    EXPECT_EQ(log.Printf("%s", std::string(300, 'x').c_str()), 259);
  }
  EXPECT_NE(TempFile("_add_ds.log").find("\r\n" + std::string(259, 'x') + "\r\n"), std::string::npos);
}

// An old log of full lines, `size` bytes long, ending in CR LF.
std::string OldLog(size_t size) {
  std::string text;
  for (int n = 0; text.size() < size; ++n) text += "line " + std::to_string(n) + " of the old log\r\n";
  // The surplus is cut from the front, so the text ends in a full line while its first line may be
  // partial.
  return text.substr(text.size() - size);
}

TEST_F(Logger, KeepsTheLast51200BytesOfALongerLog) {
  struct Case {
    size_t size;
    bool trimmed;
  };
  // Exactly 51200 bytes is still allowed; one byte more costs the log its first byte.
  for (const Case c : {Case{51200, false}, Case{51201, true}, Case{200000, true}}) {
    SCOPED_TRACE(c.size);
    const std::string old = OldLog(c.size);
    lumora::test::WriteRootFile("drive_c/Windows/Temp/_scan_buttons.log", old);
    { CLogger log("_scan_buttons.log"); }
    const std::string kept = c.trimmed ? old.substr(old.size() - 51200) : old;
    EXPECT_EQ(TempFile("_scan_buttons.log"), kept + kStamp + "Start Log\r\n" + kStamp + "End Log\r\n\r\n");
    // Trimming goes through a copy with a 2 added to the name, which must not be left behind.
    EXPECT_FALSE(lumora::HostPath("C:\\Windows\\Temp\\_scan_buttons2.log").has_value() &&
                 std::filesystem::exists(*lumora::HostPath("C:\\Windows\\Temp\\_scan_buttons2.log")));
  }
}

TEST_F(Logger, LinesAnotherProcessAppendsAfterATrimStay) {
  // This process trims the log; another appends to the trimmed log before
  // this one writes again, and nothing of either may be lost.
  const std::string old = OldLog(60000);
  lumora::test::WriteRootFile("drive_c/Windows/Temp/_coInst.log", old);
  {
    CLogger log("_coInst.log");
    // Runs while this logger is open, between its opening lines and its next line. A logger that
    // wrote at a remembered position would overwrite the appended text.
    ASSERT_EQ(lumora::test::RunToExit(std::string("\"") + LOG_APPENDER + "\" _coInst.log \"from the other process\"", 99),
              0u);
    EXPECT_TRUE(log.WriteLine("after the other"));
  }
  const std::string s = kStamp;
  EXPECT_EQ(TempFile("_coInst.log"), old.substr(old.size() - 51200) + s + "Start Log\r\nfrom the other process\r\n" +
                                         "after the other\r\n" + s + "End Log\r\n\r\n");
}

TEST_F(Logger, AFailedTrimKeepsTheWholeLog) {
  // The copy cannot be made where it belongs, so the log must stay as it was.
  const std::string old = OldLog(60000);
  lumora::test::WriteRootFile("drive_c/Windows/Temp/_coInst.log", old);
  // A folder with the copy's name keeps the copy from being created. The logger then stays closed,
  // so WriteLine fails and not even the opening lines reach the old log.
  std::filesystem::create_directories(lumora::test::TestRoot() / "drive_c/Windows/Temp/_coInst2.log");
  {
    CLogger log("_coInst.log");
    EXPECT_FALSE(log.WriteLine("lost"));
  }
  EXPECT_EQ(TempFile("_coInst.log"), old);
}

TEST_F(Logger, AClosedLoggerWritesNothing) {
  // A folder in the log's place makes opening it fail.
  std::filesystem::create_directories(lumora::test::TestRoot() / "drive_c/Windows/Temp/_remove_ds.log");
  CLogger log("_remove_ds.log");
  EXPECT_FALSE(log.Write("x"));
  EXPECT_FALSE(log.WriteTab("x"));
  EXPECT_FALSE(log.WriteLine("x"));
  EXPECT_FALSE(log.WriteTimeStamp());
  EXPECT_EQ(log.Printf("%s", "x"), 0);
}

}  // namespace
