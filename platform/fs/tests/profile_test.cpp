/*
 * Checks the Windows INI functions against small files in the test root, comparing counts, output
 * bytes and terminators with fixed expectations. The reading tests write streak.ini by its host
 * path and read it through its Windows path, so both spellings must name one file. The writing
 * test goes the other way: it edits through the API and compares the raw host file. Short buffers
 * get the closest look, since a single value is cut at size - 1 but a list at size - 2.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "sysroot_fixture.h"
#include "win/errors.h"
#include "win/profile.h"

using lumora::test::ReadHostFile;
using lumora::test::TestRoot;
using lumora::test::WriteRootFile;

namespace {

constexpr const char* kIni = "C:\\Windows\\Temp\\streak.ini";

// The odd lines feed the cases below: blanks around key and value, paired and unpaired quotes, a
// semicolon inside a value, a repeated key, and a section name that returns in another case. Order
// matters too: 42 is expected because it stands before 99.
const char kContent[] =
    "; leading comment\r\n"
    "orphan=before any section\r\n"
    "[Streak]\r\n"
    "  Threshold = 42  \r\n"
    "Name=\"quoted value\"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Inline=a ; not a comment\r\n"
    ";Hidden=1\r\n"
    "threshold=99\r\n"
    "Empty=\r\n"
    "Bare\r\n"
    "Neg=-7\r\n"
    "\r\n"
    "[ Other ]\r\n"
    "k=v\n"
    "[streak]\r\n"
    "Late=later section of the same name\r\n";

// Hands back the whole buffer, not just the n bytes counted, so callers can inspect the
// terminators. Bytes the call left alone still read '#', which keeps a missing NUL from passing as
// one.
std::string Get(const char* section, const char* key, const char* def, DWORD size, DWORD* n) {
  std::string buf(size + 4, '#');
  *n = GetPrivateProfileStringA(section, key, def, buf.data(), size, kIni);
  return buf.substr(0, size);
}

}  // namespace

TEST(GetPrivateProfileString, ValuesTable) {
  WriteRootFile("drive_c/Windows/Temp/streak.ini", kContent);
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    DWORD size;
    std::string expected;
    DWORD count;
  } cases[] = {
      {"Streak", "Threshold", "", 260, "42", 2},
      {"STREAK", "threshold", "", 260, "42", 2},  // the first of duplicates, any case
      {"Streak", "Name", "", 260, "quoted value", 12},
      {"Streak", "Single", "", 260, "x", 1},
      {"Streak", "Half", "", 260, "\"open", 5},
      {"Streak", "Inline", "", 260, "a ; not a comment", 17},
      {"Streak", "Hidden", "dflt", 260, "dflt", 4},
      {"Streak", "Empty", "dflt", 260, "", 0},
      {"Streak", "Bare", "dflt", 260, "", 0},
      {"Streak", "Late", "", 260, "later section of the same name", 30},
      {"Other", "k", "", 260, "v", 1},
      {"Streak", "orphan", "none", 260, "none", 4},
      {"Missing", "Threshold", "def  ", 260, "def", 3},  // trailing blanks of the default dropped
      {"Streak", "Missing", nullptr, 260, "", 0},
      {"Streak", "Name", "", 5, "quot", 4},  // cut: size - 1
  };
  for (const auto& c : cases) {
    DWORD n = 0;
    std::string got = Get(c.section, c.key, c.def, c.size, &n);
    EXPECT_EQ(n, c.count) << c.section << "/" << c.key;
    // Takes one byte past the count, so the NUL must follow the value at once. At size 5 that is
    // "quot" plus its NUL, which uses the buffer up.
    EXPECT_EQ(got.substr(0, n + 1), c.expected + '\0') << c.section << "/" << c.key;
  }
  char buf[16];
  // A file that does not exist reads like one without the key: the default is copied and its
  // length returned.
  EXPECT_EQ(GetPrivateProfileStringA("Streak", "Threshold", "none", buf, sizeof buf, "C:\\Windows\\Temp\\no.ini"), 4u);
  EXPECT_STREQ(buf, "none");
}

TEST(GetPrivateProfileString, ListsAndTheirTruncation) {
  WriteRootFile("drive_c/Windows/Temp/streak.ini", kContent);
  DWORD n = 0;
  std::string sections = Get(nullptr, nullptr, "", 64, &n);
  // The later [streak] adds no second entry, and the blanks inside [ Other ] are gone. The names
  // with their NULs take 7 + 6 = 13 bytes, the count; the closing NUL is the fourteenth.
  EXPECT_EQ(sections.substr(0, n + 1), std::string("Streak\0Other\0\0", 14));
  EXPECT_EQ(n, 13u);
  std::string keys = Get("Streak", nullptr, "", 260, &n);
  // Both spellings of the repeated key are listed although a lookup finds just the first. Late,
  // from the second [streak], joins the same list, and the commented-out Hidden is absent.
  const char list[] = "Threshold\0Name\0Single\0Half\0Inline\0threshold\0Empty\0Bare\0Neg\0Late\0";
  const std::string all(list, sizeof list);  // with the literal's own NUL: the list's last
  EXPECT_EQ(n, all.size() - 1);
  EXPECT_EQ(keys.substr(0, n + 1), all);
  // Size 13 leaves 11 bytes for names. Threshold and its NUL take 10, so one letter of Name
  // remains before the two closing NULs.
  std::string cut = Get("Streak", nullptr, "", 13, &n);
  EXPECT_EQ(n, 11u);  // size - 2, the last name cut
  EXPECT_EQ(cut, std::string("Threshold\0N\0\0", 13));
  std::string none = Get("Missing", nullptr, "", 8, &n);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(none.substr(0, 2), std::string("\0\0", 2));

  char section[64];
  // Here the items are whole lines, key and value together. The count of 4 includes the line's own
  // NUL but not the list's last.
  n = GetPrivateProfileSectionA("other", section, sizeof section, kIni);
  EXPECT_EQ(std::string(section, n + 1), std::string("k=v\0\0", 5));
  EXPECT_EQ(GetPrivateProfileIntA("Streak", "Threshold", 5, kIni), 42u);
  // The function returns an unsigned type, so the cast brings the sign back.
  EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("Streak", "Neg", 5, kIni)), -7);
  // A key whose text is not a number gives 0. The default of 5 is kept for a key that is missing,
  // as in the next check.
  EXPECT_EQ(GetPrivateProfileIntA("Streak", "Name", 5, kIni), 0u);
  EXPECT_EQ(GetPrivateProfileIntA("Streak", "Nope", 5, kIni), 5u);
}

// Every list form over the same two items, at buffer sizes around each
// item's end: nothing is written past the buffer, a list that does not fit
// ends in two NULs and returns size - 2.
TEST(GetPrivateProfileString, ListsThatDoNotFitStayInsideTheBuffer) {
  // The same two words serve as section names, as keys and as lines without '=', so the three
  // forms must produce identical bytes. The full list takes 4 + 1 + 12 + 1 + 1 = 19 bytes and
  // returns 18.
  WriteRootFile("drive_c/Windows/Temp/streak.ini", "[abcd]\r\nabcd\r\nxyzxyzxyzxyz\r\n[xyzxyzxyzxyz]\r\n");
  using namespace std::string_literals;
  struct Case {
    DWORD size;
    std::string expected;  // the buffer's first `size` bytes
    // For a cut list the count may end on an item's own NUL: at size 7 it is 5, for abcd and its
    // terminator.
    DWORD count;
  } cases[] = {
      {1, "\0"s, 0},
      {2, "\0\0"s, 0},
      {5, "abc\0\0"s, 3},
      {6, "abcd\0\0"s, 4},  // the first item fills the buffer to size - 1
      {7, "abcd\0\0\0"s, 5},
      {8, "abcd\0x\0\0"s, 6},
      {18, "abcd\0xyzxyzxyzxy\0\0"s, 16},
      {19, "abcd\0xyzxyzxyzxyz\0\0"s, 18},  // just fits
      {20, "abcd\0xyzxyzxyzxyz\0\0#"s, 18},  // the last byte untouched
  };
  const auto sectionNames = [](LPSTR buf, DWORD size) {
    return GetPrivateProfileStringA(nullptr, nullptr, "", buf, size, kIni);
  };
  const auto keyNames = [](LPSTR buf, DWORD size) {
    return GetPrivateProfileStringA("abcd", nullptr, "", buf, size, kIni);
  };
  const auto sectionLines = [](LPSTR buf, DWORD size) { return GetPrivateProfileSectionA("abcd", buf, size, kIni); };
  // The lambdas convert to plain function pointers because they capture nothing; a capture would
  // stop this from compiling.
  const std::pair<const char*, DWORD (*)(LPSTR, DWORD)> forms[] = {
      {"section names", sectionNames}, {"key names", keyNames}, {"section", sectionLines}};
  for (const auto& [form, read] : forms) {
    for (const auto& c : cases) {
      // Sixteen '#' bytes lie beyond the size passed, so a write past the end shows as a changed
      // byte in the last check.
      std::string buf(c.size + 16, '#');
      EXPECT_EQ(read(buf.data(), c.size), c.count) << form << ", size " << c.size;
      EXPECT_EQ(buf.substr(0, c.size), c.expected) << form << ", size " << c.size;
      EXPECT_EQ(buf.substr(c.size), std::string(16, '#')) << form << ", size " << c.size;
    }
  }
}

// Each edit builds on the one before, so a failed write ends the test. The exact comparisons also
// need migrate.inf to hold nothing at the start.
TEST(WritePrivateProfileString, CreatesReplacesAppendsAndDeletes) {
  const char* file = "C:\\Windows\\Temp\\migrate.inf";
  ASSERT_TRUE(WritePrivateProfileStringA("Handled", "HKLM\\Software\\X", "\"Registry\"", file));
  ASSERT_TRUE(WritePrivateProfileStringA("Handled", "C:\\twain_32\\a.ds", "File", file));
  // Section and key match in any case. The line keeps its place but takes the new key spelling,
  // while the header stays [Handled].
  ASSERT_TRUE(WritePrivateProfileStringA("handled", "hklm\\software\\x", "Replaced", file));
  ASSERT_TRUE(WritePrivateProfileStringA("DeviceDrivers", "Key", "Value", file));
  // The new key goes to the end of its own section, ahead of [DeviceDrivers], not to the end of
  // the file.
  ASSERT_TRUE(WritePrivateProfileStringA("Handled", "Third", "3", file));
  const auto host = TestRoot() / "drive_c/Windows/Temp/migrate.inf";
  EXPECT_EQ(ReadHostFile(host),
            "[Handled]\r\nhklm\\software\\x=Replaced\r\nC:\\twain_32\\a.ds=File\r\nThird=3\r\n"
            "[DeviceDrivers]\r\nKey=Value\r\n");
  // A null value removes the key's line, and a null key removes the section with its header.
  // Removing an absent key still succeeds.
  ASSERT_TRUE(WritePrivateProfileStringA("Handled", "C:\\TWAIN_32\\A.DS", nullptr, file));
  ASSERT_TRUE(WritePrivateProfileStringA("Handled", "absent", nullptr, file));
  ASSERT_TRUE(WritePrivateProfileStringA("DEVICEDRIVERS", nullptr, nullptr, file));
  EXPECT_EQ(ReadHostFile(host), "[Handled]\r\nhklm\\software\\x=Replaced\r\nThird=3\r\n");
  EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", "C:\\NoFolder\\x.ini"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // A bare file name lives in the Windows folder.
  ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "v", "lumora.ini"));
  EXPECT_EQ(ReadHostFile(TestRoot() / "drive_c/Windows/lumora.ini"), "[S]\r\nk=v\r\n");
}
