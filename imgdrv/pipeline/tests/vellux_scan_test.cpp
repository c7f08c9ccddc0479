// Whole pages through the engine facade as the minidriver drives it: item
// properties, the byte stream in chunks, ProcessAvailable, Finish and
// ScanEnd give the header, the rows and the end message for every media and
// data type.
#include <gtest/gtest.h>

#include "pipeline/engine/keys.h"
#include "pipeline/models/c_image_model.h"
#include "vellux_test_support.h"

namespace {

BmpImage Gradient(LONG w, LONG h, WORD bits) {
  return MakeImage(w, h, bits, [](size_t x, LONG y) { return static_cast<BYTE>((x * 7 + static_cast<size_t>(y) * 13) % 256); });
}

TEST(VelluxScan, SmokeColour) {
  EngineFixture f(TestProperties::Item(3, 37, 23));
  const ScanOutcome o = ScanPage(f.engine, Gradient(37, 23, 24), {100});
  EXPECT_EQ(o.hrProcess, S_OK);
  EXPECT_EQ(o.hrFinish, S_OK);
  const BITMAPINFOHEADER h = f.events.Header();
  EXPECT_EQ(h.biWidth, 37);
  EXPECT_EQ(std::abs(h.biHeight), 23);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(f.events.Rows().size(), 23u);
  EXPECT_EQ(f.events.Count(3), 1);
}

}  // namespace
