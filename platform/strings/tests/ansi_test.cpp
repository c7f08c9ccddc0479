/*
 * Checks the narrow string functions: comparison with and without case folding, bounded copying,
 * and case conversion, which changes ASCII letters only and leaves 1252 letters such as 0xE9
 * alone.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "win/strings.h"

// Reduces a result to its sign, so the tests don't depend on how large a comparison's nonzero
// value is.
int SignOf(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(AnsiCompare, FoldsAsciiLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    int exact;   // lstrcmpA
    int folded;  // lstrcmpiA, _stricmp
  } cases[] = {
      {"TWAIN_32", "twain_32", -1, 0},
      {"abc", "abd", -1, -1},
      {"ab", "abc", -1, -1},
      {"\xC9", "\xE9", -1, -1},  // 1252 letters are compared as bytes
      {"_", "a", -1, -1},        // folded to lower case, so '_' sorts before letters
      {"", "", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SignOf(lstrcmpA(c.a, c.b)), c.exact) << c.a << " " << c.b;
    EXPECT_EQ(SignOf(lstrcmpiA(c.a, c.b)), c.folded) << c.a << " " << c.b;
    EXPECT_EQ(SignOf(_stricmp(c.a, c.b)), c.folded) << c.a << " " << c.b;
    EXPECT_EQ(SignOf(_stricmp(c.b, c.a)), -c.folded) << c.a << " " << c.b;
  }
  EXPECT_EQ(_strnicmp("USBSCAN7", "usbscanX", 7), 0);
  EXPECT_NE(_strnicmp("USBSCAN7", "usbscanX", 8), 0);
}

TEST(AnsiCopy, LengthsCopiesAndCase) {
  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_EQ(lstrlenA("abc"), 3);
  char buf[8];
  // The count includes the NUL, so 5 keeps four characters.
  EXPECT_STREQ(lstrcpynA(buf, "abcdefghij", 5), "abcd");
  EXPECT_STREQ(lstrcpynA(buf, "ab", 8), "ab");
  EXPECT_STREQ(lstrcatA(lstrcpyA(buf, "ab"), "cd"), "abcd");
  char text[] = "Mixed Case \xE9";
  EXPECT_STREQ(CharUpperA(text), "MIXED CASE \xE9");
  EXPECT_STREQ(CharLowerA(text), "mixed case \xE9");
  // A pointer value that is just a character code asks for that one character to be converted and
  // returned the same way.
  auto one = reinterpret_cast<std::uintptr_t>(CharUpperA(reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>('q'))));
  EXPECT_EQ(one, static_cast<std::uintptr_t>('Q'));
}
