// The geometry arithmetic against its worked examples.
#include <gtest/gtest.h>

#include "ScanGeometry.h"

namespace {

TEST(Geometry, EngineExtentsBecomePixelsAndATenthOfAnInchAtLeast) {
  // 2550 x 3300 (1/300 inch) at 1000: thousandths of an inch.
  EXPECT_EQ(EngineUnitsToPixels(2550, 1000), 8500);
  EXPECT_EQ(EngineUnitsToPixels(3300, 1000), 11000);
  EXPECT_EQ(MinimumExtent(0, 1000), 100);
  EXPECT_EQ(MinimumExtent(0, 75), 7);
  EXPECT_EQ(MinimumExtent(60, 200), 40);
  EXPECT_EQ(EngineUnitsToPixels(2550, 75), 637);  // 8500 x 75 / 1000, truncated
}

TEST(Geometry, ResolutionListsMergeWithinTheBoundsAndGiveTheQualityResolution) {
  const LONG x[] = {75, 150, 300, 600}, y[] = {150, 300, 1200};
  const struct {
    LONG low, high, def;
    std::vector<LONG> list;
    LONG quality;
  } rows[] = {
      {75, 600, 150, {75, 150, 300, 600}, 300},
      {75, 1200, 150, {75, 150, 300, 600, 1200}, 300},
      {150, 300, 600, {150, 300}, 1200},  // the quality value ignores the bounds
      {75, 1200, 1200, {75, 150, 300, 600, 1200}, 1200},
      {75, 1200, 2400, {75, 150, 300, 600, 1200}, 2400},  // none above: the default
  };
  for (const auto& r : rows) {
    std::vector<LONG> list;
    LONG quality = 0;
    MergeResolutions(x, 4, y, 3, r.low, r.high, r.def, &list, &quality);
    EXPECT_EQ(list, r.list) << r.def;
    EXPECT_EQ(quality, r.quality) << r.def;
  }
}

}  // namespace
