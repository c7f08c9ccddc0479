/*
 * Runs GetParams against registry keys that the tests create themselves, and then checks its
 * stepping of a number at the end of a text. SetValue stores raw bytes under kKey in the 32-bit
 * view, and GetParams objects built on the same path read them back. A result of 0 means success;
 * failed reads are also expected to leave the caller's text alone. The tests that switch the
 * process bitness or deny registry access undo this before they end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "GetParams.h"
#include "lumora/sysroot.h"
#include "windows.h"

namespace {

constexpr char kKey[] = "Software\\Orvane\\Vistrel\\Test";

// Creates the key when it is not there yet, so a test can call this first. The data is stored byte
// for byte, so the caller must include the NUL of a REG_SZ text, as in std::string("x\0", 2). A
// null name sets the key's default value. A failed ASSERT_EQ leaves only this helper, not the test
// that called it.
void SetValue(const char* name, DWORD type, const std::string& data) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(GetParams, TextReadTakesAtMost260BytesWithTheNul) {
  // 259 characters and their NUL make 260 bytes, which still fits; one more character makes 261
  // and the read returns 1.
  SetValue("Fits", REG_SZ, std::string(259, 'f') + '\0');
  SetValue("TooLong", REG_SZ, std::string(260, 't') + '\0');
  const GetParams params(kKey);
  std::string text = "before";
  EXPECT_EQ(params.RetrieveData("Fits", text), 0);
  EXPECT_EQ(text, std::string(259, 'f'));
  // Set again so that the last check shows that neither of the two failing reads touched the text.
  text = "before";
  EXPECT_EQ(params.RetrieveData("TooLong", text), 1);
  EXPECT_EQ(params.RetrieveData("Missing", text), 1);
  EXPECT_EQ(text, "before");
}

TEST(GetParams, BinaryDataGetsItsNulInsideTheBuffer) {
  struct Case {
    size_t dataSize;
    DWORD bufferSize;
    int nulAt;  // -1: none written
  };
  // nulAt is the smaller of dataSize and bufferSize - 1. For 32 bytes in a buffer of 32 that is
  // 31, so the NUL replaces the last data byte. The case of 300 in 400 shows that the 260-byte
  // limit of text reads does not apply to a buffer of the caller's own.
  constexpr Case kCases[] = {
      {200, 260, 200},  // after the data
      {260, 260, 259},  // over the last byte of a full 260-byte read
      {32, 32, 31},     // a smaller buffer keeps its NUL inside it
      {300, 400, 300},
  };
  const GetParams params(kKey);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dataSize);
    SetValue("Blob", REG_BINARY, std::string(c.dataSize, 'b'));
    std::string buffer(c.bufferSize + 1, 'x');  // one guard byte past the buffer
    ASSERT_EQ(params.RetrieveData("Blob", buffer.data(), c.bufferSize), 0);
    EXPECT_EQ(buffer[c.nulAt], '\0');
    EXPECT_EQ(buffer[c.bufferSize], 'x');
    EXPECT_EQ(std::string(buffer.data(), c.nulAt), std::string(c.nulAt, 'b'));
  }
  SetValue("Text", REG_SZ, std::string("ab\0", 3));
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  ASSERT_EQ(params.RetrieveData("Text", buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer, 4), std::string("ab\0x", 4));  // as stored, nothing added
  EXPECT_EQ(params.RetrieveData("Text", nullptr, 0), 0);     // existence test
  EXPECT_EQ(params.RetrieveData("Missing", nullptr, 0), 1);
  // The stored text takes 3 bytes with its NUL, one more than the 2 offered.
  EXPECT_EQ(params.RetrieveData("Text", buffer, 2), 1);      // larger than the buffer
}

TEST(GetParams, AnEmptyNameTestsTheDefaultValue) {
  SetValue("Other", REG_SZ, std::string("x\0", 2));
  const GetParams params(kKey);
  std::string text = "kept";
  EXPECT_NE(params.RetrieveData("", text), 0);
  SetValue(nullptr, REG_SZ, std::string("d\0", 2));
  EXPECT_EQ(params.RetrieveData("", text), 0);
  // Reading with an empty name only reports whether a default value is there: "d" is stored, but
  // the text is not replaced by it.
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(GetParams("Software\\Orvane\\Missing").RetrieveData("", text), 1);
}

TEST(GetParams, WritesStringsWithTheirNulInTheThirtyTwoBitView) {
  const GetParams params(std::string("Software\\Orvane\\Written"));
  EXPECT_EQ(params.WriteString(std::string("Narrow"), std::string("abc")), 0);
  EXPECT_EQ(params.WriteString("Plain", "de"), 0);
  EXPECT_EQ(params.WriteString(std::string("Wide"), std::u16string(u"f\u00e9")), 0);

  HKEY key;
  // WOW6432Node is where 64-bit Windows keeps the 32-bit view of Software. Opening the key by that
  // path in the 64-bit view proves which view WriteString wrote to.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\WOW6432Node\\Orvane\\Written", 0, KEY_READ | KEY_WOW64_64KEY,
                          &key),
            ERROR_SUCCESS);
  struct Expect {
    const char* name;
    std::string data;
  };
  // The sizes include the NUL, so "abc" takes 4 bytes. The wide text is stored as ANSI: its second
  // character becomes the single byte E9, which gives 3 bytes in all.
  for (const Expect& e : {Expect{"Narrow", std::string("abc\0", 4)}, Expect{"Plain", std::string("de\0", 3)},
                          Expect{"Wide", std::string("f\xe9\0", 3)}}) {
    char data[16] = {};
    DWORD type = 0, size = sizeof data;
    ASSERT_EQ(RegQueryValueExA(key, e.name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::string(data, size), e.data) << e.name;
  }
  RegCloseKey(key);

  // A 32-bit program reaches the same key in its default view.
  lumora::SetProcessBitness(32);
  std::string text;
  EXPECT_EQ(params.RetrieveData("Narrow", text), 0);
  EXPECT_EQ(text, "abc");
  lumora::SetProcessBitness(64);
}

TEST(GetParams, ReadsNeedWriteAccessToo) {
  SetValue("Value", REG_SZ, std::string("v\0", 2));
  // Only setting values is denied, yet the read below fails as well, because it asks for write
  // access when it opens the key.
  lumora::DenyRegistryAccess(HKEY_LOCAL_MACHINE, kKey, KEY_SET_VALUE | KEY_WOW64_32KEY);
  std::string text;
  EXPECT_EQ(GetParams(kKey).RetrieveData("Value", text), 1);
  EXPECT_EQ(GetParams(kKey).WriteString("Value", "w"), 1);
  lumora::ClearRegistryAccessDenials();
  EXPECT_EQ(GetParams(kKey).RetrieveData("Value", text), 0);
}

TEST(GetParams, AnyOpenKeyServesAsRoot) {
  HKEY root;
  // Only the key down to 0000 is created here, so WriteString has to create DeviceData itself. The
  // test keeps ownership of root and closes it after the last use.
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Class\\X\\0000", &root),
            ERROR_SUCCESS);
  EXPECT_EQ(GetParams(root, "DeviceData").WriteString("Model", "5130"), 0);
  std::string text;
  EXPECT_EQ(GetParams(root, "DeviceData").RetrieveData("Model", text), 0);
  EXPECT_EQ(text, "5130");
  RegCloseKey(root);
}

TEST(IncrementTrailingNumber, StepsTheNumberThatEndsTheText) {
  struct Case {
    const char* in;
    const char* out;
    int result;
  };
  // "Name09" keeps its width, while "Name9" and "99" grow by a digit. The long case ends in the
  // largest unsigned 64-bit number, so stepping it must not depend on the number fitting such an
  // integer. Text that does not end in a digit is left as it is and gives 1.
  constexpr Case kCases[] = {
      {"ButNameInf1", "ButNameInf2", 0},
      {"Name9", "Name10", 0},
      {"Name09", "Name10", 0},
      {"Name0", "Name1", 0},
      {"99", "100", 0},
      {"x18446744073709551615", "x18446744073709551616", 0},  // no overflow
      {"end", "end", 1},
      {"", "", 1},
      {"1a", "1a", 1},
  };
  const GetParams params;
  for (const auto& c : kCases) {
    std::string text = c.in;
    EXPECT_EQ(params.IncrementTrailingNumber(text), c.result) << c.in;
    EXPECT_EQ(text, c.out) << c.in;
    // The buffer form must give the same text. The longest result has 21 characters and a NUL,
    // well within 32 bytes.
    char buffer[32];
    std::strcpy(buffer, c.in);
    params.IncrementTrailingNumber(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.out);
  }
}

TEST(IncrementTrailingNumber, ACarryThatDoesNotFitLeavesTheText) {
  // Buffers of exactly the given size, so a byte past one is caught.
  struct Case {
    const char* in;
    size_t size;
    const char* out;
  };
  // "x10" needs 4 bytes with its NUL, so it fits in 4 but not in 3, and "x100" would need 5. "x8"
  // keeps its length when stepped, so 3 bytes are enough.
  constexpr Case kCases[] = {
      {"x9", 4, "x10"},
      {"x9", 3, "x9"},
      {"x99", 4, "x99"},
      {"x8", 3, "x9"},
  };
  const GetParams params;
  for (const auto& c : kCases) {
    auto buffer = std::make_unique<char[]>(c.size);
    std::memcpy(buffer.get(), c.in, std::strlen(c.in) + 1);
    params.IncrementTrailingNumber(buffer.get(), c.size);
    EXPECT_STREQ(buffer.get(), c.out) << c.in << " in " << c.size;
  }
  // A buffer with no NUL in its size is left alone, not read past.
  char full[2] = {'x', '1'};
  params.IncrementTrailingNumber(full, sizeof full);
  EXPECT_EQ(full[1], '1');
}

}  // namespace
