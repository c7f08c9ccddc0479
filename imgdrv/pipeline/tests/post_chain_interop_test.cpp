// Turned, mirrored and thresholded images, taken through the tail conversion
// into the memory DIB sink and written as .bmp files, open in ImageMagick and
// Pillow with every pixel where the stage put it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <unistd.h>

#include "interop_support.h"
#include "pipeline/engine/dib_dest.h"
#include "pipeline/engine/keys.h"
#include "pipeline/stages/conv8.h"
#include "pipeline/stages/mirror.h"
#include "pipeline/stages/rotate90.h"
#include "pipeline/stages/threshold.h"
#include "post_chain.h"

namespace {

// 8-bit sample c of input pixel (x, y); the 16-bit lines carry it times 257,
// so any rounding of the tail conversion gives it back.
BYTE Sample(LONG x, LONG y, int c) { return static_cast<BYTE>((x * 37 + y * 59 + c * 83 + 11) % 256); }

// Samples are interleaved, so sample c of pixel x sits at x * nChannels + c. The factor 257 maps
// 255 exactly to 65535.
Lines InputLines(LONG nWidth, LONG nLines, int nChannels) {
  Lines lines(nLines);
  for (LONG y = 0; y < nLines; ++y)
    for (LONG x = 0; x < nWidth; ++x)
      for (int c = 0; c < nChannels; ++c) lines[y].push_back(static_cast<WORD>(Sample(x, y, c) * 257));
  return lines;
}

// The DIB of source -> stage -> Tconv8 (BMP rows) -> memory sink, written as a
// BMP file at `path`.
BITMAPINFOHEADER WriteStageBmp(RootSlot* pRoot, Transform& stage, LONG nFormat, LONG nWidth, const Lines& lines,
                               const std::string& path) {
  TestSource source(pRoot, nFormat, nWidth, lines);
  Tconv8 conv8(pRoot);
  TMemoryDibDest sink(pRoot);
  stage.SetSource(&source);
  conv8.SetSource(&stage);
  // The layout is chosen before the sink opens the chain, so the whole run delivers rows in BMP
  // form.
  conv8.SetTargetLayout(Tconv8::kLayoutBmp);
  sink.SetSource(&conv8);
  EXPECT_EQ(sink.Open(), kStatusOk);
  EXPECT_EQ(PullAll(sink, 3), kStatusOk);
  sink.Close();
  CDibImage& dib = sink.Image();
  const BITMAPINFOHEADER h = *dib.Header();
  // A palette entry takes 4 bytes. With 256 entries the pixels start at 14 + 40 + 1024 = 1078, and
  // without a palette at 54.
  const DWORD nPalette = 4 * h.biClrUsed;
  BITMAPFILEHEADER f = {0x4D42, 0, 0, 0, 14 + 40 + nPalette};
  f.bfSize = static_cast<DWORD>(f.bfOffBits + dib.PixelBytes());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&f), 14);
  out.write(reinterpret_cast<const char*>(&h), 40);
  out.write(reinterpret_cast<const char*>(dib.Palette()), nPalette);
  // The pixel memory goes out in one piece. The height is positive, so DIB and BMP file both hold
  // the bottom row first and nothing has to be turned over.
  out.write(reinterpret_cast<const char*>(dib.PixelBase()), static_cast<std::streamsize>(dib.PixelBytes()));
  // The source ends with this function while the caller's stage lives on, so the stage must not
  // keep pointing at it.
  stage.SetSource(nullptr);
  return h;
}

// Output pixel (x, y), channel c, as the file must show it.
using Expected = std::function<BYTE(LONG x, LONG y, int c)>;

struct Case {
  const char* name;
  LONG format, width, lines;
  std::function<void(RootSlot*, KeyProvider&)> before;  // sets the stage up
  // Returns a new stage that the caller owns. It runs after `before`, so the stage finds the keys
  // given there.
  std::function<Transform*(RootSlot*)> make;
  LONG outWidth, outLines;
  Expected expected;
};

