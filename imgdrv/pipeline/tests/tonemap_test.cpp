// Tone map generators, lookups, resampling, composition, inversion and the
// film curves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pipeline/stages/photo_tonemap.h"

namespace {

// The ideal gamma curve the tests measure against: i is scaled to 0..1, raised to 1/g, scaled back
// by n and rounded by adding one half before the cut. Both ends are fixed points, 0 giving 0 and
// 65535 giving 65535, for every positive g.
LONG PowerCurve(LONG i, double g, LONG n = 65535) { return static_cast<LONG>(std::pow(i / double(n), 1 / g) * n + 0.5); }

TEST(Tonemap, ConstructionByType) {
  // Types 1, 2 and 7 start as the identity with gamma 1.0, types 3 and 4 start with a curve
  // already drawn, and the last map has no entries at all.
  Ttonemap plain(65536, 1), exact(65536, 2), srgb(65536, 3), srgb2(65536, 4), other(65536, 7), none(0, 1);
  for (const Ttonemap* pMap : {&plain, &exact, &other}) {
    EXPECT_TRUE(pMap->IsIdentity());
    EXPECT_EQ((*pMap)[1234], 1234);
    EXPECT_EQ(pMap->Gamma(), 1.0);
  }
  // Index 100 lies in the straight part of the sRGB curve, so it is 100 times 12.92.
  EXPECT_EQ(srgb[100], 1292);
  EXPECT_EQ(srgb2[0], 0);
  EXPECT_EQ(srgb2[65535], 65535);
  EXPECT_EQ(srgb2[100], static_cast<LONG>(100 * 6.967735 + 0.5));  // the linear part below the break
  EXPECT_EQ(none.Count(), 0);
  none.SetGamma(2.2);  // a map without entries ignores everything
  none.SetSRGB();
  EXPECT_EQ(none.InverseLookup(5), 0);
}

TEST(Tonemap, SRGB) {
  Ttonemap map;
  map.SetSRGB();
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[65535], 65535);
  EXPECT_EQ(map[100], 1292);
  // Index 32768 is above the break, so the power section applies: exponent 1/2.4, scale 1.055,
  // offset 0.055.
  EXPECT_EQ(map[32768], static_cast<LONG>((std::pow(32768 / 65535.0, 1 / 2.4) * 1.055 - 0.055) * 65535 + 0.5));
  // The curve is piecewise, yet the map reports the nominal gamma 2.2.
  EXPECT_EQ(map.Gamma(), 2.2);
  EXPECT_TRUE(map.IsMonotonic());
  EXPECT_FALSE(map.IsIdentity());
}

