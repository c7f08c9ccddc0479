// The analysers' shared parts: colour lists, tone and cast setters, saving
// and restoring, the cast <-> level conversions and the density.
#include <gtest/gtest.h>

#include <vector>

#include "pipeline/analysis/auto_color_positive.h"
#include "pipeline/analysis/rgb_list.h"
#include "pipeline/engine/keys.h"
#include "post_chain.h"

namespace {

struct RGB {
  WORD r, g, b;
};

std::vector<LONG> Sums(const TrgbList& list) {
  std::vector<LONG> v;
  for (LONG i = 0; i < list.Count(); ++i) v.push_back(list.At(i).red + list.At(i).green + list.At(i).blue);
  return v;
}

TEST(RgbList, BrightestKeepsEarlierOnTieAndThresholdIsLastSlot) {
  TrgbMaxList list(3);
  for (WORD s : {10, 30, 20, 30}) {
    if (list.Takes(s, 0, 0)) list.Insert(s, 0, 0);
  }
  EXPECT_EQ(Sums(list), (std::vector<LONG>{30, 30, 20}));
  EXPECT_EQ(list.At(0).green, 0);
  EXPECT_EQ(list.Threshold(), 20);
  TrgbMaxNoclipList noclip(3, 52428);
  EXPECT_FALSE(noclip.Takes(52429, 0, 0));  // near clipping: left out
  EXPECT_TRUE(noclip.Takes(52428, 1, 1));
}

TEST(RgbList, DarkestTakesEverythingUntilFullThenOnlyDarker) {
  TrgbMinList list(2, 65535);
  EXPECT_EQ(list.Threshold(), 196608);
  struct Step {
    RGB offer;
    std::vector<LONG> sums;
    LONG threshold;
  };
  const Step steps[] = {
      {{1, 1, 1}, {3}, 196608},
      {{2, 2, 2}, {3, 6}, 6},
      {{5, 5, 5}, {3, 6}, 6},
      {{0, 0, 1}, {1, 3}, 3},
  };
  for (const Step& s : steps) {
    list.Offer(s.offer.r, s.offer.g, s.offer.b);
    EXPECT_EQ(Sums(list), s.sums);
    EXPECT_EQ(list.Threshold(), s.threshold);
  }
  TrgbMinList ten(10, 65535);
  for (WORD v = 0; v < 10; ++v) ten.Offer(60000, 60000, static_cast<WORD>(60000 - v));
  EXPECT_EQ(ten.Count(), 10);
  ten.Reset();
  EXPECT_EQ(ten.Count(), 0);
  ten.Offer(65535, 65535, 65535);
  EXPECT_EQ(ten.Count(), 1);
}

TEST(RgbList, MeanOfEntriesAndOfAnEmptyList) {
  TrgbMinList list(4, 65535);
  list.Offer(100, 200, 300);
  list.Offer(300, 200, 100);
  double r, g, b;
  EXPECT_EQ(list.Mean(&r, &g, &b), 2);
  EXPECT_DOUBLE_EQ(r, 200);
  EXPECT_DOUBLE_EQ(g, 200);
  EXPECT_DOUBLE_EQ(b, 200);
  list.Reset();
  EXPECT_EQ(list.Mean(&r, &g, &b), 0);
  EXPECT_EQ(r, 0);  // defined, not a division by zero
}

TEST(AutoAnalysis, SettersClampAndMarkChanged) {
  BlackboardRoot root;
  TautoColorPositive a(root.Slot());
  a.Rebuild();
  ASSERT_FALSE(a.IsChanged());
  a.SetHighlight(150);
  EXPECT_EQ(a.GetHighlight(), 100);
  EXPECT_TRUE(a.IsChanged());
  a.SetMidtone(-32768);
  EXPECT_EQ(a.GetMidtone(), -100);
  CAST_VECTOR c{3, 4};
  a.SetCast(kCastMidtone, &c);
  EXPECT_NEAR(c.x, 0.6, 1e-12);
  EXPECT_NEAR(c.y, 0.8, 1e-12);
  CAST_VECTOR d{0.3, 0.4};
  a.SetCast(7, &d);  // any other index is the midtone cast
  EXPECT_DOUBLE_EQ(a.GetCast(kCastMidtone).x, 0.3);
  EXPECT_DOUBLE_EQ(a.GetCast(kCastMidtone).y, 0.4);
}

TEST(AutoAnalysis, CastAndLevelsAreInverse) {
  BlackboardRoot root;
  TautoColorPositive a(root.Slot());
  for (LONG k = 0; k < 3; ++k) a.CastToLevels(k, CAST_VECTOR{0, 0});
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(a.Level(kCastHighlight, c), 65535);
    EXPECT_EQ(a.Level(kCastMidtone, c), 32768);
    EXPECT_EQ(a.Level(kCastShadow, c), 0);
  }
  const CAST_VECTOR casts[] = {{0, 0}, {0.3, -0.2}, {-0.5, 0.4}, {0.1, 0.7}};
  for (LONG k = 0; k < 3; ++k) {
    for (const CAST_VECTOR& cast : casts) {
      a.CastToLevels(k, cast);
      a.LevelsToCast(k);
      EXPECT_NEAR(a.GetCast(k).x, cast.x, 2e-3) << k;
      EXPECT_NEAR(a.GetCast(k).y, cast.y, 2e-3) << k;
    }
  }
  a.SetStrengths(1, 0.5, 0.03);
  a.CastToLevels(kCastHighlight, CAST_VECTOR{1, 0});
  EXPECT_EQ(a.Level(kCastHighlight, 0), 0);
  EXPECT_EQ(a.Level(kCastHighlight, 1), 65535);
  EXPECT_EQ(a.Level(kCastHighlight, 2), 65535);
  // All-zero levels name no direction.
  for (int c = 0; c < 3; ++c) a.SetLevel(kCastHighlight, c, 0);
  a.LevelsToCast(kCastHighlight);
  EXPECT_EQ(a.GetCast(kCastHighlight).x, 0);
}

