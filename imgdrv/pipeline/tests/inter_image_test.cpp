/*
 * Checks the density tables and the colour correction that rests on them: known table entries
 * first, then a line through a stage left at its defaults, and last one pixel corrected with given
 * matrices and compared with the same table arithmetic written out.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "pipeline/engine/keys.h"
#include "pipeline/stages/density_tables.h"
#include "pipeline/stages/inter_image.h"
#include "post_chain.h"

namespace {

TEST(DensityTables, EndsAndSharing) {
  CDensityTables first;
  ASSERT_TRUE(first.Ready());
  // The values fit 16384 density steps per factor of ten, truncated: level 32768 is half of full,
  // and log10(2) * 16384 gives 4931. Level 1 would go past the range and is held at 65535.
  const struct { int i; WORD density, level; } cases[] = {
      {0, 65535, 65535}, {1, 65535, 65525}, {65535, 0, 6}, {32768, 4931, 655}};
  for (const auto& c : cases) {
    EXPECT_EQ(first.Density()[c.i], c.density) << c.i;
    EXPECT_EQ(first.Level()[c.i], c.level) << c.i;
  }
  CDensityTables second;
  EXPECT_EQ(second.Density(), first.Density());  // one table for every user
}

TEST(TpaperInterImage, DefaultsReturnTheInputUpToTheTables) {
  BlackboardRoot root;
  TpaperInterImage stage(root.Slot());
  const Lines in = {{100, 1000, 10000, 30000, 50000, 65535}};
  const StageRun run = RunStage(root.Slot(), stage, kFormatRgb16, 2, in);
  ASSERT_EQ(run.stOpen, 0);
  for (size_t i = 0; i < in[0].size(); ++i)
    EXPECT_LE(std::abs(run.out[0][i] - in[0][i]), in[0][i] / 2000 + 2) << in[0][i];
}

TEST(TpaperInterImage, CoefficientsComeFromTheNegativeMatrices) {
  BlackboardRoot root;
  KeyProvider facade(root.Slot());
  double k[18] = {};
  k[0] = 0.5;   // red against a lighter green: half the difference more density
  k[7] = -0.125;
  const double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1.25};
  facade.Give(kNegMatrix6x3, reinterpret_cast<LONG_PTR>(k));
  facade.Give(kNegMatrix3x3, reinterpret_cast<LONG_PTR>(m));
  TpaperInterImage stage(root.Slot());
  ASSERT_EQ(stage.Open(), 0);
  // Coefficients are stored times 1024, so 0.5 becomes 512 and 1.25 becomes 1280. k[7] lands at
  // [1][1] because a row holds six.
  EXPECT_EQ(stage.Record()->m_k[0][0], 512);
  EXPECT_EQ(stage.Record()->m_k[1][1], -127);
  EXPECT_EQ(stage.Record()->m_m[2][2], 1280);
  CDensityTables tables;
  WORD pixel[3] = {10000, 40000, 20000};
  stage.Record()->Correct(pixel);
  const LONG A = tables.Density()[10000], B = tables.Density()[40000];
  // Green is four times red, so adding half their density difference halves red, from 10000 to
  // about 5000.
  EXPECT_EQ(pixel[0], tables.Level()[A + ((A - B) * 512 >> 10)]);
  EXPECT_EQ(pixel[2], std::min(65535, tables.Level()[tables.Density()[20000]] * 1280 >> 10));
}

}  // namespace
