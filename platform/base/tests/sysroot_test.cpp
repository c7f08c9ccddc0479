/*
 * Runs the path translation against real folders under the test root, in both directions. The
 * tests share the process-wide drive table, so the one that maps D also unmaps it before it ends.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "lumora/sysroot.h"
#include "sysroot_fixture.h"

namespace fs = std::filesystem;
using lumora::HostPath;
using lumora::test::TestRoot;

TEST(SystemRoot, CreatesTheStandardFolders) {
  for (const char* sub : {"drive_c/Windows/Temp", "drive_c/Windows/system32", "drive_c/Windows/twain_32",
                          "drive_c/Program Files/Common Files", "registry"}) {
    EXPECT_TRUE(fs::is_directory(TestRoot() / sub)) << sub;
  }
}

TEST(HostPath, MapsWindowsPathsCaseInsensitivelyKeepingStoredCase) {
  // Stored in lower case, so the upper-case request below can only be met by the case-folding
  // search.
  fs::create_directories(TestRoot() / "drive_c/Windows/twain_32/kqql_1");
  struct Case {
    const char* windows;
    const char* host;  // relative to the root
  } cases[] = {
      {"C:\\Windows\\twain_32", "drive_c/Windows/twain_32"},
      {"c:\\WINDOWS\\TWAIN_32\\KQQL_1", "drive_c/Windows/twain_32/kqql_1"},
      {"C:/windows/Temp/", "drive_c/Windows/Temp"},
      {"C:\\Windows\\.\\system32\\..\\Temp\\New File.TXT", "drive_c/Windows/Temp/New File.TXT"},
      {"C:\\..\\..\\Windows", "drive_c/Windows"},
  };
  for (const auto& c : cases) {
    auto host = HostPath(c.windows);
    ASSERT_TRUE(host) << c.windows;
    EXPECT_EQ(host->lexically_normal(), (TestRoot() / c.host).lexically_normal()) << c.windows;
  }
}

TEST(HostPath, RefusesDevicesUncAndUnknownDrives) {
  EXPECT_TRUE(lumora::IsDevicePath("\\\\.\\pipe\\KQQLPanelEcho"));
  EXPECT_TRUE(lumora::IsDevicePath("\\\\.\\usbscan0"));
  EXPECT_FALSE(lumora::IsDevicePath("C:\\Windows"));
  // Device and server names both begin with two separators and have no host path; the Q drive is
  // refused because no folder is mapped to it.
  EXPECT_FALSE(HostPath("\\\\.\\usbscan0"));
  EXPECT_FALSE(HostPath("\\\\server\\share\\x"));
  EXPECT_FALSE(HostPath("Q:\\x"));
  EXPECT_FALSE(HostPath(""));
}

TEST(HostPath, ZIsTheHostRootAndExtraDrivesMap) {
  EXPECT_EQ(*HostPath("Z:\\tmp"), fs::path("/tmp"));
  fs::create_directories(TestRoot() / "cdrom");
  // Mapped as 'd' but looked up and unmapped as 'D': letters are folded to upper case on the way
  // in.
  lumora::MapDrive('d', TestRoot() / "cdrom");
  EXPECT_EQ(*HostPath("D:\\setup.exe"), TestRoot() / "cdrom" / "setup.exe");
  // The path also lies under Z, whose folder is "/", but the longer cdrom folder decides the
  // letter.
  EXPECT_EQ(lumora::WindowsPath(TestRoot() / "cdrom" / "setup.exe"), "D:\\setup.exe");
  lumora::UnmapDrive('D');
  EXPECT_FALSE(HostPath("D:\\setup.exe"));
}

TEST(WindowsPath, NamesRootPathsByDriveAndOthersAsZ) {
  EXPECT_EQ(lumora::WindowsPath(TestRoot() / "drive_c/Windows/Temp/a.log"), "C:\\Windows\\Temp\\a.log");
  // The drive folder itself leaves nothing after the prefix, yet the name keeps its backslash.
  EXPECT_EQ(lumora::WindowsPath(TestRoot() / "drive_c"), "C:\\");
  EXPECT_EQ(lumora::WindowsPath("/usr/lib"), "Z:\\usr\\lib");
}

TEST(HostPath, AnsiNamesBecomeUtf8OnTheHost) {
  auto host = HostPath("C:\\Windows\\Temp\\caf\xe9 \x80.txt");
  ASSERT_TRUE(host);
  // Byte 0xE9 is U+00E9, two bytes in UTF-8, and 0x80 is the euro sign U+20AC, three bytes. The
  // way back must restore the single bytes.
  EXPECT_EQ(host->filename().string(), "caf\xc3\xa9 \xe2\x82\xac.txt");
  EXPECT_EQ(lumora::WindowsPath(*host), "C:\\Windows\\Temp\\caf\xe9 \x80.txt");
}
