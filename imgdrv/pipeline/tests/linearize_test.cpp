/*
 * Tests the curves that linearize print, slide and negative scans, and the two helpers for dark
 * colours and for the knee at the bottom of a curve. Each stage test puts its parameters on a
 * fresh blackboard before it builds the stage, then sends one short line through and compares the
 * samples with values that can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "pipeline/engine/fixed_point.h"
#include "pipeline/engine/keys.h"
#include "pipeline/stages/linearize.h"
#include "post_chain.h"

namespace {

TEST(Linearize, DesaturateDark) {
  // Above the dark level of 436 a pixel is left alone. Below it the channels move together: green
  // 100 against 0 shrinks to 56 against 43, while pure black stays black.
  const struct { WORD in[3]; WORD out[3]; } cases[] = {
      {{2000, 2000, 2000}, {2000, 2000, 2000}},
      {{0, 100, 0}, {43, 56, 43}},
      {{0, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    WORD p[3] = {c.in[0], c.in[1], c.in[2]};
    DesaturateDark(p, 1, 436);
    EXPECT_EQ(std::vector<WORD>(p, p + 3), std::vector<WORD>(c.out, c.out + 3));
  }
}

TEST(Linearize, KneeOfZeroChangesOnlyTheFirstEntry) {
  Ttonemap map(65536);
  map.SetGamma(2.2);
  Ttonemap before(65536);
  before.CopyFrom(map);
  map.Entries()[0] = 77;
  ApplyKnee(&map, 0, 0);
  EXPECT_EQ(map[0], 0);
  for (LONG i = 1; i < 65536; i += 97) ASSERT_EQ(map[i], before[i]) << i;
  // The centre is 16 * 256 = 4096 and the half-width 8 * 128 = 1024. Below lo an entry equals its
  // index; from hi on the earlier curve stands.
  ApplyKnee(&map, 16, 8);  // lo 3072, hi 5120
  EXPECT_EQ(map[3000], 3000);
  EXPECT_EQ(map[5120], before[5120]);
}

TEST(TlinearizePrint, BypassesWithUnitGammasAndZeroBlackPoints) {
  // A gain of 1.5 alone does not end the bypass; a gamma other than 1 or a black point above 0
  // does.
  const struct { double gamma, black, gain; bool bypass; } cases[] = {
      {1.0, 0, 1.5, true}, {2.0, 0, 1.0, false}, {1.0, 10, 1.0, false}};
  for (const auto& c : cases) {
    BlackboardRoot root;
    KeyProvider facade(root.Slot());
    for (int k = 0; k < 3; ++k) {
      facade.Give(kPrintLinCoef1 + k, DoubleToFixed(c.gamma));
      facade.Give(kPrintLinBlack1 + k, DoubleToFixed(c.black));
      facade.Give(kPrintLinGain1 + k, DoubleToFixed(c.gain));
    }
    TlinearizePrint stage(root.Slot());
    const StageRun run = RunStage(root.Slot(), stage, kFormatRgb16, 1, {{100, 30000, 65535}});
    ASSERT_EQ(run.stOpen, 0);
    EXPECT_EQ(stage.IsBypass(), c.bypass) << c.gamma << " " << c.black;
    if (c.black == 10) {
      EXPECT_EQ(run.out[0][0], 0);  // below the black point
    }
  }
}

TEST(TtransparencyLinearize, DarkLevelFromTheKey) {
  // Key 100 gives 655, which is 65535 * 100 / 10000. Key 10 would give only 65 by that rule, so
  // the level stays at 436. Key 0 keeps 436 too but turns desaturation off.
  const struct { LONG key; LONG level; bool desaturate; } cases[] = {{0, 436, false}, {100, 655, true}, {10, 436, true}};
  for (const auto& c : cases) {
    BlackboardRoot root;
    KeyProvider facade(root.Slot());
    facade.Give(kSlideLinParam20288, c.key);
    TtransparencyLinearize stage(root.Slot());
    const StageRun run = RunStage(root.Slot(), stage, kFormatRgb16, 1, {{0, 100, 0}});
    EXPECT_EQ(stage.DarkLevel(), c.level);
    EXPECT_EQ(stage.Desaturates(), c.desaturate);
    // Red enters as 0, so it can only rise when some of the green is blended into it.
    EXPECT_EQ(run.out[0][0] != 0, c.desaturate);
  }
}

TEST(TnegScanLinearize, BlackPointScaleAndGamma) {
  BlackboardRoot root;
  KeyProvider facade(root.Slot());
  // Each channel tests one parameter and leaves its others at their defaults: red the black point,
  // green the gain, blue the gamma.
  facade.Give(kNegLinCoef1, DoubleToFixed(1000));  // red black point as a 16-bit level
  facade.Give(kNegLinGain1 + 1, DoubleToFixed(0.5));
  facade.Give(kNegLinGamma1 + 2, DoubleToFixed(2.0));
  TnegScanLinearize stage(root.Slot());
  const StageRun run = RunStage(root.Slot(), stage, kFormatRgb16, 1, {{1000, 40000, 16384}});
  ASSERT_EQ(run.stOpen, 0);
  EXPECT_EQ(run.out[0][0], 0);
  EXPECT_NEAR(run.out[0][1], 20000, 1);
  EXPECT_NEAR(run.out[0][2], 32768, 64);  // (1/4)^(1/2)
}

// Gammas 2, 0 and 1: the refused gamma 0 keeps the identity for its channel
// instead of the curve of the channel before it.
TEST(LinearizeStages, ARefusedGammaKeepsTheIdentity) {
  const double gammas[3] = {2.0, 0.0, 1.0};
  const auto check = [](const StageRun& run, const char* stage) {
    ASSERT_EQ(run.stOpen, 0) << stage;
    ASSERT_EQ(run.out.size(), 1u) << stage;
    EXPECT_NEAR(run.out[0][0], 32768, 64) << stage;
    // A curve left over from the gamma of 2 would give about 32768 here.
    EXPECT_EQ(run.out[0][1], 16384) << stage;
    EXPECT_EQ(run.out[0][2], 16384) << stage;
  };
  {
    BlackboardRoot root;
    KeyProvider facade(root.Slot());
    for (int c = 0; c < 3; ++c) facade.Give(kNegLinGamma1 + c, DoubleToFixed(gammas[c]));
    TnegScanLinearize stage(root.Slot());
    check(RunStage(root.Slot(), stage, kFormatRgb16, 1, {{16384, 16384, 16384}}), "negative");
  }
  {
    BlackboardRoot root;
    KeyProvider facade(root.Slot());
    for (int c = 0; c < 3; ++c) {
      facade.Give(kSlideLinGamma1 + c, DoubleToFixed(gammas[c]));
      facade.Give(kSlideLinGain1 + c, DoubleToFixed(1.0));
    }
    TtransparencyLinearize stage(root.Slot());
    check(RunStage(root.Slot(), stage, kFormatRgb16, 1, {{16384, 16384, 16384}}), "slide");
  }
}

}  // namespace
