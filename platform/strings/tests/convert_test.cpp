/*
 * Checks the 1252 and UTF-16 conversions at three levels: the Win32-style functions, the scope
 * macros and the temporary converter objects. The function tests compare size queries with real
 * conversions and look at the last-error code after failures. The helper tests go both ways and
 * expect null to stay null.
 */
#include <gtest/gtest.h>

#include <string>

#include "win/errors.h"
#include "win/strings.h"

TEST(MultiByteToWideChar, Converts1252AndAnswersSizeQueries) {
  const char ansi[] = "A\x80\xE9\x9F";  // A, euro sign, e acute, Y diaeresis
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0), 5);  // NUL counted
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, 4, nullptr, 0), 4);
  char16_t wide[8] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, 8), 5);
  EXPECT_EQ(std::u16string(wide), u"A\u20AC\u00E9\u0178");

  // Four units hold the characters but not the NUL that -1 includes, so five are needed.
  char16_t small[4];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, -1, small, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(65001, 0, ansi, -1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, 0, wide, 8), 0);
}

TEST(WideCharToMultiByte, ReplacesWhat1252LacksAndAnswersSizeQueries) {
  struct Case {
    std::u16string wide;
    std::string ansi;
    bool usedDefault;
  } cases[] = {
      {u"plain", "plain", false},
      {u"\u20AC\u00FF", "\x80\xFF", false},
      {u"a\u4E2Db", "a?b", true},
      {u"x\U0001F600y", "x?y", true},  // a surrogate pair is one character
      {u"\xD800z", "?z", true},        // a lone surrogate
  };
  for (const auto& c : cases) {
    const int needed = WideCharToMultiByte(CP_ACP, 0, c.wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(needed, static_cast<int>(c.ansi.size() + 1)) << c.ansi;
    // The filler makes an unwritten byte visible, and the comparison below includes the NUL.
    std::string out(needed, '\xCC');
    // Neither TRUE nor FALSE, so the check shows that the call stored a result.
    BOOL used = -1;
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, c.wide.c_str(), -1, out.data(), needed, nullptr, &used), needed);
    EXPECT_EQ(out, c.ansi + '\0');
    EXPECT_EQ(used, c.usedDefault ? TRUE : FALSE) << c.ansi;
  }
  char small[2];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", -1, small, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char one[4] = {};
  // An explicit length of 1 converts no NUL, so the result is 1.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u4E2D", 1, one, 4, "#", nullptr), 1);
  EXPECT_EQ(one[0], '#');
}

LPSTR ConvertInScope(const char16_t* w, std::string& copy) {
  USES_CONVERSION;
  LPSTR a = W2A(w);
  LPWSTR back = A2W(a);
  LPSTR again = OLE2A(back);  // earlier results stay valid in the scope
  // The text is copied out here; the test uses the returned pointer only to tell null from
  // non-null.
  copy = std::string(a) + "|" + again;
  return T2OLE(static_cast<LPCSTR>(nullptr)) == nullptr ? a : nullptr;
}

TEST(ConversionHelpers, ConvertBothWaysAndKeepNull) {
  // The temporary converter lives until the end of the full expression, long enough for the
  // comparison.
  EXPECT_STREQ(static_cast<LPCSTR>(CW2A(u"Caf\u00E9 \u4E2D")), "Caf\xE9 ?");
  EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(CA2W("\x80 5"))), u"\u20AC 5");
  EXPECT_EQ(static_cast<LPCSTR>(CW2A(nullptr)), nullptr);
  EXPECT_EQ(static_cast<LPCWSTR>(CA2W(nullptr)), nullptr);
  std::string copy;
  EXPECT_NE(ConvertInScope(u"N\u00E4me", copy), nullptr);
  EXPECT_EQ(copy, "N\xE4me|N\xE4me");
}