TEST(AutoAnalysis, RestoreBringsBackTheSavedAnalysisUnlessColourCorrectionIsOn) {
  BlackboardRoot root;
  KeyProvider keys(root.Slot());
  keys.Give(kOptColorCorrection, 0);
  TautoColorPositive a(root.Slot());
  a.SetHighlight(40);
  a.RestoreTone();  // nothing saved yet: neutral
  EXPECT_EQ(a.GetHighlight(), 0);
  for (int i = 0; i < 1000; ++i) a.AddSample(30000, 20000, 10000);
  a.Analyse(kAnalyseColor);  // saves no tone values
  a.SetHighlight(40);
  a.RestoreTone();
  EXPECT_EQ(a.GetHighlight(), 0);
  a.Analyse(kAnalyseAll);
  const SHORT nHighlight = a.GetHighlight();
  const CAST_VECTOR cast = a.GetCast(kCastMidtone);
  a.SetHighlight(static_cast<SHORT>(nHighlight - 10));
  CAST_VECTOR none{0, 0};
  a.SetCast(kCastMidtone, &none);
  a.RestoreTone();
  a.RestoreCurves();
  EXPECT_EQ(a.GetHighlight(), nHighlight);
  EXPECT_DOUBLE_EQ(a.GetCast(kCastMidtone).x, cast.x);
  keys.m_values[kOptColorCorrection] = 1;
  a.RestoreCurves();
  EXPECT_EQ(a.GetCast(kCastMidtone).x, 0);
}

TEST(AutoAnalysis, Density) {
  EXPECT_DOUBLE_EQ(TautoAnalysis::Density(65535), 0.0);
  EXPECT_NEAR(TautoAnalysis::Density(6554), 1.0, 1e-4);
  EXPECT_NEAR(TautoAnalysis::Density(0), 4.816, 1e-3);
  EXPECT_EQ(TautoAnalysis::Density(0), TautoAnalysis::Density(1));
}

}  // namespace
