// File versions read from module files by Windows path, without running them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "lumora/sysroot.h"
#include "sysroot_fixture.h"
#include "test_files.h"
#include "version_library.h"
#include "windows.h"

namespace lumora::test {
namespace {

constexpr const char* kLibrary = "C:\\Windows\\system32\\modtest.dll";

std::string VersionText(const VS_FIXEDFILEINFO& f) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", HIWORD(f.dwFileVersionMS), LOWORD(f.dwFileVersionMS),
                HIWORD(f.dwFileVersionLS), LOWORD(f.dwFileVersionLS));
  return text;
}

// The whole version information of a file, read as callers read it.
std::vector<BYTE> VersionInfo(const char* file) {
  DWORD handle = 7;
  DWORD size = GetFileVersionInfoSizeA(file, &handle);
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> info(size);
  if (size && !GetFileVersionInfoA(file, 0, size, info.data())) info.clear();
  return info;
}

const VS_FIXEDFILEINFO* FixedInfo(const void* info) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(info, "\\", reinterpret_cast<LPVOID*>(&fixed), &length)) return nullptr;
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  return fixed;
}

class VersionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InstallModule(kLibrary, MODTEST_BINARY));
    TakeDllMainLog();
  }
};

TEST_F(VersionTest, FixedInfoAndBinaryValuesOfAnInstalledLibrary) {
  std::vector<BYTE> info = VersionInfo(kLibrary);
  ASSERT_GT(info.size(), 260u);  // so the short read below is really short
  const VS_FIXEDFILEINFO* fixed = FixedInfo(info.data());
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(VersionText(*fixed), "5.1.30.2");
  EXPECT_EQ(fixed->dwFileType, 2u);

  WORD* translation = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation), &length));
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 1252);

  LPVOID value = nullptr;
  for (const char* missing : {"\\NoSuchBlock", "\\VarFileInfo\\Nothing", "\\StringFileInfo\\040904E4\\CompanyName"}) {
    EXPECT_FALSE(VerQueryValueA(info.data(), missing, &value, &length)) << missing;
  }
  EXPECT_EQ(TakeDllMainLog(), "");  // read as data: its DllMain never ran
}

TEST_F(VersionTest, ShortBufferStillGivesTheFixedPartOnly) {
  // As callers read it: 260 bytes are enough for the fixed part. The heap
  // block is exactly that size, so a query reading past it is caught.
  auto info = std::make_unique<BYTE[]>(260);
  ASSERT_TRUE(GetFileVersionInfoA(kLibrary, 0, 260, info.get()));
  const VS_FIXEDFILEINFO* fixed = FixedInfo(info.get());
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(VersionText(*fixed), "5.1.30.2");
  LPVOID value = nullptr;
  UINT length = 0;
  EXPECT_FALSE(VerQueryValueA(info.get(), "\\VarFileInfo\\Translation", &value, &length));
}

TEST_F(VersionTest, FilesWithoutVersionInformation) {
  WriteResourceLibrary("C:\\Windows\\texts.dll", "STRINGTABLE BEGIN 1 \"x\" END");
  WriteRootFile("drive_c/Windows/readme.txt", "text");
  ASSERT_TRUE(InstallModule("C:\\Windows\\plain.dll", PLAIN_BINARY));  // a module with no resources at all
  struct Case {
    const char* file;
    DWORD error;
  } cases[] = {
      {"C:\\Windows\\texts.dll", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"C:\\Windows\\plain.dll", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"C:\\Windows\\readme.txt", ERROR_BAD_FORMAT},
      {"C:\\Windows\\missing.dll", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    DWORD handle = 0;
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeA(c.file, &handle), 0u) << c.file;
    EXPECT_EQ(GetLastError(), c.error) << c.file;
  }
}

// Damaged version blocks whose lengths claim more than the file holds: no
// query reads past the bytes GetFileVersionInfoA copied, and none answers
// with a value outside them.
TEST_F(VersionTest, LengthsThatClaimMoreThanTheBlockHolds) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string block;
  } cases[] = {
      {"root of 0x1000 bytes in 8", "\x00\x10\x00\x00\x00\x00\x00\x00"s},
      {"root of 0x1000 bytes with a fixed part past its end", "\x00\x10\x34\x00\x00\x00\x00\x00"s},
      {"root value longer than the root", "\x10\x00\x00\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"s},
      {"child longer than the root",
       "\x18\x00\x00\x00\x00\x00\x00\x00"s "\x00\x10\x00\x00\x00\x00V\x00\x00\x00\x00\x00\x00\x00\x00\x00"s},
  };
  for (const auto& c : cases) {
    WriteRootFile("drive_c/Windows/damaged.dll", VersionLibrary(c.block));
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA("C:\\Windows\\damaged.dll", &handle);
    ASSERT_EQ(size, c.block.size()) << c.what;
    auto info = std::make_unique<BYTE[]>(size);  // exactly the block, so an over-read is caught
    ASSERT_TRUE(GetFileVersionInfoA("C:\\Windows\\damaged.dll", 0, size, info.get())) << c.what;
    for (const char* query : {"\\", "\\VarFileInfo\\Translation", "\\V"}) {
      LPVOID value = nullptr;
      UINT length = 0;
      if (!VerQueryValueA(info.get(), query, &value, &length)) continue;
      const BYTE* p = static_cast<const BYTE*>(value);
      EXPECT_TRUE(p >= info.get() && p + length <= info.get() + size) << c.what << ": " << query << " " << length;
    }
  }
}

TEST_F(VersionTest, ProgramFileIsReadByItsWindowsPath) {
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, path, MAX_PATH), 0u);
  std::vector<BYTE> info = VersionInfo(path);
  ASSERT_FALSE(info.empty());
  const VS_FIXEDFILEINFO* fixed = FixedInfo(info.data());
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(VersionText(*fixed), "1.2.3.4");
}

}  // namespace
}  // namespace lumora::test
