// Value types, stored sizes, the A/W conversions and buffer sizes.
#include <cstring>

#include "registry_fixture.h"

namespace lumora::test {
namespace {

using Bytes = std::vector<BYTE>;

// Passing a pointer with a length, as in {"abc\0", 4}, keeps embedded NULs. A bare literal ends at
// its first NUL and gives none.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }
// Spells out UTF-16 as little-endian bytes, the stored form: U+20AC becomes AC 20.
Bytes W(std::u16string_view s) {
  Bytes out;
  for (char16_t u : s) {
    out.push_back(static_cast<BYTE>(u & 0xFF));
    out.push_back(static_cast<BYTE>(u >> 8));
  }
  return out;
}

// Reads a value through the A or W call and returns exactly the bytes reported, or none on
// failure; the code goes to result. The name is widened char by char, which is right for ASCII
// names only.
Bytes Query(HKEY key, const char* name, bool wide, DWORD* type, LONG* result) {
  BYTE buf[512];
  DWORD size = sizeof buf;
  std::u16string wname(name, name + std::strlen(name));
  *result = wide ? RegQueryValueExW(key, wname.c_str(), nullptr, type, buf, &size)
                 : RegQueryValueExA(key, name, nullptr, type, buf, &size);
  return Bytes(buf, buf + (*result == ERROR_SUCCESS ? size : 0));
}

using RegistryValues = RegistryTest;

// Each case is set through one of the two calls and read back through both. Strings are stored as
// UTF-16, so the A side converts in both directions, while REG_DWORD and REG_BINARY data pass
// through unchanged. A string set without its NUL comes back without one. In the 1252 case the
// byte 80 is stored as U+20AC and returns as 80.
TEST_F(RegistryValues, StoresEachTypeAsWindowsDoesAndConvertsStringsForAnsiCallers) {
  struct Case {
    const char* label;
    DWORD type;
    bool setWide;
    Bytes set;
    Bytes ansi;  // what RegQueryValueExA gives
    Bytes wide;  // what RegQueryValueExW gives (as stored)
  } cases[] = {
      {"sz with NUL", REG_SZ, false, B({"abc\0", 4}), B({"abc\0", 4}), W({u"abc\0", 4})},
      {"sz without NUL", REG_SZ, false, B("abc"), B("abc"), W(u"abc")},
      {"wide sz", REG_SZ, true, W({u"ab\0", 3}), B({"ab\0", 3}), W({u"ab\0", 3})},
      {"1252 letters", REG_SZ, false, B({"\xE9\x80\0", 3}), B({"\xE9\x80\0", 3}), W({u"\u00E9\u20AC\0", 3})},
      {"multi sz", REG_MULTI_SZ, false, B({"a\0bc\0\0", 6}), B({"a\0bc\0\0", 6}), W({u"a\0bc\0\0", 6})},
      {"expand sz, never expanded", REG_EXPAND_SZ, false, B({"%TEMP%\\x\0", 9}), B({"%TEMP%\\x\0", 9}),
       W({u"%TEMP%\\x\0", 9})},
      {"dword", REG_DWORD, false, Bytes{0x78, 0x56, 0x34, 0x12}, Bytes{0x78, 0x56, 0x34, 0x12},
       Bytes{0x78, 0x56, 0x34, 0x12}},
      {"odd binary", REG_BINARY, false, Bytes{1, 2, 3, 4, 5}, Bytes{1, 2, 3, 4, 5}, Bytes{1, 2, 3, 4, 5}},
      {"empty binary", REG_BINARY, false, Bytes{}, Bytes{}, Bytes{}},
      {"wide bytes of a binary stay bytes", REG_BINARY, true, Bytes{0xE9, 0}, Bytes{0xE9, 0}, Bytes{0xE9, 0}},
  };
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Values");
  // The cases all write the same value "v", so each write also has to replace the type and size
  // left by the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The size is in bytes for the W call too: wide "ab" with its NUL is 6, not 3.
    LONG r = c.setWide ? RegSetValueExW(key, u"v", 0, c.type, c.set.data(), static_cast<DWORD>(c.set.size()))
                       : RegSetValueExA(key, "v", 0, c.type, c.set.data(), static_cast<DWORD>(c.set.size()));
    ASSERT_EQ(r, ERROR_SUCCESS);
    for (bool wide : {false, true}) {
      DWORD type = 0;
      EXPECT_EQ(Query(key, "v", wide, &type, &r), wide ? c.wide : c.ansi) << (wide ? "W" : "A");
      EXPECT_EQ(r, ERROR_SUCCESS);
      EXPECT_EQ(type, c.type);
    }
    // A null buffer asks for the size; one byte short gives ERROR_MORE_DATA with the size and no data.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // The size is that of the converted text: "abc" with its NUL is stored as 8 bytes, but the A
    // call reports 4.
    EXPECT_EQ(size, c.ansi.size());
    // Empty data has no buffer one byte too short, and size() - 1 would wrap round to a huge
    // number.
    if (c.ansi.empty()) continue;
    Bytes small(c.ansi.size() - 1, 0xCC);
    size = static_cast<DWORD>(small.size());
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, small.data(), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, c.ansi.size());
  }
}

