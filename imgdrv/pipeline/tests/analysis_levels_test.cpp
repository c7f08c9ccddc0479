// The analysers' conversions and searches: negative gamma and tone, the
// positive level and user values, brightness and contrast, presets, and the
// bounds of the cast and midtone searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pipeline/analysis/auto_color_negative.h"
#include "pipeline/analysis/auto_color_print.h"
#include "pipeline/analysis/auto_color_transparency.h"
#include "pipeline/engine/keys.h"
#include "post_chain.h"

namespace {

// Midtone and gamma are tied by gamma = (midtone + 35) / 100, so 0.35 gives 0 and 65 gives 1.0.
// The result is cut, not rounded: 1.5 comes to just under 115 in floating point and is stored as
// 114. An out-of-range gamma returns false but still sets the midtone, held to what a SHORT can
// carry (1e9 gives 32767).
TEST(NegativeAnalysis, GammaAndToneConversions) {
  BlackboardRoot root;
  TautoColorNegative a(root.Slot(), 0);
  struct Case {
    double g;
    SHORT midtone;
    bool inRange;
  };
  for (const Case& c : {Case{0.35, 0, true}, Case{1.5, 114, false}, Case{-2.0, -235, false}, Case{1e9, 32767, false}}) {
    EXPECT_EQ(a.SetMidtoneFromGamma(c.g), c.inRange) << c.g;
    EXPECT_EQ(a.GetMidtone(), c.midtone) << c.g;
  }
  EXPECT_DOUBLE_EQ(TautoColorNegative::MidtoneToGamma(-35), 0.0);
  EXPECT_DOUBLE_EQ(TautoColorNegative::MidtoneToGamma(65), 1.0);
  struct Tone {
    double g;
    SHORT midtone, highlight, shadow;
  };
  // Beyond 20 either way the midtone takes highlight and shadow with it. Gamma -0.15 is midtone
  // -50, halfway from -20 to -80, so both get half of 30, which is 15. Midtone 10 lies inside the
  // flat zone and leaves them at 0.
  for (const Tone& t : {Tone{0.85, 50, -25, -20}, Tone{-0.15, -50, 15, 15}, Tone{0.45, 10, 0, 0}}) {
    a.SetToneFromGamma(t.g);
    EXPECT_EQ(a.GetMidtone(), t.midtone) << t.g;
    EXPECT_EQ(a.GetHighlight(), t.highlight) << t.g;
    EXPECT_EQ(a.GetShadow(), t.shadow) << t.g;
  }
  EXPECT_NEAR(TautoColorNegative::Luma(100, 200, 300), 181, 0.5);
}

TEST(NegativeAnalysis, FilmStepSelectsTheCurveSteps) {
  BlackboardRoot root;
  // A second argument of 0 selects the built-in steps, 0.069 and 0.095. Any other value tried
  // here, 0.08, replaces both, so a profiled film has no separate difficult step.
  TautoColorNegative standard(root.Slot(), 0), profiled(root.Slot(), 0.08);
  EXPECT_DOUBLE_EQ(standard.FilmStep(), 0.069);
  EXPECT_DOUBLE_EQ(standard.DifficultStep(), 0.095);
  EXPECT_DOUBLE_EQ(profiled.FilmStep(), 0.08);
  EXPECT_DOUBLE_EQ(profiled.DifficultStep(), 0.08);
}

// A negative with an orange mask: the scene's grey ramp as film transmission.
void FeedNegative(TautoColorNegative& a, double dBlueGain) {
  for (int i = 0; i < 4096; ++i) {
    const double R = 0.03 + 0.87 * (i % 64) / 63.0;
    // The darkest grey, R = 0.03, gives full transmission t = 1; the brightest, R = 0.90, gives
    // (1/30)^0.6, about 0.13. Bright scene parts are therefore dense on the film, and red runs
    // from about 55700 down to about 7200.
    const double t = std::pow(0.03 / R, 0.6);
    a.AddSample(static_cast<WORD>(0.85 * t * 65535), static_cast<WORD>(0.55 * t * 65535),
                static_cast<WORD>(std::min(1.0, 0.35 * dBlueGain * t) * 65535));
  }
}

TEST(NegativeAnalysis, ModesKeepWhatTheyDoNotAnalyse) {
  BlackboardRoot root;
  TautoColorNegative a(root.Slot(), 0);
  FeedNegative(a, 1.0);
  a.SetHighlight(12);
  a.SetMidtone(-7);
  CAST_VECTOR cast{0.2, -0.1};
  a.SetCast(kCastMidtone, &cast);
  // A tone pass may rewrite highlight, midtone and shadow, so these are set again before the
  // colour pass below. The cast must come back bit for bit, hence the exact comparison of doubles.
  a.Analyse(kAnalyseTone);
  EXPECT_EQ(a.GetCast(kCastMidtone).x, 0.2);
  EXPECT_EQ(a.GetCast(kCastMidtone).y, -0.1);
  a.SetHighlight(12);
  a.SetMidtone(-7);
  a.SetShadow(3);
  a.Analyse(kAnalyseColor);
  EXPECT_EQ(a.GetHighlight(), 12);
  EXPECT_EQ(a.GetMidtone(), -7);
  EXPECT_EQ(a.GetShadow(), 3);
  EXPECT_EQ(a.FilmClass(), TautoColorNegative::kFilmNormal);
}

TEST(NegativeAnalysis, BlueHeavyFilmIsDifficultAndStaysSo) {
  BlackboardRoot root;
  TautoColorNegative a(root.Slot(), 0);
  // A gain of 8 makes blue 2.8 x t, which the feeder holds to 1.0 wherever t is above about 0.36.
  // Without that limit the conversion to WORD would be out of range.
  FeedNegative(a, 8.0);
  EXPECT_FALSE(a.ClassifyFilm());
  EXPECT_EQ(a.FilmClass(), TautoColorNegative::kFilmDifficult);
  // Dropping the statistics does not drop the film class. The samples fed next are the ones
  // ModesKeepWhatTheyDoNotAnalyse finds normal, so a second classification would show up as a
  // different answer.
  a.ResetStatistics();
  FeedNegative(a, 1.0);
  EXPECT_FALSE(a.ClassifyFilm());  // decided once
  a.Analyse(kAnalyseAll);
  EXPECT_TRUE(a.IsUnusualFilm());
  EXPECT_GE(a.GetMidtone(), -100);
  EXPECT_LE(a.GetMidtone(), 100);
}

// Records the tone each measurement of a search is made with.
class ToneRecorder : public TautoColorNegative {
 public:
  using TautoColorNegative::TautoColorNegative;
  struct Tone {
    SHORT midtone, highlight, shadow;
  };
  void Rebuild() override {
    // The tone has to be recorded before the base call, because Rebuild clears the changed flag.
    // Rebuilds without a change are left out, so the list holds one entry for each new setting.
    if (IsChanged()) m_tones.push_back({GetMidtone(), GetHighlight(), GetShadow()});
    TautoColorNegative::Rebuild();
  }
  std::vector<Tone> m_tones;
};

// The masked negative of FeedNegative with every level scaled: below 1 a
// denser film, above 1 a thinner one.
void FeedScaledNegative(TautoColorNegative& a, double dScale) {
  for (int i = 0; i < 4096; ++i) {
    const double R = 0.03 + 0.87 * (i % 64) / 63.0;
    // Scaling t moves all three channels together and keeps the mask's colour ratios until a
    // channel reaches 1.0. At a scale of 4 red is held there for every t above about 0.29.
    const double t = std::pow(0.03 / R, 0.6) * dScale;
    a.AddSample(static_cast<WORD>(std::min(1.0, 0.85 * t) * 65535), static_cast<WORD>(std::min(1.0, 0.55 * t) * 65535),
                static_cast<WORD>(std::min(1.0, 0.35 * t) * 65535));
  }
}

// The bends a density sets with its midtone: none within +-20, then growing
// to 30 (dense side) or -25 and -20 (thin side).
ToneRecorder::Tone ToneOf(SHORT m) {
  // Midtone -50 gives 15 for both values, and 50 gives -25 and -20, the same figures as in
  // GammaAndToneConversions. LinearMap has to hold its result at the ends of the range: midtone
  // -10 must give 0, not an extrapolated -5.
  if (m <= 0) {
    const SHORT v = static_cast<SHORT>(LinearMap(m, -20, -80, 0, 30));
    return {m, v, v};
  }
  return {m, static_cast<SHORT>(LinearMap(m, 20, 50, 0, -25)), static_cast<SHORT>(LinearMap(m, 20, 50, 0, -20))};
}

TEST(NegativeAnalysis, DensityBracketingMovesHighlightAndShadowWithTheMidtone) {
  const struct {
    const char* film;
    double scale;
  } cases[] = {{"dense", 0.5}, {"thin", 4.0}};
  for (const auto& c : cases) {
    BlackboardRoot root;
    ToneRecorder a(root.Slot(), 0);
    FeedScaledNegative(a, c.scale);
    a.SearchDensityAndBalance();
    bool bPassed20 = false;
    for (const ToneRecorder::Tone& t : a.m_tones) {
      // Within +-20 the expected bends are all 0, so a search that stayed there would pass the
      // comparisons without testing them. The flag proves that at least one measurement was made
      // in the bending part.
      bPassed20 |= t.midtone < -20 || t.midtone > 20;
      const ToneRecorder::Tone want = ToneOf(t.midtone);
      ASSERT_EQ(t.highlight, want.highlight) << c.film << " midtone " << t.midtone;
      ASSERT_EQ(t.shadow, want.shadow) << c.film << " midtone " << t.midtone;
    }
    EXPECT_TRUE(bPassed20) << c.film;
  }
}

TEST(NegativeAnalysis, ADensitySearchBeyondItsBudgetKeepsTheStart) {
  // So dense that 50 steps down do not reach the mid-level window.
  for (const bool bGrey : {true, false}) {
    BlackboardRoot root;
    ToneRecorder a(root.Slot(), 0);
    FeedScaledNegative(a, 0.05);
    // Both searches share the rule that a failed search leaves no trace: the trial tones go down
    // to -100, two midtone units for each of the 50 steps, and the start values are back
    // afterwards.
    if (bGrey) a.SearchDensity();
    else a.SearchDensityAndBalance();
    ASSERT_FALSE(a.m_tones.empty());
    SHORT nDeepest = 0;
    for (const ToneRecorder::Tone& t : a.m_tones) nDeepest = std::min(nDeepest, t.midtone);
    EXPECT_EQ(nDeepest, -100) << bGrey;  // the search went all the way
    EXPECT_EQ(a.GetMidtone(), 0) << bGrey;  // density 0.35
    EXPECT_EQ(a.GetHighlight(), 0) << bGrey;
    EXPECT_EQ(a.GetShadow(), 0) << bGrey;
  }
}

TEST(NegativeAnalysis, ANegativeClipFractionIndexesNothingOutside) {
  // A clip fraction moves the channel's curve toward higher inputs by that
  // share of the map, repeating its first entry below; fractions outside
  // 0 .. 1 are held to the map's ends.
  BlackboardRoot root;
  TautoColorNegative plain(root.Slot(), 0);
  // Both analysers get the same midtone, so the clip fractions are the only difference between
  // their curves.
  plain.SetMidtone(5);
  plain.Rebuild();
  TautoColorNegative a(root.Slot(), 0);
  const double kClip[3] = {-0.5, 0.25, 2.0};
  // -0.5 is held to 0 and leaves the curve as it is. 0.25 of 65535 is 16383.75, expected as a
  // shift of 16384 entries. 2.0 is held to the last index, so the whole curve repeats its first
  // entry.
  const LONG kShift[3] = {0, 16384, 65535};
  for (int c = 0; c < 3; ++c) a.SetClip(c, kClip[c]);
  a.SetMidtone(5);
  a.Rebuild();
  EXPECT_FALSE(a.IsChanged());
  for (int c = 0; c < 3; ++c) {
    const WORD* pWant = plain.ChannelCurve(c)->Entries();
    const WORD* pGot = a.ChannelCurve(c)->Entries();
    // On a flat curve a shifted copy equals the original and the loop below would prove nothing,
    // so the ends must differ first.
    ASSERT_NE(pWant[0], pWant[65535]) << "channel " << c << ": a curve that shows the shift";
    for (LONG i = 0; i < 65536; ++i)
      ASSERT_EQ(pGot[i], i < kShift[c] ? pWant[0] : pWant[i - kShift[c]]) << "channel " << c << " entry " << i;
  }
}

TEST(PositiveAnalysis, LevelsAndUserValues) {
  BlackboardRoot root;
  TautoColorPositive a(root.Slot());
  struct Case {
    LONG level, highlight;
  };
  // The highlight is linear in the white level, from 65535 (0) down to 16384 (100), and held at
  // 100 below that. For 52428 it is 13107 / 49151 x 100 = 26.7, expected as 27.
  for (const Case& c : {Case{65535, 0}, Case{16384, 100}, Case{52428, 27}, Case{10000, 100}})
    EXPECT_EQ(a.WhiteToHighlight(c.level), c.highlight) << c.level;
  EXPECT_EQ(a.OutputWhiteToHighlight(49152), -100);
  EXPECT_EQ(a.BlackToShadow(0), 0);
  // The next expectation depends on this divisor: 65535 / 30 is about 2184, the black level at
  // which the shadow reaches -100.
  ASSERT_EQ(a.ShadowDivisor(), 30);
  EXPECT_EQ(a.BlackToShadow(2184), -100);
  EXPECT_EQ(a.OutputBlackToShadow(4369), 100);
  // The sign chooses which level moves. A negative highlight keeps the input white at full scale
  // and lowers the output white; a positive one lowers the input white, at 50 by half of 49151, to
  // 40959.
  a.SetHighlight(-100);
  a.ApplyHighlight();
  EXPECT_EQ(a.WhiteLevel(), 65535);
  EXPECT_EQ(a.OutputWhite(), 49152);
  a.SetHighlight(50);
  a.ApplyHighlight();
  EXPECT_EQ(a.WhiteLevel(), 40959);
  struct Options {
    BYTE correction;
    LONG kind, divisor;
  };
  for (const Options& o : {Options{0, 1, 7}, Options{0, 0, 30}, Options{1, 0, 10}}) {
    a.SetColorCorrection(o.correction);
    a.SetLevelOptions(0, o.kind);
    EXPECT_EQ(a.ShadowDivisor(), o.divisor);
  }
}

TEST(PositiveAnalysis, MidtoneGammaHalvesANegativeMidtone) {
  BlackboardRoot root;
  TautoColorPositive a(root.Slot()), plain(root.Slot());
  plain.Rebuild();
  a.SetMidtone(-40);
  a.Rebuild();
  Ttonemap expected;
  // Midtone -40 counts as -20, giving gamma 1 - 0.2 = 0.8. The midtone map is applied to the
  // output of the plain curve, so the order of the two lookups in the check matters.
  expected.SetGammaWithToe(0.8, 4);
  for (LONG i : {1000, 20000, 50000}) EXPECT_EQ((*a.ChannelCurve(0))[i], expected[(*plain.ChannelCurve(0))[i]]) << i;
}

TEST(PositiveAnalysis, WhiteLevelRulesOfTheLevelsMeasurement) {
  BlackboardRoot root;
  struct Case {
    WORD value, second;
    LONG white;
  };
  // All at full scale: every bin the last one, the 536-bin window below it
  // empty, the level kept. Half of them lower inside the window: a large
  // share there pulls the white down. Dark grey: the minimum white level.
  for (const Case& c : {Case{65535, 65535, 65535}, Case{65535, 60000, 16 * 4095 - 7680}, Case{20000, 20000, 45874}}) {
    TautoColorPositive a(root.Slot());
    for (int i = 0; i < 1000; ++i) a.AddSample(c.value, c.value, c.value);
    for (int i = 0; i < 1000; ++i) a.AddSample(c.second, c.second, c.second);
    a.ComputeLevels(kAnalyseTone);
    // The comparison is made in highlight units of about 491 levels each, so a smaller error in
    // the measured white can go unnoticed here.
    EXPECT_EQ(a.GetHighlight(), a.WhiteToHighlight(c.white)) << c.value;
  }
  for (BYTE bCorrection : {0, 1}) {
    TautoColorPositive a(root.Slot());
    for (int i = 0; i < 1000; ++i) a.AddSample(2000, 1600, 1800);
    for (int i = 0; i < 1000; ++i) a.AddSample(60000, 60000, 60000);
    // The options come before the measurement because they choose the shadow divisor, 30 without
    // correction and 10 with it. BlackToShadow in the expectation uses the same divisor.
    a.SetColorCorrection(bCorrection);
    a.SetLevelOptions(0, 0);
    if (bCorrection) a.ComputeLevelsNeutral(kAnalyseTone);
    else a.ComputeLevels(kAnalyseTone);
    EXPECT_EQ(a.GetShadow(), a.BlackToShadow(bCorrection ? 1000 : 1507));
  }
}

TEST(PrintAnalysis, BrightnessContrastAndPresets) {
  BlackboardRoot root;
  TautoColorPrint a(root.Slot());
  EXPECT_EQ(a.GetHighlight(), 27);
  EXPECT_EQ(a.GetShadow(), 0);
  a.SetBrightness(128);
  EXPECT_EQ(a.WhiteLevel(), 16384);
  EXPECT_EQ(a.GetHighlight(), 100);
  a.SetBrightness(-127);
  EXPECT_EQ(a.OutputWhite(), 49151);
  EXPECT_EQ(a.GetHighlight(), -100);
  for (LONG v : {-127, -60, -10, 0, 40, 128}) {
    a.SetBrightness(v);
    // Brightness is held as a highlight of -100 to 100, so some of its 256 values share a step and
    // reading back can miss by a little more than 1.
    EXPECT_NEAR(a.GetBrightness(), v, 2) << v;
    a.SetContrast(v);
    EXPECT_NEAR(a.GetContrast(), v, 2) << v;
  }
  struct Preset {
    LONG preset;
    SHORT midtone;
  };
  // The outer presets move the midtone by thirds of 100 around preset 3, which leaves the midtone
  // alone: the 9 set before it survives. The shadow is cleared by all five.
  for (const Preset& p : {Preset{1, -67}, Preset{2, -33}, Preset{4, 33}, Preset{5, 67}, Preset{3, 9}}) {
    a.SetMidtone(9);
    a.SetShadow(20);
    a.Set(kExposurePreset, p.preset);
    EXPECT_EQ(a.GetMidtone(), p.midtone) << p.preset;
    EXPECT_EQ(a.GetShadow(), 0) << p.preset;
  }
}

TEST(PrintAnalysis, ReferencesFollowTheirKeysAndTheFeeder) {
  BlackboardRoot root;
  KeyProvider keys(root.Slot());
  // The keys are given before the analyser is built, so its references already reflect them in the
  // first check. A reference of 65535 replaces the default highlight of 27 with 0.
  keys.Give(kFeederSelected, 0);
  keys.Give(kAutoPrintParam1, 1000);  // highlight reference 65535
  keys.Give(kAutoPrintParam2, 500);   // shadow reference 32768 (wrapped to 16 bits)
  TautoColorPrint a(root.Slot());
  EXPECT_EQ(a.HighlightReference(), 65535);
  EXPECT_EQ(a.GetHighlight(), 0);
  EXPECT_EQ(a.ShadowReference(), 32768);
  EXPECT_EQ(a.GetShadow(), 0);  // only with the feeder
  // Changing the key is enough: the analyser follows it in both directions with no call of its own
  // in between.
  keys.Set(kFeederSelected, 1);
  EXPECT_TRUE(a.IsFeederSelected());
  EXPECT_EQ(a.GetShadow(), a.BlackToShadow(32768));
  keys.Set(kFeederSelected, 0);
  EXPECT_EQ(a.GetShadow(), 0);
}

TEST(PrintAnalysis, TwoAnalysersShareTheCurvesUntilTheLastGoes) {
  BlackboardRoot root;
  auto first = std::make_unique<TautoColorPrint>(root.Slot());
  const Ttonemap* pShared = first->SharedCurve(0);
  ASSERT_NE(pShared, nullptr);
  {
    TautoColorPrint second(root.Slot());
    EXPECT_EQ(second.SharedCurve(0), pShared);
  }
  // The second analyser has been destroyed by now. The pointer must be unchanged and the entry
  // read below still valid, so the inner destructor may not free curves the first still uses.
  EXPECT_EQ(first->SharedCurve(0), pShared);
  EXPECT_EQ((*pShared)[1234], 1234);
}

// Records every trial of the searches; the costs are given.
class ProbeTransparency : public TautoColorTransparency {
 public:
  using TautoColorTransparency::TautoColorTransparency;
  double CastError(double x, double y) override {
    m_casts.push_back({x, y});
    // With a constant cost no trial beats the centre, so the search stays at (0, 0) and can only
    // shrink its step.
    return 1.0;
  }
  double MidtoneError(LONG k, bool) override {
    m_midtones.push_back(k);
    return m_nSlope * static_cast<double>(k);
  }
  std::vector<CAST_VECTOR> m_casts;
  std::vector<LONG> m_midtones;
  int m_nSlope = -1;
};

TEST(SlideAnalysis, CompassSearchStopsBelowTheSmallestStep) {
  BlackboardRoot root;
  ProbeTransparency a(root.Slot());
  double x = 0, y = 0;
  a.SearchCast(&x, &y, 0.1);
  std::vector<double> steps;
  // As the centre never moves, each step size contributes one trial with a positive x, which makes
  // this list the sequence of sizes. Each is a third of the one before; the next, about 0.0037, is
  // no longer tried.
  for (const CAST_VECTOR& c : a.m_casts)
    if (c.x > 0) steps.push_back(c.x);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_DOUBLE_EQ(steps[0], 0.1);
  EXPECT_NEAR(steps[1], 0.0333, 1e-4);
  EXPECT_NEAR(steps[2], 0.0111, 1e-4);
  EXPECT_EQ(x, 0);
}

TEST(PositiveAnalysis, MidtoneSearchesStayInTheirBounds) {
  BlackboardRoot root;
  struct Case {
    int slope;
    LONG lowest, highest, answer;
  };
  // A cost falling upward walks to 80; one falling downward walks to -60.
  for (const Case& c : {Case{-1, 0, 80, 80}, Case{1, -60, 20, -60}}) {
    ProbeTransparency a(root.Slot());
    a.m_nSlope = c.slope;
    a.SetMidtone(5);
    LONG v = 0;
    // The qualified name runs the base class's search even if a derived class has its own.
    // MidtoneError stays virtual, so the trials still reach the probe. They begin around 0, not at
    // the midtone of 5, which must be unchanged afterwards.
    a.TautoColorPositive::SearchMidtone(&v, 20, false);
    EXPECT_EQ(*std::min_element(a.m_midtones.begin(), a.m_midtones.end()), c.lowest);
    EXPECT_EQ(*std::max_element(a.m_midtones.begin(), a.m_midtones.end()), c.highest);
    EXPECT_EQ(v, c.answer);
    EXPECT_EQ(a.GetMidtone(), 5);
  }
  ProbeTransparency b(root.Slot());
  LONG v = 0;
  // The probe's default slope of -1 makes the cost fall upward, so the answer is the upper bound
  // of 40 and nothing below the lower bound of 0 is tried.
  b.SearchMidtoneBounded(&v, 8, 40, 0, true);
  EXPECT_EQ(v, 40);
  EXPECT_EQ(*std::min_element(b.m_midtones.begin(), b.m_midtones.end()), 0);
}

TEST(SlideAnalysis, ShadowDeepensUntilTheDarkestPixelsAreBlack) {
  BlackboardRoot root;
  TautoColorTransparency a(root.Slot());
  for (int i = 0; i < 1000; ++i) a.AddSample(30000, 30000, 30000);  // never black
  a.Rebuild();
  // Pixels at 30000 do not turn black at any shadow the search tries, so it ends at its limit of
  // -90. The ramp in the second half starts at 0, already has black pixels and needs no darkening.
  EXPECT_EQ(a.DarkenUntilBlack(), -90);
  TautoColorTransparency b(root.Slot());
  for (int i = 0; i < 1000; ++i) b.AddSample(static_cast<WORD>(i * 60), static_cast<WORD>(i * 60), static_cast<WORD>(i * 60));
  b.Rebuild();
  EXPECT_EQ(b.DarkenUntilBlack(), 0);
}

}  // namespace
