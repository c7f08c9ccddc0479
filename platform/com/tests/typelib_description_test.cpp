/*
 * Checks the parser for the text description of a type library: one good description read field by
 * field, then a list of texts that must be refused with an error message.
 */
#include <gtest/gtest.h>

#include "typelib_description.h"

namespace {

using lumora::com::ParseTypeLibDescription;

TEST(TypeLibDescription, ReadsTheLibraryAndItsMembers) {
  // The text mixes CR LF and LF line ends, has a comment and a blank line, writes one GUID in
  // lower case and ends without a newline. All of these must be accepted.
  constexpr char kText[] =
      "# comment\r\n"
      "library DEVCATALOGLib {9D365B34-AB53-449D-A25C-E6468D65531F} 1.0 \"devcatalog 1.0 Type Library\"\r\n"
      "\r\n"
      "coclass KQScanDriverInfo {18332b26-b003-4105-a85c-f7b201da478c} \"KQScanDriverInfo Class\"\n"
      "interface IKQScanDriverInfo {4DB087D1-9C3B-4C2E-AB9C-92C5EA1E6F64}\n"
      "record __MIDL_IKQScanDriverInfo_0001";
  std::string error;
  auto lib = ParseTypeLibDescription(kText, &error);
  ASSERT_TRUE(lib) << error;
  EXPECT_EQ(lib->name, "DEVCATALOGLib");
  EXPECT_EQ(lib->libid.Data1, 0x9D365B34u);
  EXPECT_EQ(lib->major, 1);
  EXPECT_EQ(lib->minor, 0);
  EXPECT_EQ(lib->helpString, "devcatalog 1.0 Type Library");
  ASSERT_EQ(lib->members.size(), 3u);
  EXPECT_EQ(lib->members[0].helpString, "KQScanDriverInfo Class");
  EXPECT_EQ(lib->members[0].guid.Data1, 0x18332B26u);
  // A record has only a name, and this one also shows that the unterminated last line is read.
  EXPECT_EQ(lib->members[2].kind, "record");
  EXPECT_EQ(lib->members[2].name, "__MIDL_IKQScanDriverInfo_0001");
}

TEST(TypeLibDescription, RefusesWhatItCannotRegister) {
  // After the empty text and the missing library line come a version without a dot, a LIBID one
  // digit short (11 in its last group, not 12), an unclosed quote, an unknown declaration and a
  // repeated library line.
  const char* cases[] = {
      "",
      "coclass C {9D365B34-AB53-449D-A25C-E6468D65531F} \"c\"",  // no library first
      "library L {9D365B34-AB53-449D-A25C-E6468D65531F} 1 \"x\"",
      "library L {9D365B34-AB53-449D-A25C-E6468D65531} 1.0 \"x\"",
      "library L {9D365B34-AB53-449D-A25C-E6468D65531F} 1.0 \"x",
      "library L {9D365B34-AB53-449D-A25C-E6468D65531F} 1.0 \"x\"\nmodule M",
      "library L {9D365B34-AB53-449D-A25C-E6468D65531F} 1.0 \"x\"\n"
      "library L {9D365B34-AB53-449D-A25C-E6468D65531F} 1.0 \"x\"",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(ParseTypeLibDescription(text, &error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
