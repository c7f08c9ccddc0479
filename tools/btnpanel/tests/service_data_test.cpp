// The feeder's service recommendations from its counters.
#include <gtest/gtest.h>

#include "ServiceData.h"

namespace {

// One row of the table; what appears in the failure message, since the rows share a single test.
struct Case {
  const char* what;
  SERVICE_DATA data;
  bool clean, replace;
};

// The advice rests on differences: S is pages - atClean and R is pages - atRoller. Data(30000,
// 20000, 5000, ...) therefore means S 10,000 and R 25,000.
SERVICE_DATA Data(LONG pages, LONG atClean, LONG atRoller, LONG jams, DWORD e1 = 0, DWORD e2 = 0, DWORD e3 = 0,
                  bool is5130 = false, DWORD e1Pages = 0, DWORD e2Pages = 0) {
  SERVICE_DATA d;
  d.nAdfPages = pages;
  d.nPagesAtClean = atClean;
  d.nPagesAtRoller = atRoller;
  d.nJams = jams;
  d.dwError1 = e1;
  d.dwError2 = e2;
  d.dwError3 = e3;
  d.b5130 = is5130;
  d.dwError1Pages = e1Pages;
  d.dwError2Pages = e2Pages;
  return d;
}

TEST(ServiceAdvice, FollowsTheRecommendationTable) {
  // Many rows sit on either side of a limit, such as S 25,000 and 24,999 or R 75,000 and 74,999,
  // so a comparison off by one shows up. In the 5130 rows the last error is 12000 - 11700 = 300
  // pages back and 11700 - 11000 = 700 from the one before; 500 back or 1,000 apart is already too
  // far. The last row gives 100 - 5000 = -4900 and must advise nothing.
  const Case cases[] = {
      {"nothing counted", Data(0, 0, 0, 0), false, false},
      {"S 9,999 with errors 4 and 4", Data(9999, 0, 0, 0, 4, 4), true, false},
      {"S 4,999 with errors 4 and 4", Data(4999, 0, 0, 0, 4, 4), false, false},
      {"S 10,000, one jam", Data(10000, 0, 9000, 1), true, false},
      {"S 10,000, no jams", Data(10000, 0, 9000, 0), false, false},
      {"S 25,000, no jams", Data(25000, 0, 24000, 0), true, false},
      {"S 24,999, no jams", Data(24999, 0, 24000, 0), false, false},
      {"R 74,999 alone", Data(74999, 74999, 0, 0), false, false},
      {"R 75,000 alone", Data(75000, 75000, 0, 0), false, true},
      {"5130: errors 24 thrice, R 10,000, S 5,000, J 1", Data(10000, 5000, 0, 1, 24, 24, 24, true), false, true},
      {"5130: errors 4 thrice do not count", Data(10000, 5000, 0, 1, 4, 4, 4, true), false, false},
      {"other: errors 4, 6, 6 count", Data(10000, 5000, 0, 1, 4, 6, 6), false, true},
      {"R 25,000, S 10,000, two errors, r above 5", Data(30000, 20000, 5000, 1, 6, 6, 0), true, true},
      {"R 25,000, S 10,001 is too many since cleaning", Data(30001, 20000, 5001, 1, 6, 6, 0), true, false},
      {"5130: S 2,000 with errors 4, 4 close together", Data(12000, 10000, 12000, 0, 4, 4, 0, true, 11700, 11000), true,
       false},
      {"5130: the errors 1,000 pages apart", Data(12000, 10000, 12000, 0, 4, 4, 0, true, 11700, 10700), false, false},
      {"5130: the last error 500 pages back", Data(12000, 10000, 12000, 0, 4, 4, 0, true, 11500, 11000), false, false},
      {"other models: S 2,000 with errors 4, 4 is too few", Data(4000, 2000, 4000, 0, 4, 4), false,
       false},
      {"page counts below the service marks", Data(100, 5000, 5000, 0), false, false},
  };
  for (const Case& c : cases) {
    const SERVICE_ADVICE advice = AdviseService(c.data);
    // EXPECT lets the remaining rows run after a mismatch.
    EXPECT_EQ(advice.bClean, c.clean) << c.what;
    EXPECT_EQ(advice.bReplace, c.replace) << c.what;
  }
}

}  // namespace