// Each case draws one segment on a fresh identity map. In the third case the slope is 50, so x
// 0..4 gives -100, -50, 0, 50, 100, held to 0, 0, 0, 50, 100, and entry 5 still has its identity
// value. With x0 = -10 the part left of index 0 is dropped and entry 0 gets the line's value
// there, 10. With clamp off, 70000 must still read 65535 and not wrap to 4464. The full range
// needs 64 bits because 65535 * 65535 does not fit a LONG.
TEST(Tonemap, SetSegment) {
  struct Case {
    LONG x0, y0, x1, y1;
    bool clamp;
    LONG first;
    std::vector<LONG> want;  // entries first, first + 1, ...
  };
  const Case cases[] = {
      {10, 500, 10, 70000, true, 9, {9, 500, 11}},   // a single point; neighbours untouched
      {10, -5, 10, 0, true, 10, {0}},
      {0, -100, 4, 100, true, 0, {0, 0, 0, 50, 100, 5}},
      {4, 100, 0, -100, true, 0, {0, 0, 0, 50, 100, 5}},  // ends swapped
      {-10, 0, 5, 15, true, 0, {10, 11, 12, 13, 14, 15, 6}},
      {65530, 70000, 65535, 70000, false, 65533, {65535, 65535, 65535}},
      {0, 0, 65535, 65535, true, 32767, {32767, 32768}},  // full range in 64 bits
      {0, 65535, 65535, 0, true, 65534, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
    Ttonemap map;
    map.SetSegment(c.x0, c.y0, c.x1, c.y1, c.clamp);
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(map[c.first + static_cast<LONG>(i)], c.want[i]) << i;
    // The identity state is a flag and not a comparison of entries: the full-range case writes the
    // identity's own values and still clears it.
    EXPECT_FALSE(map.IsIdentity());
  }
}

TEST(Tonemap, LevelsScaleRemapAndPoints) {
  Ttonemap levels;
  // Between the two levels the map is a ramp, cut and not rounded: 500 / 1000 * 65535 = 32767.5
  // gives 32767. Outside them it is held at 0 and 65535.
  levels.SetLevels(1000, 2000);
  EXPECT_EQ(levels[999], 0);
  EXPECT_EQ(levels[1500], 32767);
  EXPECT_EQ(levels[2500], 65535);

  Ttonemap scaled;
  // Scaling does round: 1001 * 0.5 = 500.5 becomes 501. The later factor 4.0 takes the last entry
  // beyond a WORD, where it is held at 65535.
  scaled.Scale(0.5);
  EXPECT_EQ(scaled[1001], 501);
  scaled.Scale(4.0);
  EXPECT_EQ(scaled[65535], 65535);

  Ttonemap remapped;
  remapped.Remap(0, 65535, 65535, 0);
  EXPECT_EQ(remapped[0], 65535);
  EXPECT_EQ(remapped[65535], 0);

  // The points are x, y pairs and the count passed is that of pairs, not of words. Index 150 is
  // halfway from 1000 to 3000, index 250 halfway from 3000 to 2000, and outside the points the
  // nearest end value is held.
  const WORD aPoints[] = {100, 1000, 200, 3000, 300, 2000};
  Ttonemap points;
  points.SetFromPoints(aPoints, 3);
  EXPECT_EQ(points[0], 1000);
  EXPECT_EQ(points[150], 2000);
  EXPECT_EQ(points[250], 2500);
  EXPECT_EQ(points[65535], 2000);
  // 2500 occurs on the rise near 175 and again on the fall at 250, so only a nonzero answer is
  // asked for.
  EXPECT_NE(points.InverseLookup(2500), 0);  // not monotonic: the walk
}

// LinearMap takes v from the range a..b to c..d, holds it at the ends and cuts the fraction: 5 in
// 0..10 onto 0..3 is 1.5 and gives 1. An empty source range gives d for a v above it (7), a
// falling source range works too (8 in 10..0 onto 0..10 is 2), and the upper end is reached
// exactly, 65536 and not 65535.
TEST(Tonemap, LinearMap) {
  const struct {
    double v, a, b, c, d;
    LONG want;
  } cases[] = {
      {5, 0, 10, 0, 3, 1}, {20, 0, 10, 0, 3, 3}, {-1, 0, 10, 0, 3, 0}, {5, 3, 3, 0, 7, 7},
      {8, 10, 0, 0, 10, 2}, {11, 10, 0, 0, 10, 0}, {5, 0, 10, -10, 0, -5}, {256, 0, 256, 0, 65536, 65536},
  };
  for (const auto& c : cases) EXPECT_EQ(LinearMap(c.v, c.a, c.b, c.c, c.d), c.want) << c.v;
}

TEST(Tonemap, GammaCurves) {
  Ttonemap map;
  map.SetGamma(1.0);
  EXPECT_TRUE(map.IsIdentity());
  map.SetGamma(2.2);
  // These indexes are multiples of 256, where the curve is sampled, so they may differ from the
  // ideal by 1 at most; the entries between them lie on straight chords.
  for (LONG i : {0, 256, 4096, 32768, 65280}) EXPECT_NEAR(map[i], PowerCurve(i, 2.2), 1) << i;
  EXPECT_GE(map[65535], 65534);
  map.Entries()[300] = 7;  // the same gamma again is skipped
  map.SetGamma(2.2);
  EXPECT_EQ(map[300], 7);
  map.SetGamma(1.8);
  EXPECT_NEAR(map[512], PowerCurve(512, 1.8), 1);
  EXPECT_LT(map[300], PowerCurve(300, 1.8));  // a chord below the curve between samples

  Ttonemap exact(65536, Ttonemap::kTypeExactStart);
  exact.SetGamma(2.2);
  // This type computes the first entries exactly. A chord from 0 to the sample at 256 would give
  // about 21 at index 1, where the curve itself has about 424.
  EXPECT_EQ(exact[1], PowerCurve(1, 2.2));

  // A map of the sRGB type keeps its curve whatever gamma is set.
  Ttonemap fixed(65536, Ttonemap::kTypeSRGB);
  fixed.SetGamma(1.8);
  EXPECT_EQ(fixed[100], 1292);
}

TEST(Tonemap, GammaWithToeIsStraightNearBlack) {
  Ttonemap reference;
  reference.SetGamma(2.2);
  // Finds where the toe must end: the first index at which the plain gamma curve is no more than 4
  // times its index, near 5160 for gamma 2.2.
  LONG nToe = 1;
  while (reference[nToe] > 4.0 * nToe) ++nToe;
  Ttonemap map;
  map.SetGammaWithToe(2.2, 4);
  EXPECT_EQ(map.Type(), Ttonemap::kTypePlain);
  EXPECT_NEAR(map[nToe], reference[nToe], 1);
  // Below that point the map is a line through zero whose slope is kept in 15-bit fixed point, so
  // the expected value repeats the same integer division and shift to match to the last unit.
  EXPECT_EQ(map[nToe / 2], static_cast<LONG>((static_cast<long long>(reference[nToe]) * 32768 / nToe * (nToe / 2)) >> 15));
  EXPECT_EQ(map[nToe + 10], reference[nToe + 10]);
  // The toe limits the gain near black to 4; the extra 1 is room for rounding.
  for (LONG i = 1; i <= nToe; ++i) EXPECT_LE(map[i], 4 * i + 1);
}

TEST(Tonemap, UnusableGammaIsRefused) {
  // NaN is listed because it compares false with everything, so a plain test for g <= 0 would let
  // it through.
  for (double g : {0.0, -2.2, std::numeric_limits<double>::quiet_NaN()}) {
    Ttonemap map;
    map.SetGamma(g);
    map.SetGammaWithToe(g, 16);
    map.ComposeGamma(g);
    EXPECT_TRUE(map.IsIdentity()) << g;
    EXPECT_EQ(map[1000], 1000);
  }
}

TEST(Tonemap, ComposeGamma) {
  Ttonemap map;
  map.SetSegment(0, 0, 65535, 32767, true);
  Ttonemap before;
  before.CopyFrom(map);
  map.ComposeGamma(1.0);
  EXPECT_EQ(std::vector<WORD>(map.Entries(), map.Entries() + 65536),
            std::vector<WORD>(before.Entries(), before.Entries() + 65536));
  map.ComposeGamma(2.0);
  // The gamma is applied to the entries, not to the indexes: the result at i is the curve at
  // before[i]. At multiples of 256 it must be within 1; index 1000 lies between them and is
  // allowed 8.
  for (LONG i : {0, 256, 1024, 40192, 65280}) EXPECT_NEAR(map[i], PowerCurve(before[i], 2.0), 1) << i;
  EXPECT_NEAR(map[1000], PowerCurve(before[1000], 2.0), 8);
  EXPECT_NEAR(map[65535], PowerCurve(before[65535], 2.0), 1);

  Ttonemap identity;
  identity.ComposeGamma(2.2);  // onto the identity: the gamma curve itself
  Ttonemap gamma;
  gamma.SetGamma(2.2);
  EXPECT_EQ(identity[5000], gamma[5000]);
}

TEST(Tonemap, InverseLookup) {
  Ttonemap identity;
  for (LONG v : {0, 1, 255, 32768, 65535}) {
    EXPECT_EQ(identity.InverseLookupBinary(v), v);
    EXPECT_EQ(identity.InverseLookup(v), v);
  }
  // Rising with a flat part 100..200: the first index of the flat part.
  Ttonemap flat;
  flat.SetSegment(100, 100, 200, 100, true);
  EXPECT_EQ(flat.InverseLookup(100), 100);
  // No entry holds 150, because 101 to 200 were all set to 100, so the answer is the first index
  // whose entry reaches it, 201.
  EXPECT_EQ(flat.InverseLookup(150), 201);
  Ttonemap falling;
  falling.SetSegment(0, 65535, 65535, 0, true);
  EXPECT_EQ(falling.InverseLookup(65535), 0);
  EXPECT_EQ(falling.InverseLookup(0), 65535);
  // On the falling ramp entry x is 65535 - x, so 1000 is found at 64535.
  EXPECT_EQ(falling.InverseLookup(1000), 64535);
}

TEST(Tonemap, InvertAndCompose) {
  Ttonemap identity, inverse;
  inverse.Invert(identity);
  EXPECT_EQ(inverse[777], 777);

  Ttonemap flat;
  flat.SetSegment(100, 100, 200, 100, true);
  Ttonemap flatInverse;
  flatInverse.Invert(flat);
  EXPECT_EQ(flatInverse[100], 100);

  Ttonemap gamma;
  gamma.SetGamma(2.2);
  Ttonemap roundTrip;
  roundTrip.Invert(gamma);
  roundTrip.Compose(gamma);  // gamma after its inverse: close to the identity
  // An inverse that takes the first index whose entry reaches i can only come back at i or above,
  // hence the one-sided lower bound. Above, a tenth plus 2 is allowed for the steps of the curve:
  // 1000 may return as 1102 at most.
  for (LONG i : {1000, 20000, 60000}) {
    EXPECT_GE(roundTrip[i], i);
    EXPECT_LE(roundTrip[i], i + i / 10 + 2);
  }
  Ttonemap expected;
  expected.Invert(gamma);
  Ttonemap self;
  self.SetGamma(2.2);
  // Source and target are the same object here; the result must equal that of an inversion from a
  // separate map, so no entry may be overwritten while it is still to be read.
  self.Invert(self);
  EXPECT_EQ(self[30000], expected[30000]);

  Ttonemap copy;
  copy.Compose(gamma);  // the identity becomes a copy
  EXPECT_EQ(copy[5000], gamma[5000]);
  Ttonemap unchanged;
  unchanged.SetSegment(0, 10, 65535, 65535, true);
  const WORD wBefore = unchanged[5000];
  unchanged.Compose(identity);
  EXPECT_EQ(unchanged[5000], wBefore);
  Ttonemap small(256);
  unchanged.Compose(small);  // other counts: nothing
  EXPECT_EQ(unchanged[5000], wBefore);
}

TEST(Tonemap, ResampleFrom) {
  Ttonemap ramp(256);
  Ttonemap wide;
  // A marker beyond the last sample at 255 * 256 = 65280, to show that resampling leaves that tail
  // alone.
  wide.Entries()[65500] = 3;
  wide.ResampleFrom(ramp);
  // Entry 7 of the small map lands at 7 * 256 with its value scaled by 256 as well; 128 further on
  // the value is interpolated halfway to entry 8.
  EXPECT_EQ(wide[256 * 7], 256 * 7);
  EXPECT_EQ(wide[256 * 7 + 128], 256 * 7 + 128);
  EXPECT_EQ(wide[65280], 65280);
  EXPECT_EQ(wide[65500], 3);

  Ttonemap narrow(256);
  Ttonemap gamma;
  gamma.SetGamma(2.2);
  narrow.ResampleFrom(gamma);
  // Going down, index 128 reads the source at 32768 and the value found is divided by 256.
  EXPECT_EQ(narrow[128], LinearMap(gamma[LinearMap(128, 0, 256, 0, 65536)], 0, 65536, 0, 256));

  Ttonemap same;
  same.ResampleFrom(Ttonemap());
  EXPECT_TRUE(same.IsIdentity());
}

TEST(Tonemap, DensityToIndex) {
  Ttonemap map;
  EXPECT_EQ(map.DensityToIndex(0), 65535);
  EXPECT_EQ(map.DensityToIndex(-1), 65535);
  // A density d stands for 10^-d of full scale, cut: 6553.5 gives 6553. Zero and negative
  // densities are held at 65535.
  EXPECT_EQ(map.DensityToIndex(1), 6553);
  EXPECT_EQ(map.DensityToIndex(10), 0);
}

// Three rows of (first extreme, neutral, second extreme); row 1 splits.
constexpr FilmRow kFilm[] = {{0.0, 0.1, 0.2}, {0.5, 0.6, 0.7}, {1.0, 1.2, 1.4}};

// Row 0 follows only q and rows 1 and 2 only p, and the signs run opposite ways: q = 1 gives row 0
// its second extreme 0.2, while p = 1 gives row 1 its first, 0.5. Between neutral and extreme the
// blend is linear, so p = 0.5 on row 2 is halfway from 1.2 to 1.0, and -3 is held at -1.
TEST(PhotoTonemap, FilmBlendBendsTowardsOneExtreme) {
  TphotoTonemap map(65536, kFilm, 0.5, 3, 1);
  const struct {
    int row;
    double p, q, want;
  } cases[] = {
      {0, 0, 0, 0.1},   {0, 0, 1, 0.2},    {0, 0, -1, 0.0},   {0, 0, 0.5, 0.15}, {0, 0.9, 0, 0.1},
      {1, 1, 0, 0.5},   {1, -1, 0, 0.7},   {2, 0.5, 0, 1.1},  {2, -3, 0, 1.4},   {2, 0, 1, 1.2},
  };
  for (const auto& c : cases) EXPECT_NEAR(map.FilmBlend(c.row, c.p, c.q), c.want, 1e-12) << c.row << " " << c.p << " " << c.q;
}

TEST(PhotoTonemap, BuildDrawsTheFilmCurveAndHoldsTheEnds) {
  TphotoTonemap map(65536, kFilm, 0.5, 3, 1);
  EXPECT_TRUE(map.Build(0, 0, 0));
  // Build returns whether it redrew the map, so the same arguments again give false.
  EXPECT_FALSE(map.Build(0, 0, 0));
  // Row 0 at density 0 (index 65535) gives 10^-0.1; row 2 at density 1.0.
  EXPECT_NEAR(map[65535], map.DensityToIndex(0.1), 1);
  EXPECT_EQ(map[map.DensityToIndex(1.0)], map.DensityToIndex(1.2));
  EXPECT_EQ(map[0], map.DensityToIndex(1.2));  // held below the densest row
  // The shift of 0.2 moves row 2 from density 1.0 to 0.8, index 10386. Index 5000 is darker than
  // that and therefore shares the held value of entry 0.
  EXPECT_TRUE(map.Build(0.2, 0, 0));  // denser rows move to brighter inputs
  EXPECT_EQ(map[map.DensityToIndex(0.8)], map.DensityToIndex(1.2));
  EXPECT_EQ(map[5000], map[0]);

  TphotoTonemap plain(65536, kFilm, 0.5, 3, 1), withGamma(65536, kFilm, 0.5, 3, 1);
  plain.Build(0, 0.3, -0.2);
  EXPECT_TRUE(withGamma.BuildWithGamma(0, 0.3, -0.2, 1.0));
  EXPECT_EQ(withGamma[20000], plain[20000]);
  EXPECT_FALSE(withGamma.BuildWithGamma(0, 0.3, -0.2, 1.0));
  // The gamma is part of what is remembered: changing it alone forces a redraw.
  EXPECT_TRUE(withGamma.BuildWithGamma(0, 0.3, -0.2, 2.2));
  EXPECT_NE(withGamma[20000], plain[20000]);

  TphotoTonemap noTable(65536, nullptr, 0.5, 3, 1);
  EXPECT_FALSE(noTable.Build(0, 0, 0));
}

}  // namespace
