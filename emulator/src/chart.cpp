// The built-in test chart: a fixed list of rectangles in 1/1000 inch, filled
// row by row at whatever resolution the scan asks for.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "lumoraemu/document.h"

namespace lumora::emu {
namespace {

// Edges are in 1/1000 inch, with x1 and y1 exclusive; rgb holds 16 bits per channel.
struct Rect {
  int x0, y0, x1, y1;
  std::uint16_t rgb[3];
};

// Multiplying by 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535 and 20 becomes
// 5140.
Rect Fill(int x0, int y0, int x1, int y1, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return {x0, y0, x1, y1, {static_cast<std::uint16_t>(r * 257), static_cast<std::uint16_t>(g * 257),
                           static_cast<std::uint16_t>(b * 257)}};
}

class TestChart final : public Page {
 public:
  TestChart(int sheet, int side, int widthMils, int heightMils)
      : sheet_(sheet), side_(side), w_(widthMils), h_(heightMils) {
    using namespace chart;
    rects_.push_back(Fill(0, 0, kCornerSize, kCornerSize, 0, 0, 0));
    for (int k = 0; k < kRampSteps; ++k) {
      // Both edges come from the same formula, so step k ends exactly where step k + 1 starts and
      // rounding leaves no gap.
      int x0 = kRampLeft + (kRampRight - kRampLeft) * k / kRampSteps;
      int x1 = kRampLeft + (kRampRight - kRampLeft) * (k + 1) / kRampSteps;
      auto v = static_cast<std::uint8_t>(255 * k / (kRampSteps - 1));
      rects_.push_back(Fill(x0, kRampTop, x1, kRampBottom, v, v, v));
    }
    for (int k = 0; k < 8; ++k) {
      int x0 = kPatchLeft + k * kPatchPitch;
      rects_.push_back(Fill(x0, kPatchTop, x0 + kPatchWidth, kPatchBottom, kPatchRgb[k][0], kPatchRgb[k][1],
                            kPatchRgb[k][2]));
    }
    // Each side has its own number, drawn as one square per set bit of the low eight: sheet 3 back
    // is 7 and shows three squares.
    const int id = sheet_ * 2 + side_;
    for (int b = 0; b < 8; ++b)
      if (id & (1 << b)) rects_.push_back(Fill(kIdLeft + b * kIdPitch, kIdTop, kIdLeft + b * kIdPitch + kIdSize,
                                               kIdTop + kIdSize, 0, 0, 0));
    for (int x = kLineX; x < w_ - 500; x += kLinePitch)
      rects_.push_back(Fill(x, kLineY, x + kLineWidth, h_ - 500, 0, 0, 0));
    for (int y = kLineY; y < h_ - 500; y += kLinePitch)
      rects_.push_back(Fill(500, y, w_ - 500, y + kLineWidth, 0, 0, 0));
    // Text-like marks: words of pseudo-random width inside each grid cell.
    std::uint32_t seed = 12345u + static_cast<std::uint32_t>(id);
    // The comma operator updates the seed first, then returns 15 bits of it. As the seed starts
    // from id, a given side draws the same words each time.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int y = kLineY + 150; y + 100 < h_ - 500; y += kLinePitch) {
      for (int line = 0; line < 4; ++line) {
        int yy = y + line * 200;
        for (int x = 650; x < w_ - 700;) {
          int word = 60 + static_cast<int>(next() % 240);
          int x1 = std::min(x + word, w_ - 700);
          // A word that would cross a multiple of kLinePitch is left out unless it ends before
          // kLineX; x still moves on past it.
          if ((x1 - 1) / kLinePitch == (x - 1) / kLinePitch || x1 < kLineX)
            rects_.push_back(Fill(x, yy, x1, yy + 90, 20, 20, 20));
          x = x1 + 60;
        }
      }
    }
  }

  int WidthPx(int xdpi) const override { return static_cast<int>(static_cast<std::int64_t>(w_) * xdpi / 1000); }
  int HeightPx(int ydpi) const override { return static_cast<int>(static_cast<std::int64_t>(h_) * ydpi / 1000); }

  // Paints the row white, then the rectangles in list order, so later ones cover earlier ones. The
  // buffer must hold WidthPx(xdpi) * 3 values.
  void RenderRow(int row, int xdpi, int ydpi, std::uint16_t* rgb) const override {
    const int wp = WidthPx(xdpi);
    std::fill(rgb, rgb + static_cast<std::size_t>(wp) * 3, std::uint16_t{65535});
    for (const Rect& r : rects_) {
      // Keeps at least one row: a line from 1000 to 1010 at 75 dpi maps to 75 and 75, so its end
      // is moved to 76.
      int y0 = Px(r.y0, ydpi), y1 = std::max(y0 + 1, Px(r.y1, ydpi));
      if (row < y0 || row >= y1) continue;
      int x0 = Px(r.x0, xdpi), x1 = std::min(wp, std::max(x0 + 1, Px(r.x1, xdpi)));
      for (int x = x0; x < x1; ++x) {
        rgb[x * 3] = r.rgb[0];
        rgb[x * 3 + 1] = r.rgb[1];
        rgb[x * 3 + 2] = r.rgb[2];
      }
    }
  }

  std::string Describe() const override {
    return "chart sheet " + std::to_string(sheet_) + (side_ ? " back" : " front");
  }

 private:
  // The product is formed in 64 bits so that it cannot overflow an int, and the result is cut
  // down: 8500 at 300 dpi is 2550.
  static int Px(int mils, int dpi) { return static_cast<int>(static_cast<std::int64_t>(mils) * dpi / 1000); }
  int sheet_, side_, w_, h_;
  std::vector<Rect> rects_;
};

}  // namespace

std::shared_ptr<Page> MakeTestChart(int sheetNumber, int side, int widthMils, int heightMils) {
  return std::make_shared<TestChart>(sheetNumber, side, std::max(widthMils, 1000), std::max(heightMils, 1000));
}

}  // namespace lumora::emu
