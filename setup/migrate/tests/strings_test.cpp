// The string-table loaders and the wide-to-ANSI rule of the migration DLL.
#include <gtest/gtest.h>

#include <string>

#include "MigrateState.h"
#include "MigrateStrings.h"
#include "lumora/sysroot.h"

namespace {

constexpr WORD kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
constexpr WORD kGerman = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);

class Strings : public testing::Test {
 protected:
  void SetUp() override {
    m_module = LoadLibraryA(lumora::WindowsPath(STRINGS_FILE).c_str());
    ASSERT_NE(m_module, nullptr);
  }
  void TearDown() override {
    FreeLibrary(m_module);
    // AllocatedTextsInTheUsersLanguage changes the default language, so it is put back here.
    lumora::SetUserDefaultLangID(kEnglish);
  }
  HMODULE m_module = nullptr;
};

TEST_F(Strings, WideSizesTextsAndMissingBlocks) {
  struct Case {
    UINT id;
    WORD language;
    int size;  // bytes with the NUL; 0: missing
    std::u16string text;
  };
  // Sizes are 2 bytes a character plus 2 for the NUL: "two words" gives 9 * 2 + 2 = 20. Id 17 lies
  // in block 2, and id 40 would need block 40 / 16 + 1 = 3.
  const Case kCases[] = {
      {1, kEnglish, 8, u"one"},      {2, kEnglish, 20, u"two words"}, {1, kGerman, 10, u"eins"},
      {3, kEnglish, 2, u""},         // absent from a present block: empty
      {17, kEnglish, 20, u"seventeen"},
      {40, kEnglish, 0, u""},        // no third block at all
  };
  for (const Case& c : kCases) {
    char16_t buffer[64];
    // The filler tells a buffer left alone from one that received an empty text.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // A stale error code, so that the check for ERROR_SUCCESS proves the call resets it.
    SetLastError(12345);
    EXPECT_EQ(LoadStringWide(m_module, c.id, c.language, buffer, sizeof buffer), c.size) << c.id;
    if (c.size) {
      EXPECT_EQ(std::u16string(buffer), c.text) << c.id;
      EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
      EXPECT_EQ(buffer[0], u'#');
    }
  }
  // A buffer short of the size gets nothing; the size still comes back.
  char16_t small[4] = {u'#', u'#', u'#', u'#'};
  // The buffer has 8 bytes where 20 are needed, and no shortened text is copied.
  EXPECT_EQ(LoadStringWide(m_module, 2, kEnglish, small, sizeof small), 20);
  EXPECT_EQ(small[0], u'#');
  EXPECT_EQ(LoadStringWide(m_module, 1, kEnglish, nullptr, 0), 8);
  // A module without any resources.
  EXPECT_EQ(LoadStringWide(GetModuleHandleA(nullptr), 1, kEnglish, small, sizeof small), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(Strings, AnsiLengthsCountTheNul) {
  char buffer[32] = "unchanged";
  EXPECT_EQ(LoadStringAnsi(m_module, 2, kEnglish, nullptr, 0), 10);
  // Nine bytes would hold the letters but not the NUL.
  EXPECT_EQ(LoadStringAnsi(m_module, 2, kEnglish, buffer, 9), 10);  // too short: not copied
  EXPECT_STREQ(buffer, "unchanged");
  EXPECT_EQ(LoadStringAnsi(m_module, 2, kEnglish, buffer, 10), 10);
  EXPECT_STREQ(buffer, "two words");
  // An absent entry counts 1 for its NUL, while the missing block below gives 0; callers can tell
  // the two apart.
  EXPECT_EQ(LoadStringAnsi(m_module, 3, kEnglish, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(LoadStringAnsi(m_module, 40, kEnglish, buffer, sizeof buffer), 0);
}

TEST_F(Strings, AllocatedTextsInTheUsersLanguage) {
  // LoadStringAlloc takes its module from this global, not from a parameter.
  g_hInstance = m_module;
  struct Case {
    WORD user;
    UINT id;
    const char* text;  // null: none
  };
  // The German user gets text 17 just as the English table has it, and an absent entry gives an
  // empty string where a missing block gives null.
  constexpr Case kCases[] = {
      {kEnglish, 1, "one"}, {kGerman, 1, "eins"}, {kGerman, 17, "seventeen"}, {kEnglish, 3, ""}, {kEnglish, 40, nullptr},
  };
  for (const Case& c : kCases) {
    lumora::SetUserDefaultLangID(c.user);
    char* text = LoadStringAlloc(c.id, kUserDefaultLanguage);
    if (c.text) {
      ASSERT_NE(text, nullptr) << c.id;
      EXPECT_STREQ(text, c.text);
    } else {
      EXPECT_EQ(text, nullptr) << c.id;
    }
    if (text) HeapFree(GetProcessHeap(), 0, text);
  }
  // A language asked for by its number, not the user's.
  char* text = LoadStringAlloc(1, kGerman);
  // The loop left English as the user's language, so "eins" can only come from the language
  // argument.
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "eins");
  HeapFree(GetProcessHeap(), 0, text);
  // Cleared because TearDown unloads the module and the handle would then be stale.
  g_hInstance = nullptr;
}

TEST(WideToAnsi, TheBufferMustHoldTwiceTheLengthAndOne) {
  struct Case {
    std::u16string text;
    int size;
    int result;
    std::string buffer;  // after the call
  };
  // "abc" needs 2 * 3 + 1 = 7 bytes, although its ANSI form takes only 4. The last case needs 9
  // for four characters, and its accented letter becomes the single byte E9.
  const Case kCases[] = {
      {u"abc", 7, 1, "abc"},
      {u"abc", 6, 0, "before"},  // left as it was
      {u"", 1, 1, ""},
      {std::u16string(129, u'w'), 260, 1, std::string(129, 'w')},
      {std::u16string(130, u'w'), 260, 0, "before"},
      {u"Caf\u00e9", 9, 1, "Caf\xe9"},
  };
  for (const Case& c : kCases) {
    // Refilled for each case, so that a refused call can be seen to leave the buffer alone.
    char buffer[300] = "before";
    EXPECT_EQ(WideToAnsi(c.text.c_str(), buffer, c.size), c.result) << c.size;
    EXPECT_EQ(std::string(buffer), c.buffer);
  }
  char buffer[8] = "before";
  // A null text counts as an empty one: success, with the old content gone.
  EXPECT_EQ(WideToAnsi(nullptr, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "");
}

}  // namespace
