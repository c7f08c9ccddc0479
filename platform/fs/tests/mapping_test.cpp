/*
 * Tests file mappings and views: over a file, where writes through a view must reach the host
 * file, and as named memory shared between processes. A mapping is made from a handle first and
 * views are then taken from it; the failures on the way are told by GetLastError. Forked children
 * inherit the handles, repeat calls under other conditions and report by exit code, as their own
 * test failures would not reach the parent.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "sysroot_fixture.h"
#include "win/errors.h"
#include "win/files.h"
#include "win/memory.h"

using lumora::test::ReadHostFile;
using lumora::test::TestRoot;

namespace {

// Creates the file empty, or empties an old one, and shares nothing, so it must be closed before
// the path can be opened again.
HANDLE NewTempFile(const char* name) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

TEST(FileMapping, SizeGrowsTheFileAndViewsWriteThrough) {
  HANDLE file = NewTempFile("C:\\Windows\\Temp\\kqd1.tmp");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The size comes as an upper and a lower half, here 0 and 100000. The new file is empty, so the
  // mapping has to extend it.
  HANDLE map = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 100000, nullptr);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(GetFileSize(file, nullptr), 100000u);
  // Offset 0 and length 0 map the whole object.
  auto* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  // Fills bytes 99990 to 99992, near the end of the grown file, to show that the far pages are
  // backed too.
  std::memcpy(view + 99990, "end", 3);
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  // An offset has to be a multiple of the allocation granularity, and 100 is not.
  EXPECT_EQ(MapViewOfFile(map, FILE_MAP_WRITE, 0, 100, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT);
  CloseHandle(map);
  CloseHandle(file);
  EXPECT_EQ(ReadHostFile(TestRoot() / "drive_c/Windows/Temp/kqd1.tmp").substr(99990, 3), "end");

  // A read-only handle cannot back a writable mapping; an empty file no mapping of its own size.
  HANDLE ro = CreateFileA("C:\\Windows\\Temp\\kqd1.tmp", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                          nullptr);
  EXPECT_EQ(CreateFileMappingA(ro, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(ro);
  HANDLE empty = NewTempFile("C:\\Windows\\Temp\\empty.tmp");
  // Two zero halves ask for the file's present size, which is 0 here, and a mapping of no bytes
  // cannot exist.
  EXPECT_EQ(CreateFileMappingA(empty, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  CloseHandle(empty);
}

TEST(FileMapping, LackOfMemoryIsErrorNotEnoughMemory) {
  HANDLE file = NewTempFile("C:\\Windows\\Temp\\kqd2.tmp");
  HANDLE map = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 1 << 20, nullptr);
  ASSERT_NE(map, nullptr);
  // Arms one failure, which the next MapViewOfFile uses up.
  lumora::FailNextAllocations(1);
  EXPECT_EQ(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);

#if !defined(__SANITIZE_ADDRESS__)
  // A real mmap refused for lack of address space tells the same.
  pid_t child = fork();
  if (child == 0) {
    // The limit is lowered in the child alone, so the parent keeps its address space. A soft limit
    // of 0 leaves existing memory in place but refuses new mappings.
    struct rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = 0;
    setrlimit(RLIMIT_AS, &limit);
    void* view = MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0);
    _exit(view == nullptr && GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal has no exit code, so WIFEXITED is asked first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
  CloseHandle(map);
  CloseHandle(file);
}

TEST(FileMapping, NamedSharedMemoryIsSeenByAnotherProcess) {
  const char* name = "Global\\LumoraPanelState";
  // Opening never creates the object, so the name must be unknown at this point.
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // INVALID_HANDLE_VALUE in place of a file asks for memory with no file behind it, found by its
  // name.
  HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  auto* mine = static_cast<char*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine[0], 0);
  std::strcpy(mine, "from parent");

  pid_t child = fork();
  if (child == 0) {
    HANDLE again = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name);
    // Creating under a taken name succeeds and returns the existing object; only the last error
    // tells, so it is read before another call can replace it.
    bool existed = again && GetLastError() == ERROR_ALREADY_EXISTS;
    HANDLE opened = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    auto* view = static_cast<char*>(MapViewOfFile(opened, FILE_MAP_WRITE, 0, 0, 0));
    bool saw = view && std::strcmp(view, "from parent") == 0;
    // Written after the comparison, since it overwrites the text being compared.
    if (view) std::strcpy(view, "from child");
    _exit(existed && saw ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Read through the view taken before the fork, so the child's text arrives only if both
  // processes map the same memory.
  EXPECT_STREQ(mine, "from child");
  UnmapViewOfFile(mine);
  CloseHandle(map);

  // Once every handle is gone the name is free, and a new object starts zeroed.
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name), nullptr);
  map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  auto* fresh = static_cast<char*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh[0], 0);
  // Access is bound to the handle: the object is writable, but this handle was opened for reading,
  // so a writable view is denied.
  HANDLE reader = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
  EXPECT_EQ(MapViewOfFile(reader, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(reader);
  UnmapViewOfFile(fresh);
  CloseHandle(map);
}