TEST(PostChainInterop, TurnedMirroredAndThresholdedBmpsOpenInImageMagickAndPillow) {
  const std::string python = PillowPython();
  const std::string convert = MagickConvert();
  if (convert.empty() || python.empty()) GTEST_SKIP() << "ImageMagick or Pillow is not installed";
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("post_bmp_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto none = [](RootSlot*, KeyProvider&) {};
  // 30000 lies between 116 * 257 = 29812 and 117 * 257 = 30069, so 8-bit levels from 117 up become
  // white.
  const WORD t = 30000;
  // `expected` maps an output pixel back to its input. For 90 degrees, output (0, 0) comes from
  // input (0, 2), the bottom left corner, which is a clockwise turn; for 270 it comes from (6, 0),
  // the top right. The threshold width of 13 is no multiple of 4 or 8, so its rows need padding.
  const Case cases[] = {
      {"rotate90_colour", kFormatRgb16, 5, 3, none,
       [](RootSlot* p) {
         auto* s = new Trotate90(p);
         s->PutValue(kRotation, 90);
         return s;
       },
       3, 5, [](LONG x, LONG y, int c) { return Sample(y, 3 - 1 - x, c); }},
      {"rotate270_grey", kFormatGrey16, 7, 4, none,
       [](RootSlot* p) {
         auto* s = new Trotate90(p);
         s->PutValue(kRotation, 270);
         return s;
       },
       4, 7, [](LONG x, LONG y, int) { return Sample(7 - 1 - y, x, 0); }},
      {"rotate180_colour", kFormatRgb16, 6, 3, none,
       [](RootSlot* p) {
         auto* s = new Trotate90(p);
         s->PutValue(kRotation, 180);
         return s;
       },
       6, 3, [](LONG x, LONG y, int c) { return Sample(6 - 1 - x, 3 - 1 - y, c); }},
      {"mirror_colour", kFormatRgb16, 6, 3, none,
       [](RootSlot* p) {
         auto* s = new Tmirror(p);
         // The key travels over the blackboard from a temporary collaborator, so the mirror stage
         // has to exist before it is set.
         KeyWatcher(p).Set(kMirror, 1);
         return s;
       },
       6, 3, [](LONG x, LONG y, int c) { return Sample(6 - 1 - x, y, c); }},
      {"threshold_odd_width", kFormatGrey16, 13, 5, [](RootSlot*, KeyProvider& k) { k.Give(kDataType, 0); },
       [t](RootSlot* p) {
         auto* s = new Tthreshold(p);
         s->SetThreshold(t);
         return s;
       },
       13, 5, [t](LONG x, LONG y, int) { return static_cast<BYTE>(Sample(x, y, 0) * 257 > t ? 255 : 0); }},
  };
  for (const Case& c : cases) {
    BlackboardRoot root;
    KeyProvider facade(root.Slot());
    c.before(root.Slot(), facade);
    std::unique_ptr<Transform> stage(c.make(root.Slot()));
    // The data type was given before the stage existed, so it is announced again now that the
    // stage can hear it.
    facade.Touch(kDataType);
    const int nChannels = c.format == kFormatRgb16 ? 3 : 1;
    const std::string path = (dir / (std::string(c.name) + ".bmp")).string();
    const BITMAPINFOHEADER h = WriteStageBmp(root.Slot(), *stage, c.format, c.width, InputLines(c.width, c.lines, nChannels), path);
    ASSERT_EQ(h.biWidth, c.outWidth) << c.name;
    ASSERT_EQ(h.biHeight, c.outLines) << c.name;
    // One loop builds both references: text for Pillow, with a space before each pixel and commas
    // between its samples, as in "3 5 10,93,176", and raw bytes for ImageMagick.
    std::ostringstream pillow;
    std::string raw;
    pillow << c.outWidth << " " << c.outLines;
    for (LONG y = 0; y < c.outLines; ++y)
      for (LONG x = 0; x < c.outWidth; ++x) {
        pillow << " ";
        for (int k = 0; k < nChannels; ++k) {
          const BYTE v = c.expected(x, y, k);
          // Without the cast to int the stream would print the BYTE as a character.
          pillow << (k ? "," : "") << int(v);
          raw.push_back(static_cast<char>(v));
        }
      }
    const std::string size = std::to_string(c.outWidth) + " " + std::to_string(c.outLines);
    EXPECT_EQ(RunCommand("identify -format '%w %h' " + path), size) << c.name;
    // The forced depth of 8 yields one byte per sample for bi-level images too, matching `raw`.
    // The strings compare by length, so zero bytes do not end them.
    EXPECT_EQ(RunCommand(convert + " " + path + " -depth 8 " + (nChannels == 3 ? "rgb:-" : "gray:-")), raw) << c.name;
    EXPECT_EQ(PillowPixels(python, path), pillow.str()) << c.name;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
