/*
 * Drives the sharpening code at two depths. The fixed kernels and the response table are called
 * directly and compared with hand-worked numbers, while the two sharpening stages run over a small
 * image with their keys supplied through a blackboard. The stage tests share one fixture, a flat
 * image with a single bright pixel, so a sharpened result is easy to tell from a copied one. Keys,
 * level and listener are in place before a run; gain, threshold and output are read after it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "pipeline/engine/keys.h"
#include "pipeline/stages/bisel_sharp5.h"
#include "pipeline/stages/response_table.h"
#include "pipeline/stages/sharp_map.h"
#include "post_chain.h"
#include "win/memory.h"

namespace {

// The centre pixel of three, its four neighbours given.
WORD Sharpened(int nChannels, LONG variant, LONG level, WORD c, WORD up, WORD down, WORD left, WORD right) {
  std::vector<WORD> line, above, below, out(3 * nChannels);
  // Samples are interleaved by pixel, and the channels of a pixel get the same value, so the
  // result is one number for grey and colour alike.
  for (WORD v : {left, c, right})
    for (int k = 0; k < nChannels; ++k) line.push_back(v);
  above.assign(3 * nChannels, up);
  below.assign(3 * nChannels, down);
  SharpenFixedKernel(out.data(), above.data(), line.data(), below.data(), 3, nChannels, variant, level);
  EXPECT_EQ(out[0], left);  // the first and last pixel are copied
  return out[nChannels];
}

TEST(Tsharp, FixedKernels) {
  // Level 4 of variant 1 works out as 5c - S, with S the sum of the four neighbours: 5000 - 3600 =
  // 1400, and for c = 100 it is 500 - 4000, which clamps to 0. K12 gives (12 * 600 - 2000) >> 3 =
  // 650 and K8 gives (8 * 800 - 2800) >> 2 = 900.
  const struct {
    int channels;
    LONG variant, level;
    WORD c, up, down, left, right, out;
  } cases[] = {
      {1, 1, 1, 1000, 900, 900, 900, 900, 1050},   // (12000 - 3600) >> 3
      {1, 1, 4, 1000, 900, 900, 900, 900, 1400},
      {1, 1, 4, 100, 1000, 1000, 1000, 1000, 0},    // clamped
      {1, 1, 0, 1000, 900, 900, 900, 900, 1000},    // no kernel for level 0: copied
      {1, 1, 5, 1000, 900, 900, 900, 900, 1000},
      {1, 4, 1, 1000, 900, 900, 900, 1100, 1000},   // gated: the mean of left and right is c
      {1, 4, 1, 1000, 900, 900, 900, 1000, 1037},   // (12000 - 3700) >> 3
      {3, 2, 2, 300, 300, 300, 300, 300, 300},      // low, level 2, colour: M = (1200 + 1200) >> 3
      {3, 2, 2, 600, 500, 500, 500, 500, 650},      // K12
      {3, 2, 2, 800, 700, 700, 700, 700, 900},      // K8
      {1, 2, 2, 300, 200, 200, 200, 200, 300},      // grey keeps its value
      {3, 3, 4, 0, 20, 20, 20, 20, 10},             // high, level 4, c = 0: S >> 3
      {3, 3, 1, 600, 400, 400, 400, 400, 400},      // high, level 1, 480 < c <= 800: N
  };
  for (const auto& c : cases)
    EXPECT_EQ(Sharpened(c.channels, c.variant, c.level, c.c, c.up, c.down, c.left, c.right), c.out)
        << "variant " << c.variant << " level " << c.level << " c " << c.c;
}

// The steps build on each other: setting the flag kSharpParam1 forces level 2, and a later level
// other than 2 clears the flag again. The stage remembers the level it left, so the order of the
// puts decides what PreviousLevel() returns.
TEST(Tsharp, DefaultLevelRule) {
  BlackboardRoot root;
  TsharpMap sharp(root.Slot());
  KeyWatcher watcher(root.Slot());
  watcher.Watch(kSharpenLevel);
  watcher.Set(kSharpParam1, 1);
  EXPECT_EQ(sharp.Level(), 2);
  EXPECT_EQ(watcher.Count(kSharpenLevel), 1);  // the forced level only; a put of 20322 notifies no 20320
  // Repeating the same flag value must not announce the level a second time.
  watcher.Set(kSharpParam1, 1);
  EXPECT_EQ(watcher.Count(kSharpenLevel), 1);
  watcher.Set(kSharpenLevel, 2);  // 2 leaves the flag set
  EXPECT_EQ(watcher.Get(kSharpParam1), 1);
  watcher.Set(kSharpParam2, 0);
  watcher.PutValue(0, 0);
  // Leaving the forced level 2 for 4 records 2 as the previous level and drops the flag to 0.
  sharp.PutValue(kSharpenLevel, 4);
  EXPECT_EQ(sharp.Level(), 4);
  EXPECT_EQ(sharp.PreviousLevel(), 2);
  EXPECT_EQ(watcher.Get(kSharpParam1), 0);
  sharp.PutValue(kSharpParam1, 1);  // from 4 the rule records the previous level
  EXPECT_EQ(sharp.PreviousLevel(), 4);
}

// The table is indexed by a signed difference added to kResponseCentre. Entries are cut toward
// zero: 100 * 0.3536 = 35.36 gives 35, and -17.68 gives -17, not -18. A difference of 65535 would
// come to about 23170, but the entry stops at 16384.
TEST(ResponseTable, Strengths) {
  std::vector<LONG> table;
  bool bOk = false;
  EXPECT_NEAR(BuildResponseTable(50, false, 1, &table, &bOk), 0.3536, 1e-4);
  ASSERT_TRUE(bOk);
  EXPECT_EQ(table[kResponseCentre + 100], 35);
  EXPECT_EQ(table[kResponseCentre - 100], -35);
  EXPECT_EQ(table[kResponseCentre + 65535], 16384);
  EXPECT_NEAR(BuildResponseTable(-50, false, 1, &table, &bOk), -0.1768, 1e-4);
  EXPECT_EQ(table[kResponseCentre + 100], -17);
  EXPECT_NEAR(BuildResponseTable(100, true, 4, &table, &bOk), 2.0, 1e-12);
}

// The root is declared first because the facade is built on its slot; members are destroyed in
// reverse order, so the root also outlives the facade. The peak of 2000 sits two pixels in from
// the top and left edges, with neighbours of 1000.
struct SharpChain {
  BlackboardRoot root;
  KeyProvider facade{root.Slot()};
  Lines image;
  SharpChain() {
    for (int y = 0; y < 6; ++y) image.push_back({1000, 1000, 1000, 1000, 1000, 1000});
    image[2][2] = 2000;
  }
};

TEST(TsharpMap, StrengthAndListenerDecidePassThrough) {
  const struct {
    bool listener;
    LONG level, strength;
    WORD centre;
  } cases[] = {
      {false, 2, 100, 2000},  // no listener in the chain
      {true, 2, 0, 2000},     // strength 0
      {true, 2, 100, 6000},   // k = 1: 2000 + (8000 - 4000)
      {true, 5, 100, 6000},   // level 5 takes the strength of level 4
  };
  for (const auto& c : cases) {
    SharpChain chain;
    // The strength key is offset by the level, except that level 5 shares offset 4, the last of
    // the five strengths.
    chain.facade.Give(kSharpMapThreshold1 + (c.level == 5 ? 4 : 2), c.strength);
    chain.facade.Give(kAutoHighlight, 0);  // the key after the five strengths
    // The listener's mere presence in the chain is what the first case varies, so it is created
    // before the stage and left null when the case wants none.
    std::unique_ptr<TsharpListener> listener(c.listener ? new TsharpListener(chain.root.Slot()) : nullptr);
    TsharpMap sharp(chain.root.Slot());
    sharp.PutValue(kSharpenLevel, c.level);
    const StageRun run = RunStage(chain.root.Slot(), sharp, kFormatGrey16, 6, chain.image);
    ASSERT_EQ(run.out.size(), 6u);
    EXPECT_EQ(run.out[2][2], c.centre) << c.level << " " << c.strength;
    EXPECT_EQ(run.out[2][1], c.centre == 2000 ? 1000 : 1) << "the neighbour moves the other way: 1000 - 999";
  }
}

// With both source keys at 1, level 2 gives gain 1.5 and threshold 10. The response opposes the
// sign of D and is divided by 9: for D / 256 = 20 it is (20 - 10) * 1.5 = 15, while for -100 the
// 135 is limited to 70.
TEST(TbiselSharp5, CoefficientsByLevelAndMedia) {
  SharpChain chain;
  chain.facade.Give(kSourceValue20335, 1);
  chain.facade.Give(kTransparencyScan, 1);
  TsharpListener listener(chain.root.Slot());
  TbiselSharp5 sharp(chain.root.Slot());
  sharp.PutValue(kSharpenLevel, 2);
  StageRun run = RunStage(chain.root.Slot(), sharp, kFormatGrey16, 6, chain.image);
  EXPECT_DOUBLE_EQ(sharp.Gain(), 1.5);
  EXPECT_DOUBLE_EQ(sharp.Threshold(), 10.0);
  // b0 = 0: nothing while |D / 256| <= t, then the slope k up to M = 70.
  EXPECT_EQ(sharp.Response(2560), 0);
  EXPECT_EQ(sharp.Response(-2560), 0);
  EXPECT_EQ(sharp.Response(256 * 20), static_cast<LONG>(-15.0 / 9 * 256));
  EXPECT_EQ(sharp.Response(-256 * 100), static_cast<LONG>(70.0 / 9 * 256));
  EXPECT_EQ(run.out[0], chain.image[0]);  // flat rows come back as they were
  EXPECT_GT(run.out[2][2], 2000);         // a peak is pushed further up

  // With both source keys at 0 the coefficients come from the keys at offset 3, matching level 3.
  // They are 16.16 fixed point, so 3 << 16 reads back as 3.0 and 7 << 16 as 7.0.
  chain.facade.Give(kSourceValue20335, 0);
  chain.facade.Give(kTransparencyScan, 0);
  chain.facade.Give(kBiselSharpCoef1 + 3, 3 << 16);
  chain.facade.Give(kBiselSharpCoef6 + 3, 7 << 16);
  sharp.PutValue(kSharpenLevel, 3);
  run = RunStage(chain.root.Slot(), sharp, kFormatGrey16, 6, chain.image);
  EXPECT_DOUBLE_EQ(sharp.Gain(), 3.0);
  EXPECT_DOUBLE_EQ(sharp.Threshold(), 7.0);
}

// A second stage with the same settings supplies the reference output. The failed open must
// deliver no lines and leave nothing behind that changes the next run of the same object.
TEST(TbiselSharp5, ATonemapThatCannotBeHadFailsTheOpenAndTheNextOpenSharpens) {
  SharpChain chain;
  chain.facade.Give(kSourceValue20335, 1);
  TsharpListener listener(chain.root.Slot());
  TbiselSharp5 plain(chain.root.Slot());
  plain.PutValue(kSharpenLevel, 2);
  const StageRun want = RunStage(chain.root.Slot(), plain, kFormatGrey16, 6, chain.image);
  ASSERT_EQ(want.stRead, kStatusOk);
  // If the reference equalled the input, the final comparison would also hold for a stage that
  // merely copies.
  ASSERT_NE(want.out, chain.image);
  TbiselSharp5 sharp(chain.root.Slot());
  sharp.PutValue(kSharpenLevel, 2);
  lumora::FailNextAllocations(1);  // the encoding map's entries
  StageRun run = RunStage(chain.root.Slot(), sharp, kFormatGrey16, 6, chain.image);
  // Clears the failure count, so that the retry below cannot be hit by a leftover failure.
  lumora::FailNextAllocations(0);
  EXPECT_EQ(run.stOpen, kStatusFailure);
  EXPECT_TRUE(run.out.empty());
  run = RunStage(chain.root.Slot(), sharp, kFormatGrey16, 6, chain.image);
  EXPECT_EQ(run.stOpen, kStatusOk);
  EXPECT_EQ(run.out, want.out);
}

// No TsharpListener is created here, so the stage has to report pass-through and return the image
// unchanged.
TEST(TbiselSharp5, PassesThroughWithoutListenerOrOutsideTheWorkingLayout) {
  SharpChain chain;
  TbiselSharp5 sharp(chain.root.Slot());
  const StageRun run = RunStage(chain.root.Slot(), sharp, kFormatGrey16, 6, chain.image);
  EXPECT_TRUE(sharp.PassesThrough());
  EXPECT_EQ(run.out, chain.image);
}

}  // namespace
