// What the emulated scanner scans: pages that render themselves at any
// resolution, and the sheets of the feeder stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumora::emu {

// One face of a sheet. Rows are rendered as linear 16-bit R, G, B samples.
class Page {
 public:
  virtual ~Page() = default;
  virtual int WidthPx(int xdpi) const = 0;
  virtual int HeightPx(int ydpi) const = 0;
  // Fills WidthPx(xdpi) pixels (3 samples each) of row `row` at the given resolutions.
  virtual void RenderRow(int row, int xdpi, int ydpi, std::uint16_t* rgb) const = 0;
  virtual std::string Describe() const = 0;
};

// The built-in test chart on a page of the given size (1/1000 inch): a grey
// ramp, colour patches, fine lines and text-like marks, plus a mark that
// encodes the sheet number and side so tests can tell pages apart.
// Deterministic: the same arguments always give the same pixels.
std::shared_ptr<Page> MakeTestChart(int sheetNumber, int side, int widthMils = 8500, int heightMils = 11000);

// Chart geometry, for tests that check placement and tone (1/1000 inch).
namespace chart {
inline constexpr int kRampTop = 500, kRampBottom = 1500, kRampLeft = 500, kRampRight = 8000, kRampSteps = 16;
inline constexpr int kPatchTop = 2000, kPatchBottom = 3000, kPatchLeft = 500, kPatchWidth = 900, kPatchPitch = 950;
// Patch colours in order, 8-bit: red, green, blue, cyan, magenta, yellow, black, white.
inline constexpr std::uint8_t kPatchRgb[8][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255},
                                                 {255, 0, 255}, {255, 255, 0}, {0, 0, 0}, {255, 255, 255}};
// The corner mark: a black square at the page's top-left corner.
inline constexpr int kCornerSize = 250;
// Thin black lines: vertical at x = kLineX + k * kLinePitch, horizontal at y likewise.
inline constexpr int kLineX = 1000, kLineY = 4000, kLinePitch = 1000, kLineWidth = 10;
// The identity mark: 8 squares of kIdSize from x = kIdLeft on the band y = kIdTop;
// square b is black when bit b of (sheetNumber * 2 + side) is set.
inline constexpr int kIdTop = 3300, kIdLeft = 500, kIdSize = 200, kIdPitch = 300;
}  // namespace chart

// A page from a BMP or PNM (P1 to P6) file. Files without a resolution count
// as `defaultDpi`. On failure returns null and sets `error`.
std::shared_ptr<Page> LoadImagePage(const std::string& path, std::string* error, int defaultDpi = 300);
std::shared_ptr<Page> DecodeImagePage(const std::vector<std::uint8_t>& bytes, std::string* error,
                                      int defaultDpi = 300, const std::string& name = "image");

// A sheet of the feeder: its front (side A) and back (side B; null = blank).
struct Sheet {
  std::shared_ptr<Page> front;
  std::shared_ptr<Page> back;
};

}  // namespace lumora::emu
