/*
 * Checks the colour matrix stages at three levels: fixed-point coefficients, the matrix that a
 * saturation, mode, key or profile produces, and the samples that leave a run. The two coefficient
 * tests call plain functions, while the stage tests hang a stage on the slot of their own
 * BlackboardRoot. Pixel values go through RunStage, mostly by way of Pixel, which links source,
 * stage and sink for one line. Where keys take part, a KeyProvider on the same root answers them
 * and must have them before the stage asks.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pipeline/engine/fixed_point.h"
#include "pipeline/engine/keys.h"
#include "pipeline/stages/matrix_sw.h"
#include "post_chain.h"

namespace {

// Runs a single RGB pixel as a one-line image. RunStage takes a mutable stage because it links and
// unlinks its source, hence the cast, which is legal since the callers' stages are not const
// objects. If no line arrives, the empty result fails the caller's comparison instead of being
// indexed.
std::vector<WORD> Pixel(const TmatrixSW& stage, WORD r, WORD g, WORD b, RootSlot* pRoot) {
  TmatrixSW& s = const_cast<TmatrixSW&>(stage);
  const StageRun run = RunStage(pRoot, s, kFormatRgb16, 1, {{r, g, b}});
  EXPECT_EQ(run.stRead, 0);
  return run.out.empty() ? std::vector<WORD>{} : run.out[0];
}

TEST(MatrixFixedPoint, CoefficientsTruncateTowardZero) {
  // The expected values fit x * 1024 + 0.5 cut toward zero: 0.11 gives 113.14 and so 113, while
  // -0.125 gives -127.5 and so -127, one above the exact -128.
  const struct { double x; LONG k; } cases[] = {{-0.125, -127}, {1.25, 1280}, {0.3, 307}, {0.59, 604}, {0.11, 113},
                                               {-0.25, -255}, {1.0, 1024}, {0.0, 0}};
  for (const auto& c : cases) EXPECT_EQ(MatrixFixed(c.x), c.k) << c.x;
}

TEST(MatrixFixedPoint, SaturationMatrixShapes) {
  Matrix3 m;
  // Below 1 the numbers fit a blend of identity and plain average: the diagonal is (1 + 2s) / 3
  // and the rest (1 - s) / 3, so 0.5 gives 0.6667 and 0.1667.
  SaturationMatrix(&m, 0.5);
  EXPECT_NEAR(m.m[0][0], 0.6667, 1e-4);
  EXPECT_NEAR(m.m[0][1], 0.1667, 1e-4);
  SaturationMatrix(&m, 0);
  EXPECT_NEAR(m.m[1][1], 1.0 / 3, 1e-6);
  EXPECT_NEAR(m.m[1][2], 1.0 / 3, 1e-6);
  // Above 1 the slope is gentler: 2 gives 1.5 and -0.25, not 1.6667 and -0.3333. The row still
  // sums to 1, which keeps greys unchanged.
  SaturationMatrix(&m, 2);
  EXPECT_DOUBLE_EQ(m.m[2][2], 1.5);
  EXPECT_DOUBLE_EQ(m.m[2][0], -0.25);
  SaturationMatrix(&m, 1);
  EXPECT_TRUE(IsNearIdentity(m));
}

TEST(TmatrixSW, SaturationIsLimitedAndSnapped) {
  BlackboardRoot root;
  TmatrixSW stage(root.Slot());
  const struct { double in, stored; } cases[] = {{1.003, 1.0}, {3, 1.5}, {-1, 0}, {0.5, 0.5}, {0.996, 1.0}, {1.05, 1.05}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(stage.SetSaturation(c.in), c.stored) << c.in;
    // Snapping has to yield a true identity matrix, because that is what lets the stage skip its
    // work; 1.05 must not be taken for one.
    EXPECT_EQ(IsNearIdentity(stage.ActiveMatrix()), c.stored == 1.0) << c.in;
  }
  TmatrPrint print(root.Slot());
  EXPECT_DOUBLE_EQ(print.SetSaturation(1.009), 1.0);  // the print form snaps up to 1.0099
  EXPECT_DOUBLE_EQ(stage.SetSaturation(1.009), 1.009);
}

TEST(TmatrixSW, PixelsThroughTheModes) {
  BlackboardRoot root;
  TmatrixSW stage(root.Slot());
  // Worked in 1024ths, mode 1 gives (307 * 1000 + 604 * 2000 + 113 * 3000) / 1024 = 1810.5, cut to
  // 1810. At saturation 1.5 white sums to 1026 / 1024 of full scale and is clipped.
  const struct {
    LONG mode;
    double saturation;
    WORD in[3];
    WORD out[3];
  } cases[] = {
      {0, 1.5, {65535, 65535, 65535}, {65535, 65535, 65535}},  // sums above the limit stay white
      {0, 1.5, {0, 65535, 0}, {0, 65535, 0}},                  // negative sums become 0
      {1, 1.0, {1000, 2000, 3000}, {1810, 1810, 1810}},        // grey from the luminance
      {2, 1.0, {1000, 2000, 3000}, {1000, 1000, 1000}},
      {3, 1.0, {1000, 2000, 3000}, {2000, 2000, 2000}},
      {4, 1.0, {1000, 2000, 3000}, {3000, 3000, 3000}},
      {5, 1.0, {1000, 2000, 3000}, {1000, 2000, 3000}},
  };
  for (const auto& c : cases) {
    stage.SetMatrixMode(c.mode);
    stage.SetSaturation(c.saturation);
    const std::vector<WORD> out = Pixel(stage, c.in[0], c.in[1], c.in[2], root.Slot());
    EXPECT_EQ(out, std::vector<WORD>(c.out, c.out + 3)) << "mode " << c.mode;
  }
}

// A saturation set after the mode must not replace the grey matrix, so the result equals that of
// mode 1 at saturation 1.0.
TEST(TmatrixSW, SaturationKeepsTheGreyMode) {
  BlackboardRoot root;
  TmatrixSW stage(root.Slot());
  stage.SetMatrixMode(1);
  stage.SetSaturation(1.4);
  EXPECT_EQ(Pixel(stage, 1000, 2000, 3000, root.Slot()), (std::vector<WORD>{1810, 1810, 1810}));
}

TEST(TmatrixSW, KeysDriveSaturationAndMode) {
  BlackboardRoot root;
  KeyProvider facade(root.Slot());
  facade.Give(kMatrixDirty, 0);
  TmatrixSW stage(root.Slot());
  // The watcher listens before the first Set, otherwise the count of 2 below would miss the put.
  KeyWatcher watcher(root.Slot());
  watcher.Watch(kSaturation);
  facade.Set(kSaturation, DoubleToFixed(1.25));
  EXPECT_EQ(facade.Get(kSaturation), DoubleToFixed(1.25));
  facade.Set(kMatrixValue20165, 3);
  EXPECT_EQ(facade.Get(kMatrixValue20165), 3);
  // Mode 3 feeds green to all outputs, which would make the m[0][0] checked at the end 0, so the
  // colour mode comes back first.
  stage.SetMatrixMode(0);
  facade.Touch(kMatrixDirty);  // a new image: back to the neutral saturation
  EXPECT_DOUBLE_EQ(stage.GetSaturation(), 1.0);
  EXPECT_EQ(watcher.Count(kSaturation), 2);  // the put and the reset
  facade.Give(kOptFlag20095, 1);           // the boost rides on top of the saturation
  stage.SetSaturation(1.0);
  // By the rule for saturations above 1, (1 + s) / 2 = 1.075 means an effective saturation of
  // 1.15.
  EXPECT_NEAR(stage.ActiveMatrix().m[0][0], 1.075, 1e-9);
}

TEST(TmatrixMult, IdentityAndNonColourInputPassThrough) {
  BlackboardRoot root;
  TmatrixSW stage(root.Slot());
  stage.SetSaturation(1.004);
  StageRun run = RunStage(root.Slot(), stage, kFormatRgb16, 2, {{1, 2, 3, 4, 5, 6}});
  EXPECT_TRUE(stage.Skips());
  stage.SetMatrixMode(1);
  // Grey lines hold one sample per pixel, so there is no triple to multiply and the stage skips
  // although mode 1 is no identity.
  run = RunStage(root.Slot(), stage, kFormatGrey16, 3, {{100, 200, 300}});
  EXPECT_TRUE(stage.Skips());
  EXPECT_EQ(run.out[0], (std::vector<WORD>{100, 200, 300}));
}

TEST(TmatrixMult, DarkRangeFadesTheMatrixIn) {
  BlackboardRoot root;
  TmatrixSW stage(root.Slot());
  stage.SetMatrixMode(2);  // red into all three
  stage.SetProtect(4, 2);  // low 768, top 1280, span 512
  // One sample above 1280 is enough to matrix the whole pixel, so the two 100s become 2000. In the
  // second case 1000 has the weight 232 / 512 and gives 873, 1024 has 256 / 512 and gives 884, and
  // 700 lies below 768.
  const struct { WORD in[3]; WORD out[3]; } cases[] = {
      {{2000, 100, 100}, {2000, 2000, 2000}},  // a sample above the range: fully matrixed
      {{1000, 700, 1024}, {873, 700, 884}},  // 768 + (1000 - 768) * (v - 768) / 512; 700 stays
  };
  for (const auto& c : cases)
    EXPECT_EQ(Pixel(stage, c.in[0], c.in[1], c.in[2], root.Slot()), std::vector<WORD>(c.out, c.out + 3));
}

TEST(TmatrPrint, ProfileProductIsLimitedAndGreyRowComesFromItsRecord) {
  BlackboardRoot root;
  KeyProvider facade(root.Slot());
  const double profile[9] = {2.5, 0, 0, 0, 1, 0, 0, 0, 1};
  const double greyRow[3] = {0.2, 0.7, 0.1};
  facade.Give(kPrintMatrix, reinterpret_cast<LONG_PTR>(profile));
  facade.Give(kPrintMatrixB, reinterpret_cast<LONG_PTR>(greyRow));
  TmatrPrint stage(root.Slot());
  // The largest coefficient, 2.5, is brought down to 1.98 and the others shrink by the same
  // factor, so 1 becomes 0.792 and the proportions hold.
  EXPECT_DOUBLE_EQ(stage.ActiveMatrix().m[0][0], 1.98);
  EXPECT_DOUBLE_EQ(stage.ActiveMatrix().m[1][1], 1.98 / 2.5);
  stage.SetMatrixMode(1);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(stage.ActiveMatrix().m[i][1], 0.7);
  // The slide form keeps the standard green weight although the grey row record is still on the
  // blackboard.
  TmatrSlide slide(root.Slot());
  slide.SetMatrixMode(1);
  EXPECT_DOUBLE_EQ(slide.ActiveMatrix().m[2][1], 0.59);
}

TEST(TmatrixMult, MapSampleFollowsTheUpstreamAnswer) {
  BlackboardRoot root;
  TmatrixSW stage(root.Slot());
  stage.SetMatrixMode(2);
  TestSource source(root.Slot(), kFormatRgb16, 4, {{0}});
  stage.SetSource(&source);
  ASSERT_EQ(stage.Open(), 0);
  SampleRecord rec{};
  rec.secondTriple[0] = 500;
  EXPECT_EQ(stage.MapSample(&rec), 0);  // the source answers 0: nothing mapped
  EXPECT_EQ(rec.secondTriple[1], 0);
  // With an answer of 1 the stage applies its matrix to the record and passes the 1 on; mode 2
  // copies the red 500 into green.
  source.m_stMapSample = 1;
  EXPECT_EQ(stage.MapSample(&rec), 1);
  EXPECT_EQ(rec.secondTriple[1], 500);
}

}  // namespace
