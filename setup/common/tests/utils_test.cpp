/*
 * Checks the CUtils helpers for paths, file existence, error logging and file versions. Test files
 * are written into the test root and then named to CUtils by their Windows paths. Log output is
 * checked by reading the log file back with TempFile, and each CLogger sits in a block of its own
 * so that it is destroyed before that happens.
 */
#include <gtest/gtest.h>

#include <string>

#include "CLogger.h"
#include "CUtils.h"
#include "lumora/sysroot.h"
#include "setup_test_log.h"
#include "sysroot_fixture.h"
#include "version_library.h"
#include "windows.h"

namespace {

TEST(Utils, AddTrailingBackslash) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case c : {Case{"", ""}, Case{"C:\\Windows", "C:\\Windows\\"}, Case{"C:\\Windows\\", "C:\\Windows\\"},
                       Case{"\\", "\\"}}) {
    std::string path = c.in;
    // The argument is changed in place as well as returned, so both are checked. Empty text stays
    // empty instead of turning into a lone backslash, which would name the root folder.
    EXPECT_EQ(CUtils::AddTrailingBackslash(path), c.out);
    EXPECT_EQ(path, c.out);
  }
}

TEST(Utils, FileExistsForFilesFoldersAndPatterns) {
  lumora::test::WriteRootFile("drive_c/Windows/twain_32/kq/kq0000.ds", "ds");
  struct Case {
    const char* path;
    bool exists;
  };
  // The file was written in lower case, so the first case shows that letter case does not matter.
  // Folders count as existing, and a pattern counts when something matches it: *.ds finds
  // kq0000.ds, *.inf finds nothing.
  for (const Case c : {Case{"C:\\Windows\\TWAIN_32\\kq\\KQ0000.DS", true}, Case{"C:\\Windows\\twain_32\\kq", true},
                       Case{"C:\\Windows\\twain_32\\kq\\*.ds", true}, Case{"C:\\Windows\\twain_32\\kq\\*.inf", false},
                       Case{"C:\\Windows\\twain_32\\none", false}, Case{"C:\\Missing\\x", false}}) {
    EXPECT_EQ(CUtils::FileExists(c.path), c.exists) << c.path;
  }
}

TEST(Utils, LogLastErrorWritesTheSystemTextWithItsLineEnd) {
  {
    CLogger log("_coInst.log");
    // Set after the log is opened, since opening a file can itself change the thread's last error.
    SetLastError(ERROR_FILE_NOT_FOUND);
    CUtils::LogLastError("SetupDiGetDeviceInstallParams", &log);
    SetLastError(ERROR_FILE_NOT_FOUND);
    // A null log is accepted; this call only has to return.
    CUtils::LogLastError("nowhere", nullptr);
  }
  // The system text brings its own \r\n. With its \n written as \r\n that becomes \r\r\n, and the
  // log's own line end follows.
  EXPECT_NE(setup_test::TempFile("_coInst.log")
                .find("Start Log\r\nSetupDiGetDeviceInstallParams failed with error 2: The system cannot find the "
                      "file specified.\r\r\n\r\n"),
            std::string::npos);
}

// SetUp writes plain.txt before each test, so m_none names a file that exists but has no version
// information, not a missing one.
class FileVersions : public testing::Test {
 protected:
  const std::string m_new = lumora::WindowsPath(VERSION_NEW_FILE);
  const std::string m_old = lumora::WindowsPath(VERSION_OLD_FILE);
  const std::string m_none = "C:\\Windows\\plain.txt";
  void SetUp() override { lumora::test::WriteRootFile("drive_c/Windows/plain.txt", "no version"); }
};

TEST_F(FileVersions, ReadsTheFixedFileVersion) {
  std::string version = "unchanged";
  EXPECT_FALSE(CUtils::GetFileVersionString(m_none, version));
  EXPECT_EQ(version, "unchanged");
  ASSERT_TRUE(CUtils::GetFileVersionString(m_new, version));
  EXPECT_EQ(version, "1.2.10.0");
  ASSERT_TRUE(CUtils::GetFileVersionString(m_old, version));
  EXPECT_EQ(version, "1.2.9.5");
}

// A damaged file whose fixed part is 4 bytes long and ends at the last byte
// of the 260 read: no version, and nothing read past those bytes.
TEST_F(FileVersions, AFixedPartShorterThanItsRecordIsNoVersion) {
  // 6 header bytes and 244 key bytes make 250. The next line turns offsets 248 and 249 into the
  // wide NUL that ends the key, and the 6 bytes added after it bring the block to 256: 2 of
  // padding, then the 4 of the value.
  std::string block = std::string("\x00\x02\x04\x00\x00\x00", 6) + std::string(244, 'K');  // long key, no NUL yet
  block[248] = block[249] = '\0';
  block += std::string("\0\0\x01\x00\x02\x00", 6);  // aligned: the value at 252 to 256
  block.resize(512, '\0');
  lumora::test::WriteRootFile("drive_c/Windows/damaged.dll", lumora::test::VersionLibrary(block));
  std::string version = "unchanged";
  EXPECT_FALSE(CUtils::GetFileVersionString("C:\\Windows\\damaged.dll", version));
  EXPECT_EQ(version, "unchanged");
}

TEST_F(FileVersions, ComparesFieldsAsNumbers) {
  struct Case {
    std::string file1, file2;
    int result;
    const char* verdict;
  };
  const Case cases[] = {
      {m_new, m_old, 1, "File1 has a greater version than File2"},
      {m_old, m_new, -1, "File2 has a greater version than File1"},
      {m_old, m_old, 0, "the file versions are equal"},
      {m_new, m_none, 1, "File1 wins"},
      {m_none, m_old, -1, "File2 wins"},
      {m_none, m_none, 0, "both files lack file version information"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verdict);
    // Compared without a log first and then with one, as logging must not change the result.
    EXPECT_EQ(CUtils::CompareFileVersions(c.file1, c.file2), c.result);
    {
      CLogger log("_versions.log");
      EXPECT_EQ(CUtils::CompareFileVersions(c.file1, c.file2, &log, true), c.result);
    }
    EXPECT_NE(setup_test::TempFile("_versions.log").find(std::string(c.verdict) + "\r\n"), std::string::npos);
  }
  {
    CLogger log("_quiet.log");
    // With the last argument false the verdict stays out of the log, although a log is passed.
    CUtils::CompareFileVersions(m_new, m_old, &log, false);
  }
  EXPECT_EQ(setup_test::TempFile("_quiet.log").find("File1"), std::string::npos);
}

}  // namespace
