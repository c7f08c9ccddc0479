// The conversions at the head and tail of the scanner-side chain, the line
// filter for high resolutions, the crop and the extreme-value clip.
#include <gtest/gtest.h>

#include "pipeline/engine/keys.h"
#include "pipeline/stages/clip.h"
#include "pipeline/stages/conv12.h"
#include "pipeline/stages/conv8.h"
#include "pipeline/stages/conv_for2400.h"
#include "pipeline/stages/crop.h"
#include "scan_test_support.h"
#include "win/files.h"
#include "win/registry.h"

namespace {

using Bytes = std::vector<BYTE>;

// The 16-bit samples of the first line `stage` makes of one raw input line.
std::vector<WORD> Widen(RootSlot* pRoot, Transform& stage, LONG nFormat, LONG nWidth, Bytes line) {
  // The source lives only as long as this call, while the stage belongs to the caller and may be
  // run again.
  ByteSource source(pRoot, nFormat, nWidth, {std::move(line)});
  stage.SetSource(&source);
  ByteSink sink(pRoot);
  sink.SetSource(&stage);
  EXPECT_EQ(sink.Open(), kStatusOk);
  EXPECT_EQ(PullAll(sink, 1), kStatusOk);
  sink.Close();
  // Detached before `source` goes out of scope, or the stage would keep a dangling pointer until
  // its next SetSource.
  stage.SetSource(nullptr);
  // With no line received the result is empty, so the caller's comparison fails cleanly instead of
  // indexing an empty vector.
  if (sink.m_received.empty()) return {};
  const Bytes& out = sink.m_received[0];
  return std::vector<WORD>(reinterpret_cast<const WORD*>(out.data()), reinterpret_cast<const WORD*>(out.data() + out.size()));
}

// Each format is scaled to the top of the 16-bit range by its missing bits: 8-bit samples times
// 256, 10-bit times 64, 12-bit times 16. So 255 becomes 65280, not 65535, and 03 01 read high byte
// first is 769, times 64 is 49216. BGR input comes out as RGB, and the 32-bit format drops the
// first byte of its pixel. The Msb formats differ from their partners only in byte order.
TEST(Conv12, WidensEveryInputFormat) {
  struct Case {
    LONG format, width;
    Bytes in;
    std::vector<WORD> out;
  };
  const Case cases[] = {
      {kFormatBgr8, 1, {10, 20, 30}, {7680, 5120, 2560}},
      {kFormatRgb8, 1, {10, 20, 30}, {2560, 5120, 7680}},
      {kFormatGrey8, 2, {255, 0}, {65280, 0}},
      {kFormatRgb32, 1, {9, 1, 2, 3}, {256, 512, 768}},
      {kFormatGrey10, 1, {0x03, 0x01}, {49216}},
      {kFormatGrey12Msb, 1, {0x01, 0x02}, {0x102 * 16}},
      {kFormatGrey12, 1, {0x02, 0x01}, {0x102 * 16}},
      {kFormatGrey16Msb, 1, {0x12, 0x34}, {0x1234}},
      {kFormatGrey16, 1, {0x12, 0x34}, {0x3412}},
      {kFormatGrey10, 1, {0xFF, 0xFF}, {65535}},  // a value beyond 10 bits saturates
  };
  for (const Case& c : cases) {
    BlackboardRoot root;
    Tconv12 conv(root.Slot());
    EXPECT_EQ(Widen(root.Slot(), conv, c.format, c.width, c.in), c.out) << "format " << c.format;
  }
}

// The same stage runs twice with kLinearOutput changed in between, so a curve built once and kept
// would fail the second half. An 8-bit sample indexes the inverse curve at its value times 256:
// 255 reads entry 65280 and 128 reads entry 32768.
TEST(UnCompress, UndoesTheScannersCurveRebuiltAtEveryOpen) {
  BlackboardRoot root;
  KeyValues keys(root.Slot());
  keys.Give(kLinearOutput, 1);
  TunCompress conv(root.Slot());
  const std::vector<WORD> srgb = Widen(root.Slot(), conv, kFormatGrey8Encoded, 2, {255, 0});
  Ttonemap inverse(65536);
  inverse.SetSRGB();
  // The curve is inverted in place, being both source and target of the call.
  inverse.Invert(inverse);
  EXPECT_EQ(srgb, (std::vector<WORD>{inverse[65280], 0}));
  keys.Give(kLinearOutput, 0);  // the next scan encodes with gamma 2.2
  const std::vector<WORD> gamma = Widen(root.Slot(), conv, kFormatGrey8Encoded, 2, {128, 0});
  Ttonemap inverse22(65536);
  inverse22.SetGammaWithToe(2.2, 4);
  inverse22.Invert(inverse22);
  EXPECT_EQ(gamma[0], inverse22[128 * 256]);
  // Makes sure that the two curves differ at the entry tested; if they did not, the check above
  // could pass with the old curve.
  EXPECT_NE(gamma[0], inverse[128 * 256]);
}

// With the dump on, a run leaves a text file with the size and a raw file with the samples, both
// in the folder named in the registry. The value is written before the stage is built, and
// RawFolder has it straight after construction.
TEST(Conv12, RawDumpBesideTheRegistryFolder) {
  HKEY hKey = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvane\\Lumora", &hKey), ERROR_SUCCESS);
  const char szFolder[] = "C:\\Windows\\Temp";
  RegSetValueExA(hKey, "RawFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(szFolder), sizeof(szFolder));
  RegCloseKey(hKey);
  BlackboardRoot root;
  Tconv12 conv(root.Slot());
  EXPECT_EQ(conv.RawFolder(), szFolder);
  conv.SetRawDump(true);
  ByteSource source(root.Slot(), kFormatGrey8, 3, {{1, 2, 3}, {4, 5, 6}});
  conv.SetSource(&source);
  ByteSink sink(root.Slot());
  sink.SetSource(&conv);
  ASSERT_EQ(sink.Open(), kStatusOk);
  PullAll(sink, 1);
  // The dump files are opened only after the sink is closed, when both are expected to be
  // complete.
  sink.Close();
  HANDLE h = CreateFileA("C:\\Windows\\Temp\\tconv12raw.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char szText[64] = {};
  DWORD n = 0;
  // One byte less than the buffer is read, so the zeroed array still ends the text for the string
  // comparison.
  ReadFile(h, szText, sizeof(szText) - 1, &n, nullptr);
  CloseHandle(h);
  EXPECT_STREQ(szText, "width: 3 pixels\nlength: 2 pixels\n");
  h = CreateFileA("C:\\Windows\\Temp\\tconv12raw.raw", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Two lines of three pixels at two bytes each make 12 bytes, so the dump holds 16-bit samples
  // although the input has 8 bits.
  EXPECT_EQ(GetFileSize(h, nullptr), 12u);
  CloseHandle(h);
}

// The results of mode 1 fit the weights -1/8, 1/4, 3/4, 1/4, -1/8, which add up to 1 and so leave
// a flat line unchanged. At the step, the last dark sample gets 1/4 - 1/8 of 65535, cut to 8191,
// and the first bright one 7/8, cut to 57343. Their outer neighbours would go below 0 or above
// 65535 and are clamped. The samples at each end lack neighbours and are copied.
TEST(ConvFor2400, FiltersAlongTheLineWhenAModeIsSet) {
  struct Case {
    LONG mode;
    std::vector<WORD> in, out;
  };
  const std::vector<WORD> flat(12, 5000);
  const std::vector<WORD> step = {0, 0, 0, 0, 0, 0, 65535, 65535, 65535, 65535, 65535, 65535};
  const Case cases[] = {
      {0, step, step},  // the engine's mode passes lines through
      {1, flat, flat},
      {2, flat, flat},
      {1, step, {0, 0, 0, 0, 0, 8191, 57343, 65535, 65535, 65535, 65535, 65535}},  // overshoot, clamped
      {1, {0, 0, 0, 800, 0, 0, 0}, {0, 0, 200, 600, 200, 0, 0}},
      {1, {1, 2, 3, 4}, {1, 2, 3, 4}},                    // shorter than 5: only the end copies
      {2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},  // shorter than 9
  };
  for (const Case& c : cases) {
    BlackboardRoot root;
    KeyValues keys(root.Slot());
    TconvFor2400 conv(root.Slot());
    keys.Set(kConv2400Value, c.mode);
    EXPECT_EQ(conv.Get(kConv2400Value), 0);  // the key always reads 0
    // Two equal lines go in and the second is checked, which catches anything the first line might
    // leave behind in the filter.
    const Lines out = RunOver(root.Slot(), conv, kFormatGrey16, static_cast<LONG>(c.in.size()), Lines(2, c.in));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], c.out) << "mode " << c.mode;
  }
}

// The rectangle is given as top, left, bottom, right, with bottom and right exclusive: 10, 20,
// 110, 220 cuts 100 lines of 200 pixels. Checking the size together with the first and the last
// sample fixes the position of the cut.
TEST(Crop, CutsTheRectangle) {
  struct Case {
    CropRect rect;
    LONG width, lines;      // output
    LONG firstLine, firstColumn;
  };
  const Case cases[] = {
      {{10, 20, 110, 220}, 200, 100, 10, 20},
      {{-4, -2, 500, 900}, 300, 400, 0, 0},  // clamped to the image
      {{0, 0, 0, 0}, 300, 400, 0, 0},        // empty: the image passes whole
  };
  for (const Case& c : cases) {
    BlackboardRoot root;
    KeyValues keys(root.Slot());
    CropRect rect = c.rect;
    // The key carries the address of `rect`, not its contents, so `rect` has to outlive the run.
    keys.Give(kScanRect, reinterpret_cast<LONG_PTR>(&rect));
    Tcrop crop(root.Slot());
    keys.Touch(kScanRect);  // the facade touches the key before each pass
    Lines in;
    for (WORD y = 0; y < 400; ++y) {
      std::vector<WORD> line(300);
      // The factor 150 keeps the largest value, 399 * 150 + 299 = 60149, inside a WORD; the full
      // width of 300 would overflow. For the first case the corner is 10 * 150 + 20 = 1520.
      for (WORD x = 0; x < 300; ++x) line[x] = static_cast<WORD>(y * 150 + x);
      in.push_back(line);
    }
    const Lines out = RunOver(root.Slot(), crop, kFormatGrey16, 300, in, 7);
    ASSERT_EQ(static_cast<LONG>(out.size()), c.lines);
    ASSERT_EQ(static_cast<LONG>(out[0].size()), c.width);
    EXPECT_EQ(out[0][0], c.firstLine * 150 + c.firstColumn);
    EXPECT_EQ(out.back().back(), (c.firstLine + c.lines - 1) * 150 + c.firstColumn + c.width - 1);
    EXPECT_EQ(crop.OutputDescriptor()->width, c.width);  // after close: the size really delivered
    EXPECT_EQ(crop.OutputDescriptor()->lines, c.lines);
  }
}

// A cut of two lines by ten columns is refused with an error when the chain opens. A rectangle
// that reaches beyond the top left corner is accepted and its negative edges become 0 as soon as
// the key is touched.
TEST(Crop, RefusesATinyRectangleAndKeepsTheSizeWhenPassingThrough) {
  BlackboardRoot root;
  KeyValues keys(root.Slot());
  CropRect rect = {0, 0, 2, 10};
  Tcrop crop(root.Slot());
  keys.Give(kScanRect, reinterpret_cast<LONG_PTR>(&rect));
  StageStatus st = 0;
  RunOver(root.Slot(), crop, kFormatGrey16, 20, Flat(20, 20, 1), 3, &st);
  EXPECT_EQ(st, kStatusBadArgument);
  // The rectangle is changed in place behind the address already given, so only the touch tells
  // the stage to look at it again.
  rect = {-4, -2, 100, 200};
  keys.Touch(kScanRect);
  EXPECT_EQ(crop.Rect().top, 0);
  EXPECT_EQ(crop.Rect().left, 0);
  EXPECT_EQ(crop.Rect().right, 200);
  // 8-bit lines pass uncut, so the size stays the input's.
  ByteSource source(root.Slot(), kFormatGrey8, 4, std::vector<Bytes>(6, Bytes(4, 7)));
  crop.SetSource(&source);
  ASSERT_EQ(crop.Open(), kStatusOk);
  EXPECT_EQ(crop.OutputDescriptor()->width, 4);
  EXPECT_EQ(crop.OutputDescriptor()->lines, 6);
  crop.Close();
  EXPECT_EQ(crop.OutputDescriptor()->lines, 6);
}

// Each 16-bit sample keeps its high byte. Layout 4 writes BGR and fills the line with 0xFF up to a
// multiple of four: 5 pixels give 15 bytes plus one. Layout 3 puts a 0 before each RGB pixel and
// inverts grey, so 0x10 becomes 0xEF. Layout 5 writes plain RGB with no fill. With grey4 two
// pixels share a byte, the first in the high half, so 1, 2, F become 12 F0.
TEST(Conv8, PacksPerLayout) {
  struct Case {
    LONG format, width, layout;
    bool grey4;
    std::vector<WORD> in;
    Bytes out;
  };
  const Case cases[] = {
      {kFormatRgb16, 5, 4, false, {0x0100, 0x0200, 0x0300, 0x0400, 0x0500, 0x0600, 0x0700, 0x0800, 0x0900, 0x0A00, 0x0B00, 0x0C00, 0x0D00, 0x0E00, 0x0F00},
       {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 0xFF}},
      {kFormatRgb16, 1, 3, false, {0x1100, 0x2200, 0x3300}, {0, 0x11, 0x22, 0x33}},
      {kFormatRgb16, 1, 5, false, {0x1100, 0x2200, 0x3300}, {0x11, 0x22, 0x33}},
      {kFormatGrey16, 3, 4, true, {0x1000, 0x2000, 0xF000}, {0x12, 0xF0, 0xFF, 0xFF}},
      {kFormatGrey16, 3, 3, false, {0x1000, 0x2000, 0xF000}, {0xEF, 0xDF, 0x0F, 0xFF}},
      {kFormatGrey16, 2, 4, false, {0x1234, 0xABCD}, {0x12, 0xAB, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    BlackboardRoot root;
    Tconv8 conv(root.Slot());
    conv.SetTargetLayout(c.layout);
    conv.SetGrey4(c.grey4);
    TestSource source(root.Slot(), c.format, c.width, Lines{c.in});
    conv.SetSource(&source);
    ByteSink sink(root.Slot());
    sink.SetSource(&conv);
    ASSERT_EQ(sink.Open(), kStatusOk);
    PullAll(sink, 1);
    ASSERT_EQ(sink.m_received.size(), 1u);
    EXPECT_EQ(sink.m_received[0], c.out) << "format " << c.format << " layout " << c.layout;
  }
}

// The record is narrowed only if the upstream answer is not 0, the source has 16 bits, the layout
// lies from 3 to 10 and bypass is off. The upstream answer, 5 as well as 1, is then returned
// unchanged. If a condition fails the answer is 0 and the triples stay as they were, but bypass
// hands the upstream answer on without touching the record.
TEST(Conv8, MapSampleNarrowsBothTriplesOnlyForAMappedSixteenBitSample) {
  // An 8-bit source: the layout is left so the format stays as given.
  struct EightBitSource : TestSource {
    EightBitSource(RootSlot* pRoot) : TestSource(pRoot, kFormatRgb8, 1, {{0, 0, 0}}) {
      m_descOutput.SetLayout(1);
      m_descOutput.SetFormat(kFormatRgb8);
    }
  };
  struct Case {
    const char* what;
    bool bypass, sixteenBit;
    StageStatus upstream;
    LONG layout;
    StageStatus want;
    bool mapped;
  };
  const Case cases[] = {
      {"mapped 16-bit sample", false, true, 1, Tconv8::kLayoutBmp, 1, true},
      {"the upstream's answer is kept", false, true, 5, Tconv8::kLayoutWideBgr, 5, true},
      {"lowest layout", false, true, 1, Tconv8::kLayoutPixel32, 1, true},
      {"raw query", false, true, 0, Tconv8::kLayoutBmp, 0, false},
      {"mapped 8-bit sample", false, false, 1, Tconv8::kLayoutBmp, 0, false},
      {"raw 8-bit query", false, false, 0, Tconv8::kLayoutBmp, 0, false},
      {"layout below 3", false, true, 1, 2, 0, false},
      {"layout above 10", false, true, 1, 11, 0, false},
      {"bypass passes the answer on", true, true, 1, Tconv8::kLayoutBmp, 1, false},
      {"bypass with 8 bits", true, false, 1, 2, 1, false},
  };
  for (const Case& c : cases) {
    BlackboardRoot root;
    TestSource wide(root.Slot(), kFormatRgb16, 1, {{0, 0, 0}});
    EightBitSource narrow(root.Slot());
    TestSource& source = c.sixteenBit ? wide : narrow;
    source.m_stMapSample = c.upstream;
    Tconv8 conv(root.Slot());
    conv.SetSource(&source);
    ASSERT_EQ(conv.Open(), kStatusOk) << c.what;
    // Layout and bypass are set after Open, so MapSample has to go by their values at the time of
    // the call.
    conv.SetTargetLayout(c.layout);
    conv.SetBypass(c.bypass);
    SampleRecord record = {};
    // The samples include 0x00FF, which narrows to 0, and 0x0100, which narrows to 1: a shift by 8
    // without rounding.
    const WORD kFirst[3] = {0x1234, 0xFF00, 0x00FF}, kSecond[3] = {0xABCD, 0x8000, 0x0100};
    std::copy(kFirst, kFirst + 3, record.firstTriple);
    std::copy(kSecond, kSecond + 3, record.secondTriple);
    EXPECT_EQ(conv.MapSample(&record), c.want) << c.what;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(record.firstTriple[k], c.mapped ? kFirst[k] >> 8 : kFirst[k]) << c.what << " " << k;
      EXPECT_EQ(record.secondTriple[k], c.mapped ? kSecond[k] >> 8 : kSecond[k]) << c.what << " " << k;
    }
  }
}

// One extreme sample is enough to mark the whole pixel. With invert 0 a white extreme turns it to
// 0 and a black extreme to 65535; with invert 1 the white mark is 65535. A sample of 65300 counts
// as white and 65279 does not.
TEST(Clip, MarksExtremesInsideTheRectangle) {
  struct Case {
    LONGLONG white, black, invert;
    bool area;
    std::vector<WORD> in, out;
  };
  const Case cases[] = {
      {1, 0, 0, true, {65300, 100, 100}, {0, 0, 0}},
      {1, 0, 1, true, {100, 65300, 300}, {65535, 65535, 65535}},
      {0, 1, 0, true, {300, 200, 300}, {65535, 65535, 65535}},
      {1, 1, 0, false, {65300, 100, 100}, {65300, 100, 100}},  // no kClipParam: nothing changes
      {1, 0, 0, true, {65279, 300, 300}, {65279, 300, 300}},
  };
  for (const Case& c : cases) {
    BlackboardRoot root;
    KeyValues keys(root.Slot());
    keys.Give(kInvert, c.invert);
    Tclip clip(root.Slot());
    clip.Set(kClipFlag1, c.white);
    clip.Set(kClipFlag2, c.black);
    // The rectangle covers just the first pixel. The second one also has a sample of 65300 and
    // would be marked if the area were ignored.
    CropRect area = {0, 0, 1, 1};
    if (c.area) keys.Give(kClipParam, reinterpret_cast<LONG_PTR>(&area));
    const Lines out = RunOver(root.Slot(), clip, kFormatRgb16, 2, Lines{{c.in[0], c.in[1], c.in[2], 65300, 100, 100}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::vector<WORD>(out[0].begin(), out[0].begin() + 3), c.out);
    EXPECT_EQ(out[0][3], 65300);  // outside the rectangle
  }
}

}  // namespace
