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

// Reduces each entry to its channel sum, so one comparison checks the number of entries and their
// order together.
std::vector<LONG> Sums(const TrgbList& list) {
  std::vector<LONG> v;
  for (LONG i = 0; i < list.Count(); ++i) v.push_back(list.At(i).red + list.At(i).green + list.At(i).blue);
  return v;
}

TEST(RgbList, BrightestKeepsEarlierOnTieAndThresholdIsLastSlot) {
  TrgbMaxList list(3);
  // The first three values fill the list as 30, 20, 10; the second 30 then pushes out the 10,
  // which leaves 20 in the last slot as the threshold.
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
  // 196608 is 3 * 65536, above the largest possible sum of 196605, so a list that is not full
  // takes even pure white.
  EXPECT_EQ(list.Threshold(), 196608);
  struct Step {
    RGB offer;
    std::vector<LONG> sums;
    LONG threshold;
  };
  // The second offer fills the list and the threshold drops to its largest sum, 6. A sum of 15 is
  // then refused, while a sum of 1 pushes out the 6 and leaves 3 as the threshold.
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
  // White is accepted only if Reset also restored the starting threshold; the one left by the ten
  // darker entries would refuse it.
  ten.Offer(65535, 65535, 65535);
  EXPECT_EQ(ten.Count(), 1);
}

TEST(RgbList, MeanOfEntriesAndOfAnEmptyList) {
  TrgbMinList list(4, 65535);
  list.Offer(100, 200, 300);
  list.Offer(300, 200, 100);
  double r, g, b;
  // The return value is the number of entries averaged, and it tells a real mean from the zeros of
  // an empty list.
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
  // Clears the changed mark first, so that the later check can only be met by the setter.
  a.Rebuild();
  ASSERT_FALSE(a.IsChanged());
  a.SetHighlight(150);
  EXPECT_EQ(a.GetHighlight(), 100);
  EXPECT_TRUE(a.IsChanged());
  // The lowest 16-bit value is a hard case for a clamp, because its negation does not fit in 16
  // bits.
  a.SetMidtone(-32768);
  EXPECT_EQ(a.GetMidtone(), -100);
  // A vector of length 5 is scaled to length 1, giving 0.6 and 0.8, and the result is written back
  // into the caller's vector. The next one has length 0.5 and is kept as it is.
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
  // A zero cast must give equal channels: full level for highlights, the middle for midtones and 0
  // for shadows.
  for (LONG k = 0; k < 3; ++k) a.CastToLevels(k, CAST_VECTOR{0, 0});
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(a.Level(kCastHighlight, c), 65535);
    EXPECT_EQ(a.Level(kCastMidtone, c), 32768);
    EXPECT_EQ(a.Level(kCastShadow, c), 0);
  }
  // All of these are shorter than 1, so none should be cut on the way to levels and back.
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
  // With these strengths a full cast along x takes the first channel right down to 0 and leaves
  // the other two at the top.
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
  // Unequal channels give the analysis a colour to work on, so that there is something to save and
  // restore.
  for (int i = 0; i < 1000; ++i) a.AddSample(30000, 20000, 10000);
  a.Analyse(kAnalyseColor);  // saves no tone values
  a.SetHighlight(40);
  a.RestoreTone();
  EXPECT_EQ(a.GetHighlight(), 0);
  a.Analyse(kAnalyseAll);
  const SHORT nHighlight = a.GetHighlight();
  const CAST_VECTOR cast = a.GetCast(kCastMidtone);
  // Tone and cast are both moved away from the saved values, so the checks below can pass only
  // through the restore calls.
  a.SetHighlight(static_cast<SHORT>(nHighlight - 10));
  CAST_VECTOR none{0, 0};
  a.SetCast(kCastMidtone, &none);
  a.RestoreTone();
  a.RestoreCurves();
  EXPECT_EQ(a.GetHighlight(), nHighlight);
  EXPECT_DOUBLE_EQ(a.GetCast(kCastMidtone).x, cast.x);
  // With colour correction on, the same call gives a zero cast instead of the saved one.
  keys.m_values[kOptColorCorrection] = 1;
  a.RestoreCurves();
  EXPECT_EQ(a.GetCast(kCastMidtone).x, 0);
}

TEST(AutoAnalysis, LinesCountLikeSingleSamplesWhateverTheirLengthAndStep) {
  // Lines of odd and even lengths, colour and grey, fed between reads.
  std::vector<WORD> line;
  // The multiplier scatters the values over the 16-bit range while keeping them the same on each
  // run.
  for (int i = 0; i < 3 * 301; ++i) line.push_back(static_cast<WORD>((i * 7919) % 65536));
  BlackboardRoot root;
  TautoColorPositive lines(root.Slot()), samples(root.Slot());
  lines.ResetStatistics();
  samples.ResetStatistics();
  // Both analysers get the same pixels, one by whole lines and one singly. The length of 0 checks
  // that an empty line adds nothing.
  for (LONG n : {301, 300, 1, 0}) {
    lines.AddSamples(line.data(), n, 3);
    for (LONG x = 0; x < n; ++x) samples.AddSample(line[3 * x], line[3 * x + 1], line[3 * x + 2]);
    EXPECT_EQ(lines.RedHistogram().Sum(), samples.RedHistogram().Sum()) << n;  // read between lines
  }
  // With a step of 1 each value counts as a grey pixel, so the comparison feeds it to all three
  // channels.
  lines.AddSamples(line.data(), 301, 1);
  for (LONG x = 0; x < 301; ++x) samples.AddSample(line[x], line[x], line[x]);
  for (int c = 0; c < 3; ++c) {
    const Histogram& a = c == 0 ? lines.RedHistogram() : c == 1 ? lines.GreenHistogram() : lines.BlueHistogram();
    const Histogram& b = c == 0 ? samples.RedHistogram() : c == 1 ? samples.GreenHistogram() : samples.BlueHistogram();
    // ASSERT stops at the first bin that differs, where EXPECT could report thousands.
    for (LONG i = 0; i < 4096; ++i) ASSERT_EQ(a.Bin(i), b.Bin(i)) << "channel " << c << " bin " << i;
  }
  EXPECT_EQ(Sums(lines.BrightList()), Sums(samples.BrightList()));
  EXPECT_EQ(Sums(lines.DarkList()), Sums(samples.DarkList()));
  // This line is added and then reset without a read in between, so counts not yet read must be
  // dropped too.
  lines.AddSamples(line.data(), 301, 3);  // not read before the reset
  lines.ResetStatistics();
  EXPECT_EQ(lines.RedHistogram().Sum(), 0) << "a reset clears both sets of bins";
}

// Density is the negative base-10 logarithm of level / 65535: 6554 is about a tenth of full scale
// and gives 1. Level 0 counts as level 1, which gives the finite maximum of about 4.816.
TEST(AutoAnalysis, Density) {
  EXPECT_DOUBLE_EQ(TautoAnalysis::Density(65535), 0.0);
  EXPECT_NEAR(TautoAnalysis::Density(6554), 1.0, 1e-4);
  EXPECT_NEAR(TautoAnalysis::Density(0), 4.816, 1e-3);
  EXPECT_EQ(TautoAnalysis::Density(0), TautoAnalysis::Density(1));
}

}  // namespace
