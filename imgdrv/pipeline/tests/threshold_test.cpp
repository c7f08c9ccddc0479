/*
 * Checks the stage that turns 16-bit grey into one bit per pixel, from the packing of a single
 * line up to whole runs. The threshold can come from a preset, a direct put, the user's key or the
 * image histogram, and inversion changes how some of these are read. Most tests change keys on a
 * shared blackboard and then look at the stage's state, so the order of their steps matters.
 */
#include <gtest/gtest.h>

#include "pipeline/engine/keys.h"
#include "pipeline/stages/threshold.h"
#include "post_chain.h"

namespace {

// A sample strictly above t sets its bit. In the second case eleven samples need two bytes, and
// the last three land in the top bits of the second: 110 followed by five spare zeros is 0xC0.
TEST(Tthreshold, LinesPackMostSignificantBitFirst) {
  const struct {
    std::vector<WORD> samples;
    WORD t;
    std::vector<BYTE> bits;
  } cases[] = {
      {{1000, 1001, 999, 65535, 0, 1001, 1001, 1001}, 1000, {0x57}},  // equal to t is black
      {{1001, 0, 1001, 0, 0, 0, 0, 0, 1001, 1001, 0}, 1000, {0xA0, 0xC0}},  // the spare bits stay 0
      {std::vector<WORD>(19, 65535), 28160, {0xFF, 0xFF, 0xE0}},
  };
  for (const auto& c : cases) {
    // The 0x55 fill makes stale bits show up if a byte is merged into instead of fully written.
    std::vector<BYTE> out(c.bits.size(), 0x55);
    ThresholdLine(c.samples.data(), static_cast<LONG>(c.samples.size()), c.t, out.data());
    EXPECT_EQ(out, c.bits);
  }
}

TEST(Tthreshold, KeysPresetsAndInversion) {
  BlackboardRoot root;
  KeyProvider facade(root.Slot());
  facade.Give(kInvert, 0);
  facade.Give(kSourceReady, 1);
  Tthreshold threshold(root.Slot());
  KeyWatcher watcher(root.Slot());
  watcher.Watch(kThreshold);
  // Presets above 5 act as 5, and direct values are clamped to 0..65535.
  const struct { LONG key; LONGLONG value; WORD t; } steps[] = {
      {kThresholdPreset, 1, 39424}, {kThresholdPreset, 5, 20114}, {kThresholdPreset, 9, 20114},
      {kThresholdPreset, 3, 28160}, {kThreshold, 70000, 65535},   {kThreshold, -5, 0},
  };
  for (const auto& s : steps) {
    watcher.Set(s.key, s.value);
    EXPECT_EQ(threshold.Threshold(), s.t) << s.key << " " << s.value;
  }
  watcher.Set(kThresholdPreset, 3);
  // Changing the stored value alone tells nobody; Touch announces it. The threshold then reads
  // back mirrored, 65535 - 28160 = 37375, and a put of 40000 is stored as 65535 - 40000 = 25535.
  facade.m_values[kInvert] = 1;
  facade.Touch(kInvert);
  EXPECT_EQ(watcher.Get(kThreshold), 37375);
  watcher.Set(kThreshold, 40000);  // put in inverted terms
  EXPECT_EQ(threshold.Threshold(), 25535);
  // Inversion is still on, yet the user's threshold is taken as it stands, unlike the 40000 above.
  watcher.Set(kUserThreshold, 1234);
  watcher.Touch(kUserThreshold);
  EXPECT_EQ(threshold.Threshold(), 1234);
  watcher.Set(kThresholdMode, 3);
  EXPECT_EQ(threshold.Mode(), 3);
  EXPECT_EQ(watcher.Get(kHistogramEnable), 3);
  watcher.Set(kThresholdMode, 0);  // mode 1, histogram off
  EXPECT_EQ(threshold.Mode(), 1);
  EXPECT_EQ(watcher.Get(kHistogramEnable), 0);
}

// The result is (49 * e + 51 * d + 49) / 100 in whole numbers. For the first case that is (48951 +
// 51000 + 49) / 100 = 1000; without the added 49 it would fall to 999. The last case has d = 30000
// and e = 39999, which gives 34900.
TEST(Tthreshold, AutomaticThresholdFromTheHistogram) {
  const struct {
    std::vector<std::pair<WORD, int>> levels;  // value, pixels
    WORD user, t;
  } cases[] = {
      {{{1000, 1000}}, 28160, 1000},                  // c = 20, d = 1000, e = 999
      {{{1000, 100}}, 28160, 28160},                  // 100 pixels or fewer: the user's threshold
      {{{100, 500}, {60000, 500}}, 28160, 29451},     // (49 * 59999 + 51 * 100 + 49) / 100
      {{{30000, 990}, {40000, 10}}, 28160, 34900},    // d beyond the user's: the 0.5 % point, e from 39999
  };
  for (const auto& c : cases) {
    BlackboardRoot root;
    KeyProvider facade(root.Slot());
    facade.Give(kDataType, 0);
    Tthreshold threshold(root.Slot());
    facade.Set(kUserThreshold, c.user);
    facade.Touch(kCmdAutoThreshold);
    Lines lines;
    for (const auto& [value, pixels] : c.levels)
      for (int i = 0; i < pixels; i += 10) lines.push_back(std::vector<WORD>(10, value));
    const StageRun run = RunStage(root.Slot(), threshold, kFormatGrey16, 10, lines, 7);
    ASSERT_EQ(run.stClose, 0);
    EXPECT_EQ(threshold.Threshold(), c.t);
  }
}

TEST(Tthreshold, PassThroughForGreyAndTheFoldedHistogram) {
  BlackboardRoot root;
  KeyProvider facade(root.Slot());
  facade.Give(kDataType, 2);
  facade.Give(kInvert, 1);
  Tthreshold threshold(root.Slot());
  facade.Set(kHistogramEnable, 1);
  StageRun run = RunStage(root.Slot(), threshold, kFormatGrey16, 3, {{1, 2, 3}});
  EXPECT_EQ(run.out[0], (std::vector<WORD>{1, 2, 3}));  // grey data passes
  facade.m_values[kDataType] = 0;
  facade.Touch(kDataType);
  // Inverted samples are folded by 16 into 4096 bins: 0 and 15 become 65535 and 65520, both bin
  // 4095, while 16 becomes 65519 and drops to bin 4094. The count of 8 covers this run alone,
  // without the three grey pixels before it.
  run = RunStage(root.Slot(), threshold, kFormatGrey16, 4, {{0, 15, 16, 65535}, {0, 0, 0, 0}});
  EXPECT_EQ(run.output.format, kFormatBilevel);
  EXPECT_EQ(threshold.PixelCount(), 8);
  EXPECT_EQ(threshold.FoldedHistogram()[4095], 6);  // inverted: value 0 folds to the top bin
  EXPECT_EQ(threshold.FoldedHistogram()[0], 1);
  SampleRecord rec{};
  threshold.SetThreshold(1000);
  TestSource source(root.Slot(), kFormatGrey16, 4, {});
  // The source answers 1, and the stage must return that status while still mapping the samples.
  // Here a sample equal to the threshold maps to 65535, whereas ThresholdLine gives it a 0 bit.
  source.m_stMapSample = 1;
  threshold.SetSource(&source);
  rec.secondTriple[0] = 1000;
  rec.secondTriple[1] = 999;
  EXPECT_EQ(threshold.MapSample(&rec), 1);
  EXPECT_EQ(rec.secondTriple[0], 65535);
  EXPECT_EQ(rec.secondTriple[1], 0);
}

}  // namespace
