// The hive files: what a person writes loads, what the registry writes reads
// back exactly, and a damaged file is reported and left alone.
#include <sys/stat.h>

#include "registry_fixture.h"

namespace lumora::test {
namespace {

using RegistryHiveFile = RegistryTest;
using Bytes = std::vector<BYTE>;

// Reads through the W call, so string data comes back as the stored UTF-16 bytes with no code page
// conversion. The name is widened byte by byte; the unsigned char cast keeps 0xE9 as U+00E9, where
// a signed char would extend to 0xFFE9. That suits names whose characters have the same number in
// Windows-1252 and Unicode. Data must fit in 4096 bytes.
Bytes QueryRaw(HKEY key, const char* name, DWORD* type) {
  BYTE buf[4096];
  DWORD size = sizeof buf;
  std::u16string wide;
  for (const char* p = name; *p; ++p) wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
  EXPECT_EQ(RegQueryValueExW(key, wide.c_str(), nullptr, type, buf, &size), ERROR_SUCCESS) << name;
  return Bytes(buf, buf + size);
}

// The result code is not checked: a failed query gives a zero FILETIME.
FILETIME LastWrite(HKEY key) {
  FILETIME ft{};
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ft);
  return ft;
}

// Mixes the freedoms a person takes: CRLF ends, a comment, spaces around '=', and a hex list
// continued on an indented line. The second key is under HKEY_CLASSES_ROOT though the file is
// HKLM's, and it has no LastWrite line, which the test relies on for the file-time fallback.
constexpr const char* kHandWritten =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; written by hand\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Lumora]\r\n"
    ";LastWrite=2020-02-29T23:59:58.1234567Z\r\n"
    "@=\"default\"\r\n"
    "\"RawFile\" = \"C:\\\\Temp\\\\raw \\\"1\\\".bin\"\r\n"
    "\"Enabled\"=dword:0000002a\r\n"
    "\"Blob\" = hex:00,01,02,\\\r\n"
    "    fe,ff\r\n"
    "\"Path\"=hex(2):25,00,54,00,00,00\r\n"
    "\"List\"=hex(7):61,00,00,00,00,00\r\n"
    "\"Empty\"=hex(0):\r\n"
    "\r\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{1}\\InprocServer32]\r\n"
    "@=\"C:\\\\Windows\\\\system32\\\\scanlib.dll\"\r\n";

