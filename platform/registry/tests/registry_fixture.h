// A registry fixture: each test starts from a fresh registry (the hive files
// of the test's system root removed, so HKLM is seeded again), 64-bit, with
// no access denials.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lumora/sysroot.h"
#include "sysroot_fixture.h"
#include "win/registry.h"

namespace lumora::test {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    for (const char* hive : {"HKLM.reg", "HKCU.reg"}) std::filesystem::remove(HivePath(hive), ec);
    ClearRegistryAccessDenials();
    SetProcessBitness(64);
  }
  void TearDown() override {
    for (HKEY key : open_) RegCloseKey(key);
    SetProcessBitness(64);
  }

  static std::filesystem::path HivePath(const char* file) { return TestRoot() / "registry" / file; }

  // Creates root\path with full access; the handle is closed after the test.
  HKEY Create(HKEY root, const char* path, REGSAM view = 0) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | view, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS)
        << path;
    open_.push_back(key);
    return key;
  }
  // Opens root\path; the result code, and the handle closed after the test.
  LONG Open(HKEY root, const char* path, REGSAM sam, HKEY* key) {
    LONG r = RegOpenKeyExA(root, path, 0, sam, key);
    if (r == ERROR_SUCCESS) open_.push_back(*key);
    return r;
  }
  static void SetString(HKEY key, const char* name, const std::string& text) {
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
  }
  static void SetDword(HKEY key, const char* name, DWORD v) {
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
  }
  // The string value, or "<error N>".
  static std::string GetString(HKEY key, const char* name) {
    char buf[1024];
    DWORD size = sizeof buf, type = 0;
    LONG r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    if (r != ERROR_SUCCESS) return "<error " + std::to_string(r) + ">";
    return std::string(buf, size && buf[size - 1] == '\0' ? size - 1 : size);
  }
  // Subkey names in enumeration order.
  static std::vector<std::string> Subkeys(HKEY key) {
    std::vector<std::string> names;
    char buf[256];
    for (DWORD i = 0; RegEnumKeyA(key, i, buf, sizeof buf) == ERROR_SUCCESS; ++i) names.emplace_back(buf);
    return names;
  }

  std::vector<HKEY> open_;
};

// A FILETIME as one number of 100-ns ticks.
inline ULONGLONG Ticks(const FILETIME& ft) { return static_cast<ULONGLONG>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime; }

}  // namespace lumora::test
