// Section lookup in the profile text, the range check and the version.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "profile/spf_parser.h"

namespace {

// One lookup: count numbers are asked for from the section name, or name_code when code is not
// empty. A row with found false leaves values empty, as nothing is compared then.
struct Lookup {
  const char* what;
  std::string text;
  const char* name;
  const char* code;
  int count;
  bool found;
  std::vector<double> values;  // checked when found
};

TEST(SectionLookup, Table) {
  const std::string longLine(600, 'x');
  // Tokens are converted one by one, and one that is no number gives 0: "# c" inside a section
  // yields 0, 0 before the 1. Lines are read in pieces of 511 characters, so 509 spaces and "1234"
  // split into a piece ending in "12" and a piece "34", giving 12 and 34. In the same way, SLIDE
  // after 511 x starts a new piece and is found as a key.
  const Lookup cases[] = {
      {"exact key", "SLIDE\n1 2 3\n", "SLIDE", "", 3, true, {1, 2, 3}},
      {"any case, further tokens ignored", "sLiDe extra 9 9\n1 2 3\n", "SLIDE", "", 3, true, {1, 2, 3}},
      {"numbers on the key line are not read", "SLIDE 7 8 9\n1 2 3\n", "SLIDE", "", 3, true, {1, 2, 3}},
      {"numbers across lines, commas, tabs, blank lines",
       "X\nSLIDE\r\n1,2\n\n\t3 ,, 4\r\n",
       "SLIDE",
       "",
       4,
       true,
       {1, 2, 3, 4}},
      {"reading stops at the count", "SLIDE\n1 2 3 4 5\n", "SLIDE", "", 2, true, {1, 2}},
      {"a key line in comment is skipped", "#SLIDE\n5\n//SLIDE\n6\nSLIDE\n7\n", "SLIDE", "", 1, true, {7}},
      {"a comment inside a section gives numbers", "SLIDE\n# c\n1\n", "SLIDE", "", 3, true, {0, 0, 1}},
      {"only the first column marks a comment", " #x\n SLIDE\n4\n", "SLIDE", "", 1, true, {4}},
      {"too few numbers take the next name as 0", "SLIDE\n1\nFB\n2\n", "SLIDE", "", 2, true, {1, 0}},
      {"a key on a last line without line feed", "X\n1\nSLIDE", "SLIDE", "", 0, false, {}},
      {"a last number without line feed", "SLIDE\n1 2", "SLIDE", "", 2, false, {}},
      {"the text ends before the count", "SLIDE\n1 2\n", "SLIDE", "", 3, false, {}},
      {"the first of two sections", "SLIDE\n1\nSLIDE\n2\n", "SLIDE", "", 1, true, {1}},
      {"a longer name is another key", "SLIDECOEFFS\n1\nSLIDE\n2\n", "SLIDE", "", 1, true, {2}},
      {"missing section", "FB\n1\n", "SLIDE", "", 1, false, {}},
      {"sensor-maker code", "SLIDE\n1\nSLIDE_SN\n2\n", "SLIDE", "SN", 1, true, {2}},
      {"plain key does not match a coded one", "SLIDE_SN\n2\n", "SLIDE", "", 1, false, {}},
      {"number forms", "N\n-0.25 1.5e1 12abc abc +3 .5 #\n", "N", "", 7, true, {-0.25, 15, 12, 0, 3, 0.5, 0}},
      {"numbers beyond a double", "N\n1e999 -1e999 1e-999\n", "N", "", 3, true, {HUGE_VAL, -HUGE_VAL, 0}},
      {"a line longer than 511 reads as several", longLine.substr(0, 511) + "SLIDE\n3\n", "SLIDE", "", 1, true, {3}},
      {"a token cut at 511 characters", "N\n" + std::string(509, ' ') + "1234\n", "N", "", 2, true, {12, 34}},
      {"reading gives up after its steps", "N\n" + std::string(20000, '\n') + "5\n", "N", "", 1, false, {}},
      {"well within the steps", "N\n" + std::string(5000, '\n') + "5\n", "N", "", 1, true, {5}},
  };
  for (const Lookup& c : cases) {
    // The spare element keeps data() usable for the row with count 0. No row expects -99, so an
    // element the lookup failed to write shows up as a mismatch.
    std::vector<double> values(c.count + 1, -99.0);
    bool found = LookupSection(c.name, c.code, values.data(), c.count, c.text.c_str());
    EXPECT_EQ(found, c.found) << c.what;
    // A wrong result is already reported above, and the array has no defined content after a
    // failed lookup.
    if (!found || !c.found) continue;
    values.resize(c.count);
    EXPECT_EQ(values, c.values) << c.what;
  }
}

TEST(SectionLookup, NoTextFindsNothing) {
  double v = 0;
  EXPECT_FALSE(LookupSection("SLIDE", "", &v, 1, nullptr));
}

// Both ends belong to the range. NaN compares false with everything, so a check written as "below
// the minimum or above the maximum" would let it through; this test pins that it is refused.
TEST(RangeCheck, BoundsAreInclusive) {
  const double values[] = {-5.0, 0.0, 5.0};
  EXPECT_TRUE(inRange(values, -5.0, 5.0, 3));
  EXPECT_FALSE(inRange(values, -4.999, 5.0, 3));
  EXPECT_FALSE(inRange(values, -5.0, 4.999, 3));
  EXPECT_TRUE(inRange(values, -5.0, 4.999, 2));  // only the first count values count
  const double nan[] = {std::nan("")};
  EXPECT_FALSE(inRange(nan, -5.0, 5.0, 1));
}

// The section name matches in any case. A missing section and a null text both give 0.0, so
// callers cannot tell them from a profile that states version 0.
TEST(ProfileVersion, FromItsSection) {
  EXPECT_EQ(ProfileVersion("X\n1\nversion\n1.25\n"), 1.25);
  EXPECT_EQ(ProfileVersion("X\n1\n"), 0.0);
  EXPECT_EQ(ProfileVersion(nullptr), 0.0);
}

}  // namespace
