// Icon images into RGBA: the colour bitmap and its mask, 32-bit alpha, the
// image of a group picked by size, and malformed images refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../tests/dialog_ids.h"
#include "../icon_image.h"
#include "windows.h"

namespace ui = lumora::ui;

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An icon image's header for width × height pixels of `bits` each.
Bytes Header(int width, int height, int bits) {
  Bytes b(40, 0);
  Put(b, 0, 40, 4);
  Put(b, 4, static_cast<std::uint32_t>(width), 4);
  Put(b, 8, static_cast<std::uint32_t>(height * 2), 4);
  Put(b, 12, 1, 2);
  Put(b, 14, static_cast<std::uint32_t>(bits), 2);
  return b;
}

void Append(Bytes& b, std::initializer_list<std::uint8_t> bytes) { b.insert(b.end(), bytes); }

// 2 × 2, one bit a pixel: the top row white then black (masked out), the
// bottom row black then white. Rows are stored bottom-up.
Bytes TwoColourIcon() {
  Bytes b = Header(2, 2, 1);
  Append(b, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0});  // palette: black, white
  Append(b, {0x40, 0, 0, 0, 0x80, 0, 0, 0});     // colour rows: bottom, top
  Append(b, {0x00, 0, 0, 0, 0x40, 0, 0, 0});     // mask rows: bottom, top
  return b;
}

std::vector<std::uint8_t> Pixel(const ui::IconImage& image, int x, int y) {
  auto at = static_cast<std::size_t>((y * image.width + x) * 4);
  return {image.rgba.begin() + static_cast<std::ptrdiff_t>(at), image.rgba.begin() + static_cast<std::ptrdiff_t>(at + 4)};
}

TEST(IconImage, PalettedImageTakesTransparencyFromItsMask) {
  Bytes b = TwoColourIcon();
  auto image = ui::DecodeIconImage(b.data(), b.size());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(Pixel(*image, 0, 0), (std::vector<std::uint8_t>{255, 255, 255, 255}));
  EXPECT_EQ(Pixel(*image, 1, 0), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(Pixel(*image, 0, 1), (std::vector<std::uint8_t>{0, 0, 0, 255}));
  EXPECT_EQ(Pixel(*image, 1, 1), (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

TEST(IconImage, ThirtyTwoBitImageUsesItsAlphaUnlessAllIsZero) {
  for (std::uint8_t alpha : {0x80, 0x00}) {
    Bytes b = Header(1, 1, 32);
    Append(b, {0x10, 0x20, 0x30, alpha});  // blue, green, red, alpha
    Append(b, {0x80, 0, 0, 0});            // masked out
    auto image = ui::DecodeIconImage(b.data(), b.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(Pixel(*image, 0, 0), (std::vector<std::uint8_t>{0x30, 0x20, 0x10, alpha})) << int(alpha);
  }
}

TEST(IconImage, MalformedImagesAreRefused) {
  auto with = [](auto change) {
    Bytes b = TwoColourIcon();
    change(b);
    return b;
  };
  const Bytes kCases[] = {
      {},
      with([](Bytes& b) { b.resize(39); }),                     // a cut header
      with([](Bytes& b) { b.pop_back(); }),                     // a cut mask
      with([](Bytes& b) { Put(b, 0, 4000, 4); }),               // header larger than the data
      with([](Bytes& b) { Put(b, 4, 0, 4); }),                  // no width
      with([](Bytes& b) { Put(b, 4, 100000, 4); }),             // absurd width
      with([](Bytes& b) { Put(b, 8, 3, 4); }),                  // odd doubled height
      with([](Bytes& b) { Put(b, 8, 0x80000000u, 4); }),        // negative height (a bottom-up flag no icon has)
      with([](Bytes& b) { Put(b, 14, 3, 2); }),                 // no such depth
      with([](Bytes& b) { Put(b, 16, 1, 4); }),                 // compressed
      {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0},      // PNG without its header
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i)
    EXPECT_FALSE(ui::DecodeIconImage(kCases[i].data(), kCases[i].size())) << i;
  // A palette index past the colours used is the first colour, not a read past the palette.
  Bytes narrow = with([](Bytes& b) { Put(b, 32, 1, 4); });
  narrow.erase(narrow.begin() + 44, narrow.begin() + 48);
  auto image = ui::DecodeIconImage(narrow.data(), narrow.size());
  ASSERT_TRUE(image);
  EXPECT_EQ(Pixel(*image, 0, 0), (std::vector<std::uint8_t>{0, 0, 0, 255}));
}

TEST(IconImage, GroupImageIsPickedBySize) {
  HINSTANCE module = GetModuleHandleA(nullptr);
  struct Case {
    int cx, asked, width;
  };
  // The exact size, else the smallest larger one, else the largest.
  for (Case c : {Case{32, 32, 32}, Case{16, 16, 16}, Case{16, 24, 32}, Case{16, 8, 16}, Case{32, 48, 32}}) {
    auto icon = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(IDI_SAMPLE), IMAGE_ICON, c.cx, c.cx, 0));
    auto image = ui::LoadIconImage(icon, c.asked);
    ASSERT_TRUE(image) << c.asked;
    EXPECT_EQ(image->width, c.width) << c.asked;
    EXPECT_EQ(image->rgba.size(), static_cast<std::size_t>(c.width * c.width * 4));
  }
  HICON warning = LoadIconA(nullptr, IDI_WARNING);
  EXPECT_EQ(ui::SystemIconId(warning), 32515);
  EXPECT_FALSE(ui::LoadIconImage(warning, 32));  // the front end draws system icons itself
  EXPECT_EQ(ui::SystemIconId(LoadIconA(module, MAKEINTRESOURCEA(IDI_SAMPLE))), 0);
  EXPECT_FALSE(ui::LoadIconImage(reinterpret_cast<HICON>(&module), 32));  // not an icon
}

}  // namespace