TEST_F(RegistryValues, DefaultValueMissingValuesAndBadArguments) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Defaults");
  // A null name and an empty one both mean the key's default value, so what is set through one is
  // read through the other.
  SetString(key, nullptr, "unnamed");
  EXPECT_EQ(GetString(key, ""), "unnamed");
  EXPECT_EQ(GetString(key, nullptr), "unnamed");
  // Error 2 is ERROR_FILE_NOT_FOUND; the fixture's GetString gives a failure as text.
  EXPECT_EQ(GetString(key, "Missing"), "<error 2>");
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);  // existence test
  EXPECT_EQ(type, REG_SZ);
  BYTE buf[4];
  // A buffer without a size is refused, since the call couldn't know how much fits. Leaving out
  // both, as above, is allowed.
  EXPECT_EQ(RegQueryValueExA(key, "", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
  // Null data is an error here because the size says 4 bytes should be read from it.
  EXPECT_EQ(RegSetValueExA(key, "x", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
  EXPECT_EQ(RegDeleteValueA(key, "Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(key, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(GetString(key, ""), "<error 2>");
  EXPECT_EQ(RegQueryValueExA(reinterpret_cast<HKEY>(0x42), "", nullptr, nullptr, nullptr, nullptr),
            ERROR_INVALID_HANDLE);
}

TEST_F(RegistryValues, NamesIgnoreCaseKeepTheirFirstCaseAndEnumerateSorted) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Names");
  // The names go in unsorted, so the order checked below must come from the registry. '_' is 5F,
  // above 'Z' (5A) but below 'a' (61): comparing in lower case would put "_under" first instead of
  // last.
  SetString(key, "zeta", "1");
  SetString(key, "Alpha", "2");
  SetString(key, "_under", "3");
  SetDword(key, "beta", 7);
  SetString(key, "ALPHA", "4");  // the same value: data replaced, name kept
  EXPECT_EQ(GetString(key, "alpha"), "4");

  std::vector<std::string> names;
  char name[64];
  for (DWORD i = 0;; ++i) {
    // Set again on each pass, because the call replaces the buffer size with the length of the
    // name, which doesn't count the NUL.
    DWORD cch = sizeof name;
    LONG r = RegEnumValueA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    EXPECT_EQ(cch, std::strlen(name));
    names.emplace_back(name);
  }
  // Upper-case order, as Windows compares: '_' comes after the letters.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "zeta", "_under"}));

  DWORD cch = 5;  // "Alpha" needs 6 with its NUL
  EXPECT_EQ(RegEnumValueA(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  cch = sizeof name;
  BYTE data[1];
  DWORD size = sizeof data, type = 0;
  // Index 1 is "beta", a DWORD of 4 bytes, and the buffer holds 1. The call fails but still
  // reports the type and the size needed.
  EXPECT_EQ(RegEnumValueA(key, 1, name, &cch, nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(type, REG_DWORD);
}

TEST_F(RegistryValues, QueryInfoGivesCountsAndLongestLengths) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Info");
  Create(key, "Sub");
  Create(key, "LongerSub");
  SetString(key, "Name", "abcdef");  // 7 characters stored as 14 bytes
  SetDword(key, "LongestName", 1);
  DWORD subkeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  FILETIME ft{};
  // Name lengths are in characters without the NUL: 9 for "LongerSub", 11 for "LongestName". The
  // data length is in stored bytes, so the string's (6 + 1) * 2 = 14 beats the DWORD's 4, even
  // though this is the A call.
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &maxSub, nullptr, &values, &maxName, &maxData,
                             nullptr, &ft),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 2u);
  EXPECT_EQ(maxSub, 9u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 11u);
  EXPECT_EQ(maxData, 14u);
  // A FILETIME counts 100 ns steps from 1601, so for a present-day time the high half can't be
  // zero.
  EXPECT_NE(ft.dwHighDateTime, 0u);
}

}  // namespace
}  // namespace lumora::test
