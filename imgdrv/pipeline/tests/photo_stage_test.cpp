// The photo tone stages: their keys, the analysis area, the slide's
// neutralisation, and two-pass runs (analysis, then delivery) that correct a
// colour cast and turn a negative into a positive.
#include <gtest/gtest.h>

#include <cmath>

#include "pipeline/engine/keys.h"
#include "pipeline/stages/phot_neg.h"
#include "pipeline/stages/phot_prt.h"
#include "pipeline/stages/phot_transparency.h"
#include "post_chain.h"

namespace {

// With inversion on, the keys speak for the inverted picture: shadow and highlight change places
// and change sign, while the midtone only changes sign. A shadow of 30 therefore reads as a
// highlight of -30.
TEST(PhotoStage, ToneKeysSwapAndNegateWhenInverted) {
  BlackboardRoot root;
  KeyProvider keys(root.Slot());
  keys.Give(kInvert, 1);
  TphotPrt stage(root.Slot());
  stage.Analysis().SetShadow(30);
  EXPECT_EQ(stage.Get(kAutoHighlight), -30);
  EXPECT_EQ(stage.Get(kHighlight), -30);
  stage.Set(kAutoMidtone, 20);
  EXPECT_EQ(stage.Analysis().GetMidtone(), -20);
  stage.Set(kAutoHighlight, 25);
  EXPECT_EQ(stage.Analysis().GetShadow(), -25);
  // The analysis keeps its own values and the swap happens on key access, so once inversion is off
  // the stored shadow of -25 reads back as it is.
  keys.Set(kInvert, 0);
  EXPECT_EQ(stage.Get(kAutoShadow), -25);
  stage.Set(kHueX, 0x8000);  // 0.5 in 16.16
  EXPECT_DOUBLE_EQ(stage.Analysis().GetCast(kCastMidtone).x, 0.5);
  EXPECT_EQ(stage.Get(kHueX), 0x8000);
  TphotTransparency slide(root.Slot());
  // -0x4000 / 65536 is -0.25. The slide's hue keys act on the highlight cast, where the print's
  // act on the midtone cast.
  slide.Set(kHueY, -0x4000);
  EXPECT_DOUBLE_EQ(slide.Analysis().GetCast(kCastHighlight).y, -0.25);
}

TEST(PhotoStage, SlideStagesShareOneHalfDensityMapWhileAnyExists) {
  BlackboardRoot root;
  // This holds only if no slide stage is alive anywhere in the process, so tests that make one
  // must let it go before they end.
  ASSERT_EQ(TphotTransparency::SharedDensityMap(), nullptr);
  {
    TphotTransparency first(root.Slot());
    const Ttonemap* pMap = TphotTransparency::SharedDensityMap();
    ASSERT_NE(pMap, nullptr);
    ASSERT_EQ(pMap->Count(), 65536);
    EXPECT_EQ((*pMap)[0], 0);
    // The values fit v * 32767 / 65535 cut down: 32768 gives 16383.75 and so 16383, not 16384.
    EXPECT_EQ((*pMap)[32768], 16383);
    EXPECT_EQ((*pMap)[65535], 32767);
    {
      TphotTransparency second(root.Slot());
      EXPECT_EQ(TphotTransparency::SharedDensityMap(), pMap);
    }
    EXPECT_EQ(TphotTransparency::SharedDensityMap(), pMap);  // the first still holds it
  }
  EXPECT_EQ(TphotTransparency::SharedDensityMap(), nullptr);
}

TEST(PhotoStage, NegativeOffsetsTravelAsFixedPoint) {
  BlackboardRoot root;
  TphotNeg stage(root.Slot());
  // 0x18000 / 65536 is 1.5, and the value must survive the way back without loss.
  stage.Set(kNegAnalysis3, 0x18000);
  EXPECT_DOUBLE_EQ(stage.Negative().GetGreenOffset(), 1.5);
  EXPECT_EQ(stage.Get(kNegAnalysis3), 0x18000);
}

TEST(PhotoStage, GreyConversions) {
  WORD p[3] = {100, 200, 300};
  AverageToGrey(p, 1);
  EXPECT_EQ(p[0], 200);
  EXPECT_EQ(p[2], 200);
  WORD q[3] = {100, 200, 300};
  CopyFirstToAll(q, 1);
  EXPECT_EQ(q[1], 100);
  EXPECT_EQ(q[2], 100);
  // Three full-scale samples add up to 196605, more than a WORD holds, so the sum has to be formed
  // in a wider type.
  WORD w[3] = {65535, 65535, 65535};
  AverageToGrey(w, 1);
  EXPECT_EQ(w[1], 65535);
}

TEST(PhotoStage, AnalysisAreaOfTheWholeImage) {
  BlackboardRoot root;
  KeyProvider keys(root.Slot());
  keys.Give(kNegativeFilm, 0);
  struct Case {
    LONGLONG negative;
    CropRect rect, area;
  };
  // Fields run top, left, bottom, right. For a positive the area is the image less an eighth per
  // side: 800 / 8 = 100 and 1000 / 8 = 125. For a negative that inset is already the rectangle,
  // and a sixth of its 600 by 750 comes off each side, giving 200 and 250.
  const Case cases[] = {
      {0, {0, 0, 800, 1000}, {100, 125, 700, 875}},
      // The inset rectangle; its centre two-thirds, a sixth in.
      {1, {100, 125, 700, 875}, {200, 250, 600, 750}},
  };
  for (const Case& c : cases) {
    // The value is changed in the map without notice to listeners, which is enough because the
    // stage is created afterwards.
    keys.m_values[kNegativeFilm] = c.negative;
    TphotPrt stage(root.Slot());
    Lines lines(800, std::vector<WORD>(3 * 1000, 1000));
    // The same stage runs twice, so a rectangle cut from the previous result instead of the image
    // would shrink and fail here.
    for (int nPass = 0; nPass < 2; ++nPass) {  // a second pass cuts no further
      const StageRun run = RunStage(root.Slot(), stage, kFormatRgb16, 1000, lines, 200);
      ASSERT_EQ(run.stOpen, kStatusOk);
      const CropRect& r = stage.AnalysisRect();
      const CropRect& a = stage.AnalysisArea();
      EXPECT_EQ((std::vector<LONG>{r.top, r.left, r.bottom, r.right}),
                (std::vector<LONG>{c.rect.top, c.rect.left, c.rect.bottom, c.rect.right}));
      EXPECT_EQ((std::vector<LONG>{a.top, a.left, a.bottom, a.right}),
                (std::vector<LONG>{c.area.top, c.area.left, c.area.bottom, c.area.right}));
    }
  }
}

TEST(TransparencySurround, ReferencesAndNeutralisation) {
  TtransparencySurround s;
  ASSERT_TRUE(s.Ready());
  s.SetDensities(65535, 65535, 65535);
  EXPECT_EQ(s.Reference(0), 0);
  s.SetDensities(6554, 0, 65535);
  // The numbers fit a logarithmic scale with 16384 per factor of ten: 6554 is a tenth of full
  // scale and gives 16384. Level 0, taken as 1, gives about 78900, beyond the WORD range.
  EXPECT_NEAR(s.Reference(0), 16384, 2);
  EXPECT_GT(s.Reference(1), 65535);  // level 0 counts as 1
  s.SetDensities(65535, 65535, 65535);
  Ttonemap identity;
  // With references at full scale the samples should come back unchanged; the tolerance of 0.2 %
  // plus 2 leaves room for rounding on the way.
  for (WORD v : {200, 3000, 20000, 40000, 65535}) {
    WORD a = v, b = static_cast<WORD>(v / 2), c = static_cast<WORD>(v / 3 + 7);
    s.Neutralize(identity, &a, &b, &c);
    EXPECT_NEAR(a, v, v * 0.002 + 2);
    EXPECT_NEAR(b, v / 2, v * 0.002 + 2);
    EXPECT_NEAR(c, v / 3 + 7, v * 0.002 + 2);
  }
  // A white reference below full scale: that level becomes white.
  s.SetDensities(40000, 50000, 60000);
  WORD a = 40000, b = 50000, c = 60000;
  s.Neutralize(identity, &a, &b, &c);
  EXPECT_GE(a, 65500);
  EXPECT_GE(b, 65500);
  EXPECT_GE(c, 65500);
}

// The spread of the channel means relative to their mean: 0 is neutral.
double Spread(const double m[3]) {
  // Channel means of 1.0, 0.8 and 0.6 give 0.4 / 0.8 = 0.5. An all-black image gives 0 / 0, which
  // is not a number and fails the EXPECT_LT of the callers.
  return (std::max({m[0], m[1], m[2]}) - std::min({m[0], m[1], m[2]})) / ((m[0] + m[1] + m[2]) / 3);
}

// Averages each channel over whole triples; samples left over at a line's end are ignored, and an
// image without pixels gives zeros.
void Means(const Lines& lines, double m[3]) {
  double s[3] = {0, 0, 0};
  size_t n = 0;
  for (const std::vector<WORD>& line : lines)
    for (size_t i = 0; i + 2 < line.size(); i += 3, ++n)
      for (int c = 0; c < 3; ++c) s[c] += line[i + c];
  for (int c = 0; c < 3; ++c) m[c] = n ? s[c] / n : 0;
}

// A scene of grey patches and a colour ramp, with every channel multiplied
// by its cast.
Lines CastScene(double r, double g, double b) {
  Lines lines;
  for (int y = 0; y < 96; ++y) {
    std::vector<WORD> line;
    for (int x = 0; x < 128; ++x) {
      // Patches are 16 pixels wide and 32 lines high, eight to a row, numbered 0 to 23. Pixel (20,
      // 40) is in patch 1 + 8 = 9, so v is 0.05 + 0.9 * 9 / 23 = 0.40. The top value is 0.95, so
      // casts up to 1 never clip.
      const double v = 0.05 + 0.9 * ((x / 16 + y / 32 * 8) % 24) / 23.0;
      for (double k : {r, g, b}) line.push_back(static_cast<WORD>(std::min(1.0, v * k) * 65535));
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(PhotoStage, TwoPassColourCorrectionMovesTheMeansTowardNeutral) {
  // Plain levels apply a third of the cast they find; the neutral levels of
  // the colour-correction option all of it.
  struct Case {
    LONG key;
    BYTE correction;
    // The share of the original spread that may be left. The scene starts near 0.5, so the limits
    // are about 0.375 and 0.2.
    double remaining;
  };
  for (const Case& c : {Case{kColorAuto, 0, 0.75}, Case{kOptColorCorrection, 1, 0.4}}) {
    BlackboardRoot root;
    KeyProvider keys(root.Slot());
    keys.Give(kModelAlive, 1);
    keys.Give(c.key, 1);
    TphotPrt stage(root.Slot());
    stage.SetColorCorrection(c.correction);
    ASSERT_TRUE(stage.IsColorPending());
    const Lines scene = CastScene(1.0, 0.8, 0.6);
    // The first run only gathers statistics for the correction. Its close must settle the request,
    // so that the second run over the same scene delivers corrected lines.
    const StageRun analysis = RunStage(root.Slot(), stage, kFormatRgb16, 128, scene, 10);
    ASSERT_EQ(analysis.stClose, kStatusOk);
    EXPECT_FALSE(stage.IsColorPending());
    const StageRun delivery = RunStage(root.Slot(), stage, kFormatRgb16, 128, scene, 10);
    ASSERT_EQ(delivery.out.size(), scene.size());
    double before[3], after[3];
    Means(scene, before);
    Means(delivery.out, after);
    EXPECT_LT(Spread(after), c.remaining * Spread(before)) << c.key << ": " << after[0] << " " << after[1] << " " << after[2]
                                                    << " from " << before[0] << " " << before[1] << " " << before[2];
  }
}

TEST(PhotoStage, TwoPassSlideAnalysisNeutralisesTheWhitePoints) {
  BlackboardRoot root;
  KeyProvider keys(root.Slot());
  keys.Give(kExposureAuto, 1);
  keys.Give(kColorAuto, 1);
  TphotTransparency stage(root.Slot());
  const Lines scene = CastScene(0.9, 0.75, 0.6);
  ASSERT_EQ(RunStage(root.Slot(), stage, kFormatRgb16, 128, scene, 10).stClose, kStatusOk);
  EXPECT_FALSE(stage.IsExposurePending());
  const StageRun delivery = RunStage(root.Slot(), stage, kFormatRgb16, 128, scene, 10);
  ASSERT_EQ(delivery.out.size(), scene.size());
  double before[3], after[3];
  Means(scene, before);
  Means(delivery.out, after);
  // The scene's spread is about 0.3 / 0.75 = 0.4, so less than 0.16 may remain.
  EXPECT_LT(Spread(after), 0.4 * Spread(before)) << after[0] << " " << after[1] << " " << after[2];
}

TEST(PhotoStage, AShortPassLeavesTheRequestPending) {
  BlackboardRoot root;
  KeyProvider keys(root.Slot());
  keys.Give(kColorAuto, 1);
  TphotPrt stage(root.Slot());
  // A source that stops early (a cancel) and still announces the whole height.
  struct CancelledSource : TestSource {
    using TestSource::TestSource;
    // The source reports a clean close although lines are missing, so the stage has to notice by
    // itself that only 50 of 96 lines passed.
    StageStatus AfterClose() override { return kStatusOk; }
  };
  const Lines scene = CastScene(1.0, 0.8, 0.6);
  CancelledSource source(root.Slot(), kFormatRgb16, 128, scene);
  TestSink sink(root.Slot());
  stage.SetSource(&source);
  sink.SetSource(&stage);
  ASSERT_EQ(sink.Open(), kStatusOk);
  LONG n = 50;
  ImageDescriptor desc = *stage.OutputDescriptor();
  LineBuffer buffer(&desc);
  ASSERT_TRUE(buffer.Reserve(50));
  ASSERT_EQ(sink.Read(n, &buffer), kStatusOk);
  sink.Close();
  EXPECT_TRUE(stage.IsColorPending());
  // The source is declared after the stage and is destroyed before it, so the link is cut while
  // both still exist.
  stage.SetSource(nullptr);
}

// A colour negative of a grey ramp: transmission falls with the scene's
// light, under an orange mask (red passes most, blue least).
Lines NegativeScene() {
  Lines lines;
  for (int y = 0; y < 96; ++y) {
    std::vector<WORD> line;
    for (int x = 0; x < 128; ++x) {
      const double R = 0.03 + 0.87 * ((x / 16 + y / 32 * 8) % 24) / 23.0;
      // The darkest patch, R = 0.03, lets all light through (t = 1), and the brightest, R = 0.90,
      // about 0.13. The mask then scales each channel.
      const double t = std::pow(0.03 / R, 0.6);
      for (double mask : {0.85, 0.55, 0.35}) line.push_back(static_cast<WORD>(mask * t * 65535));
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(PhotoStage, NegativeBecomesAPositiveWithGreyPatches) {
  BlackboardRoot root;
  KeyProvider keys(root.Slot());
  keys.Give(kExposureAuto, 1);
  keys.Give(kColorAuto, 1);
  TphotNeg stage(root.Slot());
  const Lines scene = NegativeScene();
  ASSERT_EQ(RunStage(root.Slot(), stage, kFormatRgb16, 128, scene, 16).stClose, kStatusOk);
  const StageRun run = RunStage(root.Slot(), stage, kFormatRgb16, 128, scene, 16);
  ASSERT_EQ(run.out.size(), scene.size());
  // Sample the centre of every patch: the scene's brighter patches come out
  // brighter, and each patch is grey within 12 % of full scale.
  double dLastLuma = -1;
  // Patch numbers rise with scene brightness, and the strict comparison also fails when two
  // neighbours merge into one level. Starting from -1 lets the first patch be pure black.
  for (int k = 0; k < 24; ++k) {
    // Patch 10 is column 2 of row 1, so its centre is (40, 48), well away from the neighbouring
    // patches.
    const int x = (k % 8) * 16 + 8, y = (k / 8) * 32 + 16;
    const WORD* p = &run.out[y][3 * x];
    const double luma = (p[0] + p[1] + p[2]) / 3.0;
    EXPECT_GT(luma, dLastLuma) << k;
    dLastLuma = luma;
    EXPECT_LT(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}), 0.12 * 65535)
        << k << ": " << p[0] << " " << p[1] << " " << p[2];
  }
}

}  // namespace
