/*
 * Feeds small INF texts to InfFile::Parse and checks either the resulting lines or the exact error
 * message.
 */
#include <gtest/gtest.h>

#include "inf_file.h"

namespace {

using lumora::devinstall::InfFile;

TEST(InfFile, LinesFieldsQuotesCommentsAndStrings) {
  InfFile inf;
  std::string error;
  // [Strings] comes last and spells the name in another case than %Name%, so the test passes only
  // if expansion waits for the whole text and ignores case.
  ASSERT_TRUE(inf.Parse("; a comment\n"
                        "[Sec]\n"
                        "Key = %Name%, \"a, b\" , plain ; trailing comment\n"
                        "HKR,Events\\Scan,Index,0x00010001,0\n"
                        "Joined = one,\\\n"
                        "   two\n"
                        "Quote = \"say \"\"hi\"\"\", %missing%, 100%%\n"
                        "[sec]\n"
                        "Second = more\n"
                        "[Strings]\n"
                        "name = \"Scan button\"\n",
                        &error))
      << error;
  const auto* lines = inf.Section("SEC");
  ASSERT_NE(lines, nullptr);
  // Also guards the loop below, which indexes expected by line and has five rows to match.
  ASSERT_EQ(lines->size(), 5u);  // a repeated section continues the first
  const struct {
    std::string key;
    std::vector<std::string> fields;
  } expected[] = {
      {"Key", {"Scan button", "a, b", "plain"}},
      {"", {"HKR", "Events\\Scan", "Index", "0x00010001", "0"}},
      {"Joined", {"one", "two"}},
      {"Quote", {"say \"hi\"", "%missing%", "100%"}},
      {"Second", {"more"}},
  };
  for (std::size_t i = 0; i < lines->size(); ++i) {
    EXPECT_EQ((*lines)[i].key, expected[i].key) << i;
    EXPECT_EQ((*lines)[i].fields, expected[i].fields) << i;
  }
  // Joined has two fields, and Value returns just the first.
  EXPECT_EQ(inf.Value("sec", "joined"), "one");
  EXPECT_EQ(inf.Section("None"), nullptr);
}

TEST(InfFile, MalformedTextIsRefusedWithItsLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"Key = value\n", "line 1: text before the first section"},
      {"[Sec\n", "line 1: section name without ']'"},
      {"[Sec]\n\nKey = \"open\n", "line 3: unterminated quote"},
  };
  for (const auto& c : cases) {
    InfFile inf;
    std::string error;
    EXPECT_FALSE(inf.Parse(c.text, &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
