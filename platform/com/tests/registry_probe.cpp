/*
 * Small registry helpers for tests, which go through the ANSI registry calls and close each key
 * they read. ReadRaw fetches a value's type and bytes, and ReadString and ReadDword accept only
 * the type they are named for. A missing key, a missing value and a value of another type all come
 * back as nullopt, so a caller can't tell them apart.
 */
#include "registry_probe.h"

#include <gtest/gtest.h>

#include <cstring>

namespace comtest {
namespace {

std::optional<std::string> ReadRaw(HKEY root, const std::string& path, const std::string& name, DWORD* type) {
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  // The buffer holds 1024 bytes; a longer value makes the query fail and is reported as nullopt.
  std::string data(1024, '\0');
  DWORD size = static_cast<DWORD>(data.size());
  LSTATUS rc = RegQueryValueExA(key, name.c_str(), nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  data.resize(size);
  return data;
}

}  // namespace

bool KeyExists(HKEY root, const std::string& path) {
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::optional<std::string> ReadString(HKEY root, const std::string& path, const std::string& name) {
  DWORD type = 0;
  auto data = ReadRaw(root, path, name, &type);
  if (!data || type != REG_SZ) return std::nullopt;
  // Takes off one trailing NUL only, so any further NULs in the stored data stay visible to the
  // test.
  if (!data->empty() && data->back() == '\0') data->pop_back();
  return data;
}

std::optional<DWORD> ReadDword(HKEY root, const std::string& path, const std::string& name) {
  DWORD type = 0;
  auto data = ReadRaw(root, path, name, &type);
  if (!data || type != REG_DWORD || data->size() != 4) return std::nullopt;
  DWORD v;
  std::memcpy(&v, data->data(), 4);
  return v;
}

void WriteString(HKEY root, const std::string& path, const std::string& name, const std::string& value) {
  HKEY key;
  // ASSERT_EQ needs a function that returns void, and a failure leaves only this helper: the
  // calling test is marked as failed but runs on.
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace comtest