TEST_F(RegistryHiveFile, LoadsWhatAPersonWrites) {
  WriteRootFile("registry/HKLM.reg", kHandWritten);
  HKEY key = nullptr;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvane\\Lumora", KEY_READ, &key), ERROR_SUCCESS);
  // Strings are expected as UTF-16LE with their NUL, and numbers low byte first: dword:0000002a is
  // 2a 00 00 00.
  struct Case {
    const char* name;
    DWORD type;
    Bytes data;
  } cases[] = {
      {"", REG_SZ, {'d', 0, 'e', 0, 'f', 0, 'a', 0, 'u', 0, 'l', 0, 't', 0, 0, 0}},
      {"Enabled", REG_DWORD, {0x2a, 0, 0, 0}},
      {"Blob", REG_BINARY, {0, 1, 2, 0xfe, 0xff}},
      {"Path", REG_EXPAND_SZ, {'%', 0, 'T', 0, 0, 0}},
      {"List", REG_MULTI_SZ, {'a', 0, 0, 0, 0, 0}},
      {"Empty", REG_NONE, {}},
  };
  for (const auto& c : cases) {
    // No case expects type 99, so a call that leaves the type unset fails the check below.
    DWORD type = 99;
    EXPECT_EQ(QueryRaw(key, c.name, &type), c.data) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
  EXPECT_EQ(GetString(key, "RawFile"), "C:\\Temp\\raw \"1\".bin");
  const FILETIME stated = LastWrite(key);
  // Ten million ticks make a second, so the remainder is the fraction alone: .1234567 s is 1234567
  // ticks. A loader that rounded to milliseconds would give 1230000.
  EXPECT_EQ(Ticks(stated) % 10000000, 1234567u);

  // A key the file gives no time takes the file's.
  struct stat st {};
  ASSERT_EQ(stat(HivePath("HKLM.reg").c_str(), &st), 0);
  ASSERT_EQ(Open(HKEY_CLASSES_ROOT, "CLSID\\{1}\\InprocServer32", KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(GetString(key, ""), "C:\\Windows\\system32\\scanlib.dll");
  const FILETIME fileTime = LastWrite(key);
  // 11644473600 is the number of seconds from 1601, where FILETIME starts, to 1970, where st_mtim
  // starts. Both sides are whole seconds, so a difference in the fraction does not matter.
  EXPECT_EQ(static_cast<long long>(Ticks(fileTime) / 10000000) - 11644473600LL, static_cast<long long>(st.st_mtim.tv_sec));
}

// Sets every value, then swaps the file for a copy of itself and queries again, so the second half
// compares what went through the text form. The key's own name holds quotes and brackets, which
// its "[...]" line must also carry.
TEST_F(RegistryHiveFile, WhatIsWrittenReadsBackExactly) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Round \"trip\" [x]");
  // Several cases do not fit the plain form of their type: a REG_SZ with no NUL, with a line break
  // or with an odd byte count, and a REG_DWORD of two bytes. They must still come back with the
  // same type and the same bytes, neither padded nor trimmed. The pair 0xAC, 0x20 is the euro
  // sign, U+20AC.
  struct Case {
    const char* name;
    DWORD type;
    Bytes data;
  } cases[] = {
      {"", REG_SZ, {'d', 0, 0, 0}},
      {"sz without NUL", REG_SZ, {'a', 0, 'b', 0}},
      {"sz with a line break", REG_SZ, {'a', 0, '\n', 0, 'b', 0, 0, 0}},
      {"sz odd", REG_SZ, {'a', 0, 'b'}},
      {"quote \" and \\", REG_SZ, {'"', 0, '\\', 0, 0xAC, 0x20, 0, 0}},
      {"\xE9t\xE9", REG_DWORD, {1, 2, 3, 4}},
      {"short dword", REG_DWORD, {1, 2}},
      {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"none", REG_NONE, {}},
      {"long binary", REG_BINARY, Bytes(300, 0xA5)},
      {"multi", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    std::u16string wide;
    for (char ch : std::string(c.name)) wide += static_cast<char16_t>(static_cast<unsigned char>(ch));
    ASSERT_EQ(RegSetValueExW(key, wide.c_str(), 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
  }
  const FILETIME written = LastWrite(key);
  // The same text as a new file makes this process read it afresh.
  std::string text = ReadHostFile(HivePath("HKCU.reg"));
  std::filesystem::remove(HivePath("HKCU.reg"));
  WriteRootFile("registry/HKCU.reg", text);
  for (const auto& c : cases) {
    DWORD type = 99;
    EXPECT_EQ(QueryRaw(key, c.name, &type), c.data) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
  // The time was taken before the swap, so it must come from the text and not from the new file's
  // own time.
  EXPECT_EQ(Ticks(LastWrite(key)), Ticks(written));
}

// One handle stays open while the file under it is replaced twice. Each GetString must therefore
// notice the new file by itself, with no reopening.
TEST_F(RegistryHiveFile, SeesAnEditMadeWhileRunningAndReadsUtf16Files) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Edited");
  SetString(key, "v", "before");
  EXPECT_EQ(GetString(key, "v"), "before");
  WriteRootFile("registry/HKCU.reg",
                "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Edited]\n\"v\"=\"after\"\n");
  EXPECT_EQ(GetString(key, "v"), "after");

  // regedit saves UTF-16LE with a byte-order mark.
  std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Edited]\r\n"
                        u"\"v\"=\"\u00e9\u20ac\"\r\n";
  std::string bytes = "\xFF\xFE";
  for (char16_t u : text) {
    // Low byte first, as UTF-16LE asks: U+20AC goes out as AC 20.
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  std::filesystem::remove(HivePath("HKCU.reg"));
  WriteRootFile("registry/HKCU.reg", bytes);
  // GetString uses the A call, so the answer is in Windows-1252, where the euro sign is the single
  // byte 0x80.
  EXPECT_EQ(GetString(key, "v"), "\xE9\x80");
}

TEST_F(RegistryHiveFile, ADamagedHiveIsReportedByFileAndLineAndNeverOverwritten) {
  const std::string header = "Windows Registry Editor Version 5.00\n\n";
  const std::string key = "[HKEY_LOCAL_MACHINE\\Software\\X]\n";
  struct Case {
    std::string text;
    int line;
    const char* says;
  } cases[] = {
      {"", 1, "expected the header"},
      {"Windows Registry Ed", 1, "expected the header"},
      {"\x7f" "ELF\x02\x01\x01\x00garbage", 1, "expected the header"},
      {"REGEDIT4\n\n" + key, 1, "expected the header"},
      {header + "[HKEY_LOCAL_MACHINE\\Software", 3, "must end with ']'"},
      {header + key + "\"a\"=\"unterminated", 4, "closing quote"},
      {header + key + "\"a\"=hex:01,02,\\\n", 4, "ends inside a hex list"},
      {header + key + "\"a\"=dword:0000", 4, "8 hex digits"},
      {header + key + "\"a\"=hex:01,2", 4, "pairs of hex digits"},
      {header + key + "\"a\"=\"C:\\Temp\"", 4, "unknown escape"},
      {header + key + "\"a\"", 4, "expected '='"},
      {header + "\"a\"=dword:00000001\n", 3, "before any key"},
      {header + "[HKEY_CURRENT_USER\\Software]\n", 3, "another hive"},
      {header + "[HKEY_USERS\\x]\n", 3, "unknown root key"},
      {header + key + ";LastWrite=yesterday\n", 4, "bad last-write time"},
      {header + key + "junk\n", 4, "not a key, value or comment line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::filesystem::remove(HivePath("HKLM.reg"));
    WriteRootFile("registry/HKLM.reg", c.text);
    // Capture spans all three calls, since the report only has to appear once among them.
    testing::internal::CaptureStderr();
    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &opened), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\New", &opened), ERROR_REGISTRY_CORRUPT);
    // A predefined root needs no prior open, so this write reaches the damaged hive directly even
    // though the open above failed.
    EXPECT_EQ(RegSetValueExA(HKEY_LOCAL_MACHINE, "v", 0, REG_BINARY, nullptr, 0), ERROR_REGISTRY_CORRUPT);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("HKLM.reg:" + std::to_string(c.line) + ": "), std::string::npos) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    // Byte equality shows that neither the create nor the set replaced the file.
    EXPECT_EQ(ReadHostFile(HivePath("HKLM.reg")), c.text);
  }
  // Once mended, the hive works again.
  WriteRootFile("registry/HKLM.reg", header + key);
  HKEY opened = nullptr;
  // The same process has just failed on this hive many times, so success here means that an
  // earlier failure is not remembered once the file changes.
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Software\\X", KEY_READ, &opened), ERROR_SUCCESS);
}

}  // namespace
}  // namespace lumora::test
