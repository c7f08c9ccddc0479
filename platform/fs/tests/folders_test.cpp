/*
 * Tests searches, file operations, folders, system paths and the drive table against a test root.
 * Files are set up or checked through host paths, while the calls under test use drive-letter
 * paths, often in another case, to show that lookup ignores case and the stored spelling is kept.
 * Failures are told apart by GetLastError: a missing last name differs from a missing folder above
 * it. Several tests are chains in which a step needs what earlier ones created or removed.
 * Settings that outlast a call, such as the current directory and added drives, are put back at
 * the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sysroot_fixture.h"
#include "win/errors.h"
#include "win/files.h"

namespace fs = std::filesystem;
using lumora::test::ReadHostFile;
using lumora::test::TestRoot;
using lumora::test::WriteRootFile;

namespace {

// The names a search finds, or its error code.
std::vector<std::string> Find(const char* pattern, DWORD* error) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA d;
  // The first match comes with the handle, so the loop below stores a name before it asks for the
  // next one.
  HANDLE h = FindFirstFileA(pattern, &d);
  *error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (h == INVALID_HANDLE_VALUE) return names;
  do names.emplace_back(d.cFileName);
  while (FindNextFileA(h, &d));
  // FindNextFileA returns false both at the end and on a failure; this code marks the true end. It
  // is read before FindClose, which could change it.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
  return names;
}

}  // namespace

TEST(FindFiles, PatternsAndFailureCodes) {
  WriteRootFile("drive_c/Windows/twain_32/KQQL/a.ds", "x");
  // Two bytes against one in a.ds, so the size checked further down can only belong to this file.
  WriteRootFile("drive_c/Windows/twain_32/KQQL/B.DS", "xy");
  WriteRootFile("drive_c/Windows/twain_32/KQQL/readme", "");
  // Makes Log as a subfolder. Its x.log must not turn up in the searches, which stay in one
  // folder.
  WriteRootFile("drive_c/Windows/twain_32/KQQL/Log/x.log", "");
  using V = std::vector<std::string>;
  struct Case {
    const char* pattern;
    // Compared as a list, so order counts: the dot entries first, then names sorted without regard
    // to case, which puts B.DS between a.ds and Log.
    V names;
    DWORD error;
  } cases[] = {
      {"C:\\Windows\\TWAIN_32\\kqql\\*.*", {".", "..", "a.ds", "B.DS", "Log", "readme"}, 0},
      {"C:\\Windows\\twain_32\\KQQL\\*.ds", {"a.ds", "B.DS"}, 0},
      {"C:\\Windows\\twain_32\\KQQL\\?.DS", {"a.ds", "B.DS"}, 0},
      {"C:\\Windows\\twain_32\\KQQL\\l*", {"Log"}, 0},
      {"C:\\Windows\\twain_32\\KQQL\\readme.*", {"readme"}, 0},
      {"C:\\Windows\\twain_32\\KQQL\\b.ds", {"B.DS"}, 0},
      {"C:\\Windows\\twain_32\\KQQL\\*.inf", {}, ERROR_FILE_NOT_FOUND},
      {"C:\\Windows\\twain_32\\KQQL\\Missing\\*.*", {}, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    DWORD error = 0;
    EXPECT_EQ(Find(c.pattern, &error), c.names) << c.pattern;
    // A folder without a match gives ERROR_FILE_NOT_FOUND; a missing folder gives
    // ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(error, c.error) << c.pattern;
  }
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA("C:\\Windows\\twain_32\\KQQL\\b.ds", &d);
  EXPECT_EQ(d.nFileSizeLow, 2u);
  EXPECT_EQ(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(h);
  // Without a wildcard or trailing backslash the search finds the folder itself, not what is in
  // it.
  h = FindFirstFileA("C:\\Windows\\twain_32\\KQQL\\log", &d);
  EXPECT_NE(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(h);
}

TEST(FileOperations, DeleteCopyMoveAndAttributes) {
  WriteRootFile("drive_c/Windows/Temp/src.txt", "data");
  const char* src = "C:\\Windows\\Temp\\SRC.TXT";
  const char* dst = "C:\\Windows\\Temp\\dst.txt";
  // The last argument forbids replacing the target: FALSE copies over an existing file, while TRUE
  // below fails because dst.txt is there by then.
  ASSERT_TRUE(CopyFileA(src, dst, FALSE));
  EXPECT_EQ(ReadHostFile(TestRoot() / "drive_c/Windows/Temp/dst.txt"), "data");
  EXPECT_FALSE(CopyFileA(src, dst, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_FALSE(CopyFileA("C:\\Windows\\Temp\\none", dst, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // A move does not replace an existing target, and it reports ERROR_ALREADY_EXISTS where the copy
  // reported ERROR_FILE_EXISTS.
  EXPECT_FALSE(MoveFileA(src, dst));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(MoveFileA("C:\\Windows\\Temp\\none", "C:\\Windows\\Temp\\other"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(MoveFileA(src, "C:\\Windows\\Temp\\Moved.txt"));
  // The target name already matches the source itself. A check for an existing target must let
  // this pass, and the new spelling must reach the host.
  ASSERT_TRUE(MoveFileA("C:\\Windows\\Temp\\moved.txt", "C:\\Windows\\Temp\\MOVED.txt"));  // case only
  EXPECT_TRUE(fs::exists(TestRoot() / "drive_c/Windows/Temp/MOVED.txt"));
  // The source left with the first move; only the last part of its path is missing now, unlike
  // C:\Nowhere below.
  EXPECT_EQ(GetFileAttributesA(src), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA("C:\\Nowhere\\x"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // Compared whole, so no other attribute bit may be set on the folder.
  EXPECT_EQ(GetFileAttributesA("C:\\Windows"), FILE_ATTRIBUTE_DIRECTORY);

  // Read-only protects against writes and deletion until cleared.
  ASSERT_TRUE(SetFileAttributesA(dst, FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA(dst) & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(CreateFileA(dst, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileA(dst));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // FILE_ATTRIBUTE_NORMAL stands for no special attributes, so setting it clears read-only and
  // lets the deletion below go through.
  ASSERT_TRUE(SetFileAttributesA(dst, FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA(dst) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_TRUE(DeleteFileA(dst));
  EXPECT_FALSE(DeleteFileA(dst));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // DeleteFileA refuses folders; they go through RemoveDirectoryA.
  EXPECT_FALSE(DeleteFileA("C:\\Windows"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// The steps run in order and lean on each other: Log from the first is what the second collides
// with, lies in Temp when the fourth tries to remove it, and is gone by the last.
TEST(Folders, CreateAndRemove) {
  struct Step {
    bool create;
    const char* path;
    bool ok;
    DWORD error;
  } steps[] = {
      {true, "C:\\Windows\\Temp\\Log", true, 0},
      {true, "C:\\Windows\\Temp\\log", false, ERROR_ALREADY_EXISTS},
      {true, "C:\\Windows\\Temp\\a\\b", false, ERROR_PATH_NOT_FOUND},
      {false, "C:\\Windows\\Temp", false, ERROR_DIR_NOT_EMPTY},
      {false, "C:\\Windows\\Temp\\LOG", true, 0},
      {false, "C:\\Windows\\Temp\\Log", false, ERROR_FILE_NOT_FOUND},
  };
  for (const auto& s : steps) {
    BOOL ok = s.create ? CreateDirectoryA(s.path, nullptr) : RemoveDirectoryA(s.path);
    EXPECT_EQ(ok != FALSE, s.ok) << s.path;
    // The last error is looked at only after a failure, as a success here promises nothing about
    // it.
    if (!s.ok) {
      EXPECT_EQ(GetLastError(), s.error) << s.path;
    }
  }
}

TEST(Folders, SystemFoldersTempNamesAndCurrentDirectory) {
  char buf[MAX_PATH];
  // When the path fits, the result is its length without the NUL, 16; with too small a buffer it
  // is 17, so a caller must compare it with the size passed in.
  EXPECT_EQ(GetTempPathA(MAX_PATH, buf), 16u);
  EXPECT_STREQ(buf, "C:\\Windows\\Temp\\");
  EXPECT_EQ(GetTempPathA(5, buf), 17u);  // the size needed, NUL included
  EXPECT_EQ(GetWindowsDirectoryA(buf, MAX_PATH), 10u);
  EXPECT_STREQ(buf, "C:\\Windows");
  EXPECT_EQ(GetSystemDirectoryA(buf, MAX_PATH), 19u);
  EXPECT_STREQ(buf, "C:\\Windows\\system32");
  lumora::SetWindowsDirectoryFails(true);
  EXPECT_EQ(GetWindowsDirectoryA(buf, MAX_PATH), 0u);
  // The forced failure stays on until switched off, so this has to follow before anything else
  // asks for the folder.
  lumora::SetWindowsDirectoryFails(false);

  char first[MAX_PATH], second[MAX_PATH];
  // Only the first three letters of the prefix are used, so "kqdXYZ" gives a name starting with
  // kqd. With number 0 the call picks a free number and creates the file, which keeps the second
  // name different.
  UINT a = GetTempFileNameA("C:\\Windows\\Temp", "kqdXYZ", 0, first);
  UINT b = GetTempFileNameA("C:\\Windows\\Temp\\", "kqd", 0, second);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_STRNE(first, second);
  // rfind from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(std::string(first).rfind("C:\\Windows\\Temp\\kqd", 0), 0u) << first;
  EXPECT_EQ(std::string(first).substr(std::string(first).size() - 4), ".tmp");
  EXPECT_NE(GetFileAttributesA(first), INVALID_FILE_ATTRIBUTES);  // created, empty
  // A nonzero number is used as it stands, written in hexadecimal, and returned.
  EXPECT_EQ(GetTempFileNameA("C:\\Windows\\Temp", "kqd", 0x1A2B, buf), 0x1A2Bu);
  EXPECT_STREQ(buf, "C:\\Windows\\Temp\\kqd1A2B.tmp");
  EXPECT_EQ(GetFileAttributesA(buf), INVALID_FILE_ATTRIBUTES);  // a given number creates nothing
  EXPECT_EQ(GetTempFileNameA("C:\\NoSuch", "kqd", 0, buf), 0u);

  // Kept because the calls below change the directory of the test process itself, which later
  // tests would inherit.
  const fs::path before = fs::current_path();
  ASSERT_TRUE(SetCurrentDirectoryA("c:\\WINDOWS\\temp"));
  // 15 characters, without a trailing backslash, and in the folders' stored spelling rather than
  // the one passed in.
  EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buf), 15u);
  EXPECT_STREQ(buf, "C:\\Windows\\Temp");
  // A bare name is resolved against the current directory, so the file has to appear in Temp.
  HANDLE h = CreateFileA("devcatalog.log", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(TestRoot() / "drive_c/Windows/Temp/devcatalog.log"));
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\Missing"));
  fs::current_path(before);
}

TEST(Drives, TableTypesAndVolumes) {
  fs::create_directories(TestRoot() / "cdrom");
  lumora::AddDrive('D', TestRoot() / "cdrom", DRIVE_CDROM, "LUMORA_5130");
  // The host folder for E is not created here, which stands for a drive with no disc: it is
  // listed, but asking for its volume gives ERROR_NOT_READY.
  lumora::AddDrive('E', TestRoot() / "empty-cd", DRIVE_CDROM, "");
  const DWORD drives = GetLogicalDrives();
  // Bit 0 is A, so C is bit 2, or 4. C and Z are expected although this test does not add them.
  for (char c : {'C', 'D', 'E', 'Z'}) EXPECT_NE(drives & (1u << (c - 'A')), 0u) << c;
  EXPECT_EQ(drives & (1u << ('F' - 'A')), 0u);
  EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_CDROM);
  EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_FIXED);
  EXPECT_EQ(GetDriveTypeA("F:\\"), DRIVE_NO_ROOT_DIR);

  char label[1024], fsName[32];
  DWORD serial = 0;
  ASSERT_TRUE(GetVolumeInformationA("D:\\", label, sizeof label, &serial, nullptr, nullptr, fsName, sizeof fsName));
  EXPECT_STREQ(label, "LUMORA_5130");
  EXPECT_STREQ(fsName, "CDFS");
  EXPECT_FALSE(GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
  // The label has 11 characters and needs 12 with its NUL, so a buffer of 4 must fail rather than
  // receive a cut label.
  EXPECT_FALSE(GetVolumeInformationA("D:\\", label, 4, nullptr, nullptr, nullptr, nullptr, 0));
  lumora::RemoveDrive('D');
  lumora::RemoveDrive('E');
  // A removed drive answers just like F, which was never added.
  EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_NO_ROOT_DIR);
}
