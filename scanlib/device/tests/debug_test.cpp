// The device layer's trace: its registry settings, file naming and filters.
#include <gtest/gtest.h>

#include <string>

#include "ZEM_Debug.h"
#include "lumora/clock.h"
#include "lumora/sysroot.h"
#include "sysroot_fixture.h"
#include "win/debug.h"
#include "win/files.h"
#include "win/registry.h"

namespace {

// The tests call this before they construct a CZEM_Debug, which then shows the stored settings. A
// failed ASSERT_EQ leaves only this helper, not the calling test.
void SetDword(const char* name, DWORD v) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\_ZEM", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  RegCloseKey(k);
}

void SetFolder(const char* folder) {
  HKEY k;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\_ZEM", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  // The length of a REG_SZ value includes the terminating null, hence the 1 added to the size.
  RegSetValueExA(k, "SaveFilePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                 static_cast<DWORD>(std::string(folder).size() + 1));
  RegCloseKey(k);
}

// Gives an empty string for a missing file as well as for an empty one, so a comparison with ""
// does not tell them apart.
std::string ReadLog(const CZEM_Debug& d) {
  auto host = lumora::HostPath(d.FileName());
  return host && std::filesystem::exists(*host) ? lumora::test::ReadHostFile(*host) : std::string();
}

class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    lumora::clock::UseTestClock();
    // The fields 6, 27, 17, 32 and 22 give the log name 0627_173222 that the tests expect; the 0
    // after the month is the weekday.
    SYSTEMTIME t{2026, 6, 0, 27, 17, 32, 22, 0};
    lumora::clock::SetTestLocalTime(t);
    CreateDirectoryA("C:\\logs", nullptr);
    lumora::SetDebugSink([this](std::string_view s) { debugger += s; });
  }
  void TearDown() override {
    // The sink captures this fixture, so it has to be removed before the fixture is destroyed.
    lumora::SetDebugSink({});
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\_ZEM");
    // With the clock fixed, the tests that log to this folder share one file name, and a leftover
    // file could show up in the next test's ReadLog.
    DeleteFileA("C:\\logs\\0627_173222.log");
  }
  std::string debugger;
};

// The first object finds no settings and is off. The second is switched on but has no DebugMode,
// which reads as 0: neither the file nor the debugger gets a line.
TEST_F(Trace, OffUnlessSwitchedOnAndSilentInModeZero) {
  {
    CZEM_Debug d;
    EXPECT_FALSE(d.IsEnabled());
  }
  SetDword("DebugIsEnable", 1);
  SetFolder("C:\\logs\\");
  CZEM_Debug d;
  EXPECT_TRUE(d.IsEnabled());
  EXPECT_EQ(d.Mode(), 0u);
  d.Print(0x12, "line\n");
  d.PrintRaw("raw\n");
  EXPECT_EQ(ReadLog(d), "");
  EXPECT_EQ(debugger, "");
}

TEST_F(Trace, FileNamedAfterTheLoadAndLinesFilteredByTheMask) {
  SetDword("DebugIsEnable", 1);
  SetDword("DebugMode", 2);
  SetDword("DebugMask", 0);  // 0 means 3: chip and scan-control lines, no USB lines
  SetFolder("C:\\logs\\");
  CZEM_Debug d;
  EXPECT_STREQ(d.FileName(), "C:\\logs\\0627_173222.log");
  EXPECT_EQ(d.Mask(), 3u);
  d.Print(ZEM_CHIP_INFO, "chip %d\n", 1);
  d.Print(ZEM_USB_INFO, "usb\n");
  d.Print(ZEM_USB_ERR, "usb error\n");
  d.Print(ZEM_CTRL_ERR, "ctrl %s\n", "%d");  // the text is never used as a format again
  d.PrintBlock(-1, "==> K_ALL_B ==> B<End> \n");  // at depth 0: the line, the close marker, depth stays 0
  EXPECT_EQ(d.Depth(), 0);
  d.PrintBlock(1, "open\n");
  d.Print(ZEM_CHIP_ERR, "inside\n");
  // The depth rises before an opening line is printed, so "open", its brace and "inside" all carry
  // one tab. Both USB lines are missing because of the mask, and each \n reaches the file as \r\n.
  EXPECT_EQ(ReadLog(d), "chip 1\r\nctrl %d\r\n==> K_ALL_B ==> B<End> \r\n} \r\n\topen\r\n\t{ \r\n\tinside\r\n");
  EXPECT_EQ(debugger, "") << "mode 2 writes the file only";
}

TEST_F(Trace, ModeThreeAlsoReachesTheDebuggerAndTheErrorMaskPassesErrorsOnly) {
  SetDword("DebugIsEnable", 1);
  SetDword("DebugMode", 3);
  SetDword("DebugMask", 0x20);
  SetFolder("C:\\logs\\");
  CZEM_Debug d;
  d.Print(ZEM_USB_ERR, "a\n");
  d.Print(ZEM_CTRL_INFO, "b\n");
  d.Print(ZEM_CHIP_ERR, "c\n");
  // The sink gets the same two lines as the file, but with the plain \n.
  EXPECT_EQ(debugger, "a\nc\n");
  EXPECT_EQ(ReadLog(d), "a\r\nc\r\n");
}

TEST_F(Trace, WithoutAFolderTheLogGoesBelowTheProgram) {
  SetDword("DebugIsEnable", 1);
  SetDword("DebugMode", 2);
  CZEM_Debug d;
  const std::string name = d.FileName();
  // Guards the subtraction below: for a name shorter than 19 characters, the length of the
  // expected ending, it would wrap around.
  ASSERT_GE(name.size(), std::string("Log\\0627_173222.log").size());
  EXPECT_EQ(name.substr(name.size() - 19), "Log\\0627_173222.log");
  DeleteFileA(d.FileName());  // the program's folder lies outside the test's root
  d.Print(ZEM_CTRL_INFO, "x\n");
  EXPECT_EQ(ReadLog(d), "x\r\n") << "the Log folder was created";
  // TearDown deletes only the log in C:\logs, so this one has to be removed here.
  DeleteFileA(d.FileName());
}

}  // namespace
