// Histogram statistics and the remap through a tone curve.
#include <gtest/gtest.h>

#include "pipeline/stages/histogram.h"
#include "pipeline/stages/tonemap.h"
#include "win/memory.h"

namespace {

void Fill(Histogram& h, std::initializer_list<LONG> counts) {
  LONG i = 0;
  for (LONG c : counts) h.Add(i++, c);
}

// For the skewed histogram the mean is (2 * 6 + 7 * 2) / 8 = 3.25. Percentiles are counted from
// their own end: the top bin 7 holds 2 of 8, or 25 percent, which already covers the 20 asked for.
TEST(Histogram, Statistics) {
  Histogram empty(4), flat(4), skewed(8);
  Fill(flat, {1, 1, 1, 1});
  Fill(skewed, {0, 0, 6, 0, 0, 0, 0, 2});
  const struct {
    const Histogram* h;
    double mean, lowP, highP, upTo1;
  } cases[] = {
      {&empty, 0.0, 0, 3, 0.0},
      {&flat, 1.5, 1, 2, 50.0},
      {&skewed, 3.25, 2, 7, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.h->Mean(), c.mean);
    EXPECT_EQ(c.h->LowPercentile(50), c.lowP);
    EXPECT_EQ(c.h->HighPercentile(c.h == &skewed ? 20 : 50), c.highP);
    EXPECT_EQ(c.h->PercentUpTo(1), c.upTo1);
  }
  // A bin outside the range reads as 0, while PercentUpTo clamps its index, so -5 gives the share
  // of bin 0.
  EXPECT_EQ(flat.Bin(4), 0);
  EXPECT_EQ(flat.Bin(-1), 0);
  EXPECT_EQ(empty.Sum(), 0);
  EXPECT_EQ(flat.PercentUpTo(99), 100.0);
  EXPECT_EQ(flat.PercentUpTo(-5), 25.0);
  EXPECT_EQ(flat.MeanScaled(256), 96.0);
  // Scaled results are stretched to the given range: bin 2 of 8 becomes 2 * 4096 / 8 = 1024.
  EXPECT_EQ(skewed.LowPercentileScaled(50, 4096), 1024);
  EXPECT_EQ(skewed.HighPercentileScaled(20, 4096), 3584);
  EXPECT_EQ(flat.PercentUpToFraction(1, 2), 75.0);  // bin int(0.5 * 4 + 0.5) = 2
  EXPECT_EQ(flat.PercentUpToFraction(1, 0), 0.0);
  EXPECT_EQ(flat.LowPercentile(100), 3);
  EXPECT_EQ(flat.HighPercentile(100), 0);
}

TEST(Histogram, RemapMovesTheCountsThroughTheCurve) {
  Histogram source(4096), target(4096);
  for (LONG i = 0; i < 4096; i += 7) source.Add(i, i + 1);
  Ttonemap identity;
  // The target is used for three remaps and its sum must match each time, so Remap has to clear
  // the old counts first.
  target.Remap(identity, source);
  for (LONG i : {0, 7, 4095, 4088, 3}) EXPECT_EQ(target.Bin(i), source.Bin(i)) << i;
  EXPECT_EQ(target.Sum(), source.Sum());

  Ttonemap inverting;
  inverting.SetSegment(0, 65535, 65535, 0, true);
  target.Remap(inverting, source);
  EXPECT_EQ(target.Bin(4095), source.Bin(0));
  EXPECT_EQ(target.Sum(), source.Sum());

  Ttonemap small(256);
  target.Remap(small, source);  // fewer entries than bins: nothing falls outside
  EXPECT_EQ(target.Sum(), source.Sum());
}

// The failure is armed right before the constructor, whose allocation it must hit. Without bins
// the statistics answer 0, and Clear must still be callable.
TEST(Histogram, NoMemoryLeavesNoBins) {
  lumora::FailNextAllocations(1);
  Histogram h(16);
  EXPECT_EQ(h.BinCount(), 0);
  EXPECT_EQ(h.Mean(), 0.0);
  EXPECT_EQ(h.LowPercentile(50), 0);
  EXPECT_EQ(h.PercentUpTo(3), 0.0);
  h.Clear();
}

}  // namespace
