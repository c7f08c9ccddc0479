// Pages from BMP and PNM files: the valid ones render, the malformed ones are
// refused without a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "lumoraemu/document.h"

namespace lumora::emu::test {
namespace {

// Loads pages from BMP and PNM data and draws the built-in test chart, comparing the rendered
// rows. A page is decoded from a file or from bytes in memory, then asked for single rows of
// 16-bit RGB at a given resolution. A refused image yields no page and must leave a reason in the
// error string.
const std::filesystem::path kSuite = LUMORA_TESTDATA "/bmpsuite";

// Loading and rendering both use 300 dpi, so image pixels map one to one to the samples returned,
// three for each pixel.
std::vector<std::uint16_t> Row(const Page& p, int row) {
  std::vector<std::uint16_t> rgb(static_cast<std::size_t>(p.WidthPx(300)) * 3);
  p.RenderRow(row, 300, 300, rgb.data());
  return rgb;
}

TEST(ImageFiles, TheBmpSuiteLoadsOrIsRefused) {
  // Files that store the same picture in other layouts render the same pixels.
  const std::vector<std::vector<const char*>> groups = {
      {"rgb24.bmp", "rgb32.bmp", "rgb32bf.bmp", "rgb32bfdef.bmp", "rgb24pal.bmp"},
      {"pal8.bmp", "pal8topdown.bmp", "pal8v4.bmp", "pal8v5.bmp"}};
  // The first file of a group is the reference for the rest, so a failure names the layout that
  // differs.
  for (const auto& group : groups) {
    auto ref = LoadImagePage((kSuite / "g" / group[0]).string(), nullptr, 300);
    ASSERT_TRUE(ref) << group[0];
    auto refRow = Row(*ref, 10);
    for (const char* name : group) {
      std::string err;
      auto p = LoadImagePage((kSuite / "g" / name).string(), &err, 300);
      ASSERT_TRUE(p) << name << ": " << err;
      EXPECT_EQ(Row(*p, 10), refRow) << name;
    }
  }
  for (const auto& dir : {"g", "q", "b"}) {
    for (const auto& entry : std::filesystem::directory_iterator(kSuite / dir)) {
      std::string err;
      auto p = LoadImagePage(entry.path().string(), &err, 300);
      // The damaged files may load or be refused; what matters is that no absurd width is accepted
      // from a header.
      if (std::string(dir) == "b") {
        EXPECT_FALSE(p && p->WidthPx(300) > 100000) << entry.path();
      }
      if (p) Row(*p, p->HeightPx(300) - 1);  // renders without reading past its pixels
      if (!p) {
        EXPECT_FALSE(err.empty()) << entry.path();
      }
    }
  }
}

TEST(ImageFiles, PnmKinds) {
  struct Case {
    std::string bytes;
    std::uint16_t first[3];
  } cases[] = {
      {"P1\n2 1\n10", {0, 0, 0}},
      {"P2\n# c\n2 1\n15\n15 0", {65535, 65535, 65535}},
      {"P3 1 1 255 255 0 0", {65535, 0, 0}},
      {std::string("P4\n2 1\n\x40", 9), {65535, 65535, 65535}},
      {std::string("P5 1 1 255\n\x80", 12), {0x8080, 0x8080, 0x8080}},
      {std::string("P6 1 1 65535\n\x12\x34\0\0\xff\xff", 19), {0x1234, 0, 0xFFFF}},
  };
  // Samples are scaled to 16 bits: 15 of a maximum of 15 becomes 65535, and 0x80 of 255 becomes
  // 0x8080. In the bitmap kinds a 1 is black, so 0x40, whose top bit is 0, starts with a white
  // pixel.
  for (const auto& c : cases) {
    std::string err;
    auto p = DecodeImagePage(std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()), &err, 300);
    ASSERT_TRUE(p) << c.bytes << ": " << err;
    auto row = Row(*p, 0);
    EXPECT_EQ(std::vector<std::uint16_t>(row.begin(), row.begin() + 3),
              std::vector<std::uint16_t>(c.first, c.first + 3))
        << c.bytes;
  }
  // In turn: pixel data cut short, a width of zero, dimensions far too large, an unsupported kind
  // and no known signature.
  for (const char* bad : {"P6 1 1 255\n\x01", "P5 0 1 255\n", "P6 99999999 99999999 255\n", "P7 1 1", "XX"}) {
    std::string err;
    EXPECT_FALSE(DecodeImagePage(std::vector<std::uint8_t>(bad, bad + std::strlen(bad)), &err, 300)) << bad;
    EXPECT_FALSE(err.empty());
  }
}

TEST(ImageFiles, TheChartIsDeterministicAtEveryResolution) {
  auto a = MakeTestChart(1, 0), b = MakeTestChart(1, 0), back = MakeTestChart(1, 1);
  for (int dpi : {150, 300, 600}) {
    // The chart is 8500 thousandths of an inch wide, which is 1275 pixels at 150 dpi.
    EXPECT_EQ(a->WidthPx(dpi), 8500 * dpi / 1000);
    std::vector<std::uint16_t> ra(a->WidthPx(dpi) * 3), rb(ra.size());
    // Chart positions are in thousandths of an inch too, so the row is scaled to the resolution
    // and hits the identity marks each time.
    const int idRow = (chart::kIdTop + 50) * dpi / 1000;
    a->RenderRow(idRow, dpi, dpi, ra.data());
    b->RenderRow(idRow, dpi, dpi, rb.data());
    EXPECT_EQ(ra, rb);
    back->RenderRow(idRow, dpi, dpi, rb.data());
    EXPECT_NE(ra, rb) << "front and back differ in their identity marks";
  }
}

}  // namespace
}  // namespace lumora::emu::test
