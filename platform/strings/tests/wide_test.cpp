/*
 * Checks the 16-bit string functions, the number parser and the printf family. The string cases
 * cover order, search and padding; the parser cases give both the value and the number of units
 * read. The format cases pin down the Windows meaning of %s and %S, the bounds on width and
 * precision, and how _snwprintf and swprintf differ when the text does not fit.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>

#include "win/strings.h"

TEST(WideStrings, CopyCompareAndSearch) {
  char16_t buf[16];
  wcscpy(buf, u"Scan");
  wcscat(buf, u"ner");
  EXPECT_EQ(wcslen(buf), 7u);
  EXPECT_EQ(wcscmp(buf, u"Scanner"), 0);
  EXPECT_LT(wcscmp(u"Scan", u"Scanner"), 0);
  EXPECT_GT(wcscmp(u"\u00E9", u"z"), 0);  // compared as 16-bit units
  EXPECT_EQ(wcsncmp(u"ScanA", u"ScanB", 4), 0);
  EXPECT_EQ(_wcsicmp(u"usbSCAN", u"USBscan"), 0);
  EXPECT_NE(_wcsicmp(u"\u00C9", u"\u00E9"), 0);
  EXPECT_EQ(wcsstr(buf, u"nn") - buf, 3);
  EXPECT_EQ(wcsstr(buf, u"xyz"), nullptr);
  EXPECT_EQ(wcsstr(buf, u""), buf);
  EXPECT_EQ(wcschr(buf, u'n') - buf, 3);
  EXPECT_EQ(wcschr(buf, 0) - buf, 7);

  char16_t padded[6];
  wcsncpy(padded, u"ab", 6);
  EXPECT_EQ(std::u16string(padded, 6), std::u16string(u"ab\0\0\0\0", 6));
  wcsncpy(padded, u"abcdefgh", 3);  // no NUL added when the source is longer
  EXPECT_EQ(padded[2], u'c');
  // Still the padding of the earlier call, since this one wrote three units only.
  EXPECT_EQ(padded[3], 0);
}

TEST(WideStrings, Wcstol) {
  struct Case {
    const char16_t* text;
    int base;
    LONG value;
    // Units from the start of the text to end, blanks and sign included: "  42xyz" gives 4. "0x"
    // gives 1, because without a hex digit after it only the 0 is a number.
    size_t consumed;
  } cases[] = {
      {u"  42xyz", 10, 42, 4},  {u"-17", 10, -17, 3},   {u"0x1F", 16, 31, 4},  {u"0x1F", 0, 31, 4},
      {u"017", 0, 15, 3},       {u"zz", 36, 1295, 2},   {u"abc", 10, 0, 0},    {u"0x", 16, 0, 1},
      {u"99999999999", 10, 2147483647, 11},             {u"-2147483648", 10, -2147483647 - 1, 11},
  };
  for (const auto& c : cases) {
    char16_t* end = nullptr;
    EXPECT_EQ(wcstol(c.text, &end, c.base), c.value) << std::string(c.text, c.text + wcslen(c.text));
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed);
  }
  errno = 0;
  wcstol(u"-99999999999", nullptr, 10);
  EXPECT_EQ(errno, ERANGE);
}

TEST(WideFormat, WindowsMeaningOfConversions) {
  char16_t buf[64];
  // The swprintf call is an argument of check, so buf is already filled when the body reads it.
  auto check = [&](const std::u16string& expected, int n) {
    EXPECT_EQ(n, static_cast<int>(expected.size()));
    EXPECT_EQ(std::u16string(buf), expected);
  };
  check(u"wide narrow \u00E9", swprintf(buf, 64, u"%s %S %hs", u"wide", "narrow", "\xE9"));
  check(u"[wide][  nar][na   ]", swprintf(buf, 64, u"[%ls][%5.3S][%-5.2hs]", u"wide", "narrow", "narrow"));
  // The same bits read as unsigned: 4294967296 - 42 = 4294967254.
  check(u"-42 4294967254 ffffffd6 FFFFFFD6 52", swprintf(buf, 64, u"%d %u %x %X %o", -42, -42, -42, -42, 42));
  check(u"00042|42   |  +42|0x2a", swprintf(buf, 64, u"%05d|%-5ld|%+5d|%#x", 42, 42L, 42, 42));
  check(u"7 4294967295 12345678901", swprintf(buf, 64, u"%ld %lu %I64d", 7L, 0xFFFFFFFFul, 12345678901LL));
  check(u"x\u20ACy|  z", swprintf(buf, 64, u"%c%C%lc|%*c", u'x', '\x80', u'y', 3, u'z'));
  check(u"3.14|1.5e+00|100%", swprintf(buf, 64, u"%.2f|%.1e|%d%%", 3.14159, 1.5, 100));
  check(u"(null) (null)", swprintf(buf, 64, u"%s %S", static_cast<const char16_t*>(nullptr),
                                   static_cast<const char*>(nullptr)));
}

// Widths and precisions are read with a bound: eleven digits, or a '*'
// argument out of range, fail the call instead of overflowing.
TEST(WideFormat, WidthAndPrecisionAreBounded) {
  // The int is passed even to the formats with %s; that works because the bound fails the call
  // before the argument is read as a pointer.
  struct Case {
    const char16_t* format;
    int argument;
  } failing[] = {
      {u"%99999999999d", 1},     {u"%.99999999999d", 1}, {u"%99999999999.2s|%d", 1}, {u"%2000000d", 1},
      {u"x%.2000000s%d", 1},     {u"%*d", INT_MIN},      {u"%*d", 2000000},          {u"%.*d", 2000000},
      {u"%-99999999999999999999c", 'a'},
  };
  for (const auto& c : failing) {
    // Text to start with, so a cleared first unit shows that the failed call emptied the buffer.
    char16_t buf[16] = u"untouched";
    EXPECT_EQ(swprintf(buf, 16, c.format, c.argument, 2), -1) << std::string(c.format, c.format + 4);
    EXPECT_EQ(buf[0], 0);
    buf[0] = u'u';
    EXPECT_EQ(_snwprintf(buf, 16, c.format, c.argument, 2), -1);
    EXPECT_EQ(buf[0], 0);
  }
  char16_t buf[32];
  EXPECT_EQ(swprintf(buf, 32, u"[%*d|%.*d|%-6.3s]", -5, 42, -3, 7, u"wide"), 16);  // negative: left, none
  EXPECT_EQ(std::u16string(buf), u"[42   |7|wid   ]");
  // The leading zeros are all read as flags, so the width is 12.
  EXPECT_EQ(swprintf(buf, 32, u"%0000012d", 42), 12);
  EXPECT_EQ(std::u16string(buf), u"000000000042");
}

TEST(WideFormat, TruncationRules) {
  char16_t buf[8];
  // The filler shows which units a call leaves alone.
  for (auto& c : buf) c = u'#';
  EXPECT_EQ(_snwprintf(buf, 4, u"%d", 1234), 4);  // exactly full: no NUL
  EXPECT_EQ(std::u16string(buf, 5), u"1234#");
  // Five characters for four units: the first four are stored, with no NUL.
  EXPECT_EQ(_snwprintf(buf, 4, u"%d", 12345), -1);
  EXPECT_EQ(std::u16string(buf, 5), u"1234#");
  EXPECT_EQ(_snwprintf(buf, 8, u"%d", 12), 2);
  EXPECT_EQ(std::u16string(buf), u"12");

  EXPECT_EQ(swprintf(buf, 4, u"%s", u"abcdef"), -1);  // cut, but terminated
  EXPECT_EQ(std::u16string(buf), u"abc");
  char16_t arr[6];
  EXPECT_EQ(swprintf(arr, u"%u-%u", 12u, 34u), 5);
  EXPECT_EQ(std::u16string(arr), u"12-34");
}
