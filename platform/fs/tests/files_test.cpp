/*
 * Exercises file handles against a test root: opening, sharing, reading and writing, positions,
 * overlapped transfers and closing. A call's outcome is checked through its return value and
 * GetLastError, and in places through the file's bytes on the host. Sharing is tried both within
 * the process and from a forked child, which reports through its exit code. Handles are closed
 * before a path is opened anew unless a conflict is wanted, since many opens here share nothing.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "lumora/handles.h"
#include "sysroot_fixture.h"
#include "win/errors.h"
#include "win/files.h"
#include "win/kernel.h"

using lumora::test::ReadHostFile;
using lumora::test::TestRoot;
using lumora::test::WriteRootFile;

namespace {

// Shortens the calls that need no security attributes, special flags or template. The last three
// parameters have the same type, so swapping share and disposition would still compile.
HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

constexpr DWORD kRW = GENERIC_READ | GENERIC_WRITE;

}  // namespace

// The rows run in order on one tree: Existing.dat keeps "old" through the refused opens until
// CREATE_ALWAYS empties it, so moving that row up would break the ones after it.
TEST(CreateFile, DispositionsAndTheirLastErrors) {
  WriteRootFile("drive_c/Windows/Temp/Existing.dat", "old");
  struct Case {
    const char* path;
    DWORD disposition;
    DWORD access;
    bool opens;
    DWORD error;
    // Null skips the check, while an empty string demands that the file be empty.
    const char* contentAfter;  // of Existing.dat, or null
  } cases[] = {
      {"C:\\Windows\\Temp\\existing.DAT", OPEN_EXISTING, GENERIC_READ, true, 0, "old"},
      {"C:\\Windows\\Temp\\existing.dat", OPEN_ALWAYS, GENERIC_READ, true, ERROR_ALREADY_EXISTS, "old"},
      {"C:\\Windows\\Temp\\existing.dat", CREATE_NEW, kRW, false, ERROR_FILE_EXISTS, "old"},
      {"C:\\Windows\\Temp\\existing.dat", TRUNCATE_EXISTING, GENERIC_READ, false, ERROR_INVALID_PARAMETER, "old"},
      {"C:\\Windows\\Temp\\existing.dat", CREATE_ALWAYS, kRW, true, ERROR_ALREADY_EXISTS, ""},
      {"C:\\Windows\\Temp\\missing.dat", OPEN_EXISTING, GENERIC_READ, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"C:\\Windows\\NoFolder\\x.dat", OPEN_EXISTING, GENERIC_READ, false, ERROR_PATH_NOT_FOUND, nullptr},
      {"C:\\Windows\\NoFolder\\x.dat", CREATE_ALWAYS, kRW, false, ERROR_PATH_NOT_FOUND, nullptr},
      {"C:\\Windows\\Temp\\new.dat", TRUNCATE_EXISTING, kRW, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"C:\\Windows\\Temp\\New.dat", CREATE_NEW, kRW, true, 0, nullptr},
      {"C:\\Windows\\Temp\\Fresh.dat", OPEN_ALWAYS, kRW, true, 0, nullptr},
      {"C:\\Windows\\Temp", OPEN_EXISTING, GENERIC_READ, false, ERROR_ACCESS_DENIED, nullptr},
      {"C:\\Windows\\Temp\\a?b", CREATE_ALWAYS, kRW, false, ERROR_INVALID_NAME, nullptr},
      {"Q:\\x.dat", CREATE_ALWAYS, kRW, false, ERROR_PATH_NOT_FOUND, nullptr},
  };
  for (const auto& c : cases) {
    // A value that no row expects. Rows with error 0 thus prove that a successful open resets the
    // last error rather than leaving it alone.
    SetLastError(12345);
    HANDLE h = Open(c.path, c.access, 0, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.path << " " << c.disposition;
    // Checked for successes too: OPEN_ALWAYS and CREATE_ALWAYS open an existing file and still
    // report ERROR_ALREADY_EXISTS.
    EXPECT_EQ(GetLastError(), c.error) << c.path << " " << c.disposition;
    if (h != INVALID_HANDLE_VALUE) {
      // The handle shares nothing, so left open it would make the next row on the same file fail
      // with a sharing violation.
      EXPECT_TRUE(CloseHandle(h));
    }
    if (c.contentAfter) {
      EXPECT_EQ(ReadHostFile(TestRoot() / "drive_c/Windows/Temp/Existing.dat"), c.contentAfter) << c.disposition;
    }
  }
  EXPECT_TRUE(std::filesystem::exists(TestRoot() / "drive_c/Windows/Temp/New.dat"));  // case kept
}

// An open passes only if each side's access is allowed by the other's share mode. In the fourth
// row the first handle writes and shares reading, the second reads and shares both, so the two
// agree.
TEST(CreateFile, SharingIsCheckedBetweenHandlesAndProcesses) {
  const char* path = "C:\\Windows\\Temp\\shared.log";
  struct Case {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
  } cases[] = {
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},  // first denies writing
      {kRW, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},            // second denies the first's write
      {kRW, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {kRW, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {0, 0, GENERIC_READ, FILE_SHARE_READ, false},  // share 0 denies even without access of its own
  };
  for (const auto& c : cases) {
    // OPEN_ALWAYS creates the file in the first row and finds it in the later ones.
    HANDLE first = Open(path, c.firstAccess, c.firstShare, OPEN_ALWAYS);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = Open(path, c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens) << c.firstAccess << "/" << c.firstShare;
    if (second == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    } else {
      // Closed before the fork, so that the child's open meets the first handle alone.
      CloseHandle(second);
    }

    // The same open from another process meets the same answer.
    pid_t child = fork();
    if (child == 0) {
      HANDLE h = Open(path, c.secondAccess, c.secondShare, OPEN_EXISTING);
      // Exit code 1 means opened, 0 refused for sharing, 2 refused for another reason, which
      // matches neither expected value. _exit ends the child without running the rest of the tests
      // or the parent's exit handlers.
      _exit(h != INVALID_HANDLE_VALUE ? 1 : GetLastError() == ERROR_SHARING_VIOLATION ? 0 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), c.secondOpens ? 1 : 0);
    CloseHandle(first);
  }
  // Truncation never happens through a sharing conflict.
  HANDLE writer = Open(path, kRW, FILE_SHARE_READ, CREATE_ALWAYS);
  DWORD n = 0;
  WriteFile(writer, "keep", 4, &n, nullptr);
  // CREATE_ALWAYS would empty the file, so the conflict has to be found before anything is cut;
  // the writer must still see its 4 bytes.
  EXPECT_EQ(Open(path, kRW, FILE_SHARE_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(writer, nullptr), 4u);
  // The writer does not share deletion, so the file can go only after its handle is closed.
  EXPECT_FALSE(DeleteFileA(path));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(writer);
  EXPECT_TRUE(DeleteFileA(path));
}

TEST(ReadWriteFile, PointerSizeTruncationAndShortReads) {
  HANDLE h = Open("C:\\Windows\\Temp\\data.bin", kRW, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  // Moving by 0 from the current place is the way to ask for the position.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);
  // 10 - 4 = 6, leaving "6789" for a read that asks for 16 bytes.
  EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // a short read at the end succeeds
  EXPECT_EQ(std::string(buf, n), "6789");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  // At the end of the file a plain read succeeds with no bytes, which is how a caller knows to
  // stop.
  EXPECT_EQ(n, 0u);

  // 10 - 11 would be position -1.
  EXPECT_EQ(SetFilePointer(h, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // Passed in as the upper 32 bits of the distance and overwritten with the upper half of the new
  // position. The file ends far before that, yet the move is allowed.
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);  // 4 GB + 5 with the high part
  EXPECT_EQ(high, 1);
  LARGE_INTEGER to{}, now{};
  to.QuadPart = 3;
  ASSERT_TRUE(SetFilePointerEx(h, to, &now, FILE_BEGIN));
  EXPECT_EQ(now.QuadPart, 3);
  // Cuts the file at the pointer, so of ten bytes "012" remain.
  ASSERT_TRUE(SetEndOfFile(h));
  // Starts nonzero to show that the call writes the upper half even when it is 0.
  DWORD sizeHigh = 7;
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 3u);
  EXPECT_EQ(sizeHigh, 0u);
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 3);
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(ReadHostFile(TestRoot() / "drive_c/Windows/Temp/data.bin"), "012");

  HANDLE ro = Open("C:\\Windows\\Temp\\data.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(WriteFile(ro, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetEndOfFile(ro));
  CloseHandle(ro);
}

TEST(ReadWriteFile, OverlappedOffsetsCompleteAndSignal) {
  HANDLE h = CreateFileA("C:\\Windows\\Temp\\ov.bin", kRW, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Manual reset, not signalled at first: the event stays set after a wait, hence the ResetEvent
  // before each new transfer, without which a later wait would prove nothing.
  HANDLE hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED ov{};
  ov.hEvent = hEvent;
  // The place comes from the structure, not from the file pointer. Writing 4 bytes at offset 4
  // makes a file of 8 with a gap of zeros in front.
  ov.Offset = 4;
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "abcd", 4, &n, &ov));
  EXPECT_EQ(ov.InternalHigh, 4u);
  EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_OBJECT_0);
  ResetEvent(hEvent);
  DWORD done = 0;
  // Asks for the result after the event was reset; the transfer is already complete, so waiting
  // must not block.
  EXPECT_TRUE(GetOverlappedResult(h, &ov, &done, TRUE));
  EXPECT_EQ(done, 4u);

  char buf[8] = {};
  // Clears the results of the write, and the event with them, so hEvent has to be set again.
  ov = OVERLAPPED{};
  ov.hEvent = hEvent;
  ov.Offset = 2;
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, &ov));
  // From offset 2 only 6 of the 8 bytes asked for exist: two zeros of the gap, then "abcd". The
  // length is given because the text starts with NULs.
  EXPECT_EQ(std::string(buf, n), std::string("\0\0abcd", 6));
  EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_OBJECT_0);
  ResetEvent(hEvent);
  ov.Offset = 100;
  // Past the end an overlapped read fails with ERROR_HANDLE_EOF, whereas a plain one succeeds with
  // 0 bytes.
  EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &n, &ov));
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
  EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_OBJECT_0);  // a failed read completes too
  CloseHandle(hEvent);
  CloseHandle(h);
}

TEST(CloseHandle, ClosesOnceAndRejectsUnknownHandles) {
  HANDLE h = Open("C:\\Windows\\Temp\\c.bin", kRW, 0, CREATE_ALWAYS);
  EXPECT_TRUE(CloseHandle(h));
  // The list starts with the handle just closed: closing it again must be refused like a value
  // that was never a handle.
  for (HANDLE bad : {h, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  DWORD n;
  EXPECT_FALSE(ReadFile(h, &n, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(CreateFile, WideNamesAndDevicePaths) {
  HANDLE h = CreateFileW(u"C:\\Windows\\Temp\\caf\u00E9.txt", kRW, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // Byte C9 is the capital of the e with acute accent in the Western code page, so the wide and
  // the narrow name meet, and case is ignored beyond ASCII too.
  EXPECT_NE(GetFileAttributesA("C:\\Windows\\Temp\\CAF\xC9.TXT"), INVALID_FILE_ATTRIBUTES);
  // This character has no counterpart in that code page, and the name is refused rather than
  // created with a substitute.
  EXPECT_EQ(CreateFileW(u"C:\\Windows\\Temp\\\u4E2D.txt", kRW, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_EQ(Open("\\\\.\\nosuchdevice", kRW, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  // An unknown device counts as a missing file, not a missing path.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}
