// The scanner-side chain end to end: a BMP written into the byte stream in
// chunks of any size passes the source, the head conversion, the filters, the
// crop and the tail conversion into the WIA sink, and the DIB header and row
// blocks come out the same for every chunking. The DIBs written to files open
// in ImageMagick and Pillow.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bmp_fixture.h"
#include "interop_support.h"
#include "pipeline/engine/bmp_source.h"
#include "pipeline/engine/dib_dest.h"
#include "pipeline/engine/filter_stream.h"
#include "pipeline/engine/keys.h"
#include "pipeline/stages/conv12.h"
#include "pipeline/stages/conv8.h"
#include "pipeline/stages/conv_for2400.h"
#include "pipeline/stages/crop.h"
#include "pipeline/stages/de_echo.h"
#include "pipeline/stages/descreen.h"
#include "pipeline/stages/smooth5.h"
#include "pipeline/stages/soften_center.h"
#include "scan_test_support.h"

namespace {

struct Settings {
  bool filters = false;  // de-streak, descreen and soften switched on
  CropRect crop = {0, 0, 0, 0};
  LONGLONG dataType = 3;
  bool memorySink = false;
};

struct Result {
  BITMAPINFOHEADER header = {};
  std::vector<RGBQUAD> palette;
  std::vector<Bytes> rows;  // top row first, each DibStride bytes
  bool opened = false;
};

// Stands in for the engine facade: builds the chain when the stream starts
// it and collects what the sink announces.
class ChainHarness : public cCollaborator, public IScanStreamEngine {
 public:
  ChainHarness(RootSlot* pRoot, const Settings& s) : cCollaborator(pRoot), m_settings(s) {
    Provide(kInputStream);
    Provide(kScanRect);
    Provide(kDataType);
    Provide(kDeEchoParam2);
    Provide(kDeEchoKernel1);
    Provide(kSoftenParam1);
    Provide(kSoftenParam2);
    Provide(kSoftenParam3);
    Listen(kDibHeader);
    Listen(kDibData);
  }
  ~ChainHarness() override { delete m_pSource; }

  LONGLONG GetValue(LONG nKey, LONGLONG*) override {
    const bool f = m_settings.filters;
    switch (nKey) {
      case kInputStream: return reinterpret_cast<LONG_PTR>(m_pStream);
      case kScanRect: return reinterpret_cast<LONG_PTR>(&m_settings.crop);
      case kDataType: return m_settings.dataType;
      case kDeEchoParam2: return f ? 2 : 0;
      case kDeEchoKernel1: return 2;
      case kSoftenParam1: return f ? 30 : 0;
      case kSoftenParam2: return f ? 40 : 0;
      case kSoftenParam3: return f ? -50 : 0;
      default: return 0;
    }
  }
  void OnKeyChanged(LONG nKey) override {
    if (nKey == kDibHeader) {
      auto* pHeader = reinterpret_cast<CDibHeader*>(static_cast<LONG_PTR>(Get(kDibHeader)));
      m_result.header = *pHeader->Header();
      m_result.palette.assign(pHeader->Palette(), pHeader->Palette() + pHeader->PaletteCount());
    } else if (nKey == kDibData) {
      auto* pBlock = reinterpret_cast<LineBuffer*>(static_cast<LONG_PTR>(Get(kDibData)));
      auto* pRange = reinterpret_cast<DibRowRange*>(static_cast<LONG_PTR>(Get(kDibValue20158)));
      EXPECT_EQ(pRange->first, static_cast<LONG>(m_result.rows.size()));
      const size_t nStride = DibStride(m_result.header);
      for (LONG i = 0; i < pRange->end - pRange->first; ++i) {
        const BYTE* p = pBlock->pData + static_cast<size_t>(i) * pBlock->nLineSize;
        m_result.rows.emplace_back(p, p + nStride);
      }
    }
  }

  HRESULT SetInputStream(IStream* pStream) override {
    m_pStream = pStream;
    return S_OK;
  }
  HRESULT ScanBegin() override { return S_OK; }
  HRESULT ChainOpen() override {
    m_pSource = TfileSrc(m_pRoot).Create();
    if (!m_pSource) return E_FAIL;
    Transform* chain[] = {m_pSource, &m_unCompress, &m_conv2400, &m_smooth, &m_deEcho, &m_descreen, &m_soften, &m_crop, &m_conv8, Sink()};
    for (size_t k = 1; k < std::size(chain); ++k) chain[k]->SetSource(chain[k - 1]);
    m_descreen.SetEnabled(m_settings.filters);
    m_conv8.SetTargetLayout(Tconv8::kLayoutBmp);
    m_crop.TakeScanRect();
    m_nOpenStatus = Sink()->Open();
    m_result.opened = m_nOpenStatus == kStatusOk;
    EXPECT_EQ(m_nOpenStatus, kStatusOk);
    if (m_settings.memorySink) m_result.header = *m_memory.Image().Header();
    return S_OK;
  }
  // Pulls every line the stream holds so far, as the facade does after each
  // chunk the minidriver writes.
  void Pump() {
    if (!m_result.opened) return;
    LineBuffer buffer(Sink()->OutputDescriptor());
    ASSERT_TRUE(buffer.Reserve(8));
    for (;;) {
      LONG n = 8;
      ASSERT_EQ(Sink()->Read(n, &buffer), kStatusOk);
      if (n == 0) return;
    }
  }
  Result Finish() {
    if (m_result.opened) Sink()->Close();
    if (m_settings.memorySink) {
      CDibImage& dib = m_memory.Image();
      m_result.palette.assign(dib.Palette(), dib.Palette() + dib.PaletteCount());
      for (LONG y = 0; y < m_memory.RowsDelivered(); ++y) m_result.rows.emplace_back(dib.RowAddress(y), dib.RowAddress(y) + DibStride(*dib.Header()));
    }
    return m_result;
  }
  TDibDest* Sink() { return m_settings.memorySink ? static_cast<TDibDest*>(&m_memory) : &m_wia; }
  Tsmooth5& Smooth() { return m_smooth; }

 private:
  Settings m_settings;
  IStream* m_pStream = nullptr;
  TBmpFileSource* m_pSource = nullptr;
  TunCompress m_unCompress{m_pRoot};
  TconvFor2400 m_conv2400{m_pRoot};
  Tsmooth5 m_smooth{m_pRoot};
  TdeEcho m_deEcho{m_pRoot};
  Tdescreen m_descreen{m_pRoot};
  TsoftenCenter m_soften{m_pRoot};
  Tcrop m_crop{m_pRoot};
  Tconv8 m_conv8{m_pRoot};
  TWiaDest m_wia{m_pRoot};
  TMemoryDibDest m_memory{m_pRoot};
  Result m_result;
  StageStatus m_nOpenStatus = 0;
};

// Writes the file as the minidriver does, headers and table first (split
// into the chunks too when a chunk is smaller), then the rows in chunks of
// `chunk` bytes (0: all at once), and pulls after each write.
Result Scan(const Bytes& file, size_t nChunk, const Settings& settings, bool bSmoothing = false) {
  BlackboardRoot root;
  ChainHarness harness(root.Slot(), settings);
  harness.Smooth().Set(kSmoothingOn, bSmoothing);
  CKQFilterStream* pStream = new CKQFilterStream;
  pStream->AddRef();
  pStream->Reset(&harness);
  BITMAPFILEHEADER f;
  std::memcpy(&f, file.data(), 14);
  std::vector<size_t> cuts;
  const size_t nStep = nChunk ? nChunk : file.size();
  size_t at = nStep < f.bfOffBits ? nStep : f.bfOffBits;
  for (; at < file.size(); at += nStep) cuts.push_back(at);
  cuts.push_back(file.size());
  size_t nAt = 0;
  for (size_t nCut : cuts) {
    ULONG n = 0;
    pStream->Write(file.data() + nAt, static_cast<ULONG>(nCut - nAt), &n);
    nAt = nCut;
    harness.Pump();
  }
  Result r = harness.Finish();
  pStream->Release();
  return r;
}

BmpImage Gradient(LONG w, LONG h) {
  BmpImage img = MakeImage(w, h, 24, [](size_t x, LONG y) { return static_cast<BYTE>((x * 5 + y * 9) % 251); });
  img.pelsPerMeter = 47244;  // 1200 dpi
  return img;
}

// What the chain gives with every filter passing lines through: the input's
// rows in the rectangle, padded as DIB rows (the pad bytes not compared).
void ExpectCroppedRows(const Result& r, const BmpImage& img, const CropRect& c, size_t nBytesPerPixel) {
  ASSERT_EQ(r.rows.size(), static_cast<size_t>(c.bottom - c.top));
  for (LONG y = c.top; y < c.bottom; ++y) {
    const Bytes& in = img.rows[y];
    const Bytes expected(in.begin() + c.left * nBytesPerPixel, in.begin() + c.right * nBytesPerPixel);
    EXPECT_EQ(Bytes(r.rows[y - c.top].begin(), r.rows[y - c.top].begin() + expected.size()), expected) << "row " << y;
  }
}

const size_t kChunks[] = {0, 1, 7, 100, 4096};

TEST(ScanChain, ColourGradientComesOutCroppedForEveryChunking) {
  const BmpImage img = Gradient(37, 23);
  Settings s;
  s.crop = {2, 3, 20, 30};
  for (size_t nChunk : kChunks) {
    const Result r = Scan(BmpBytes(img), nChunk, s);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.header.biWidth, 27);
    EXPECT_EQ(r.header.biHeight, 18);
    EXPECT_EQ(r.header.biBitCount, 24);
    EXPECT_EQ(r.header.biClrUsed, 0u);
    EXPECT_EQ(r.header.biSizeImage, 84u * 18);
    EXPECT_EQ(r.header.biXPelsPerMeter, 47244);
    ExpectCroppedRows(r, img, s.crop, 3);
  }
}

TEST(ScanChain, GreyAndBlackAndWhiteKeepTheirPixels) {
  BmpImage grey = MakeImage(16, 12, 8, [](size_t x, LONG y) { return static_cast<BYTE>(x * 16 + y); });
  Settings s;
  s.dataType = 2;
  s.crop = {1, 1, 11, 15};
  BmpImage bw = MakeImage(13, 10, 1, [](size_t x, LONG y) { return static_cast<BYTE>(x ? 0xF0 : (y % 2 ? 0xAA : 0x55)); });
  Settings sBw;
  sBw.dataType = 0;
  for (size_t nChunk : kChunks) {
    const Result r = Scan(BmpBytes(grey), nChunk, s);
    EXPECT_EQ(r.header.biBitCount, 8);
    EXPECT_EQ(r.header.biClrUsed, 256u);
    ASSERT_EQ(r.palette.size(), 256u);
    EXPECT_EQ(r.palette[200].rgbGreen, 200);
    ExpectCroppedRows(r, grey, s.crop, 1);
    const Result b = Scan(BmpBytes(bw), nChunk, sBw);
    EXPECT_EQ(b.header.biBitCount, 1);
    EXPECT_EQ(b.header.biWidth, 13);  // bi-level lines pass the crop uncut
    ASSERT_EQ(b.palette.size(), 2u);
    EXPECT_EQ(b.palette[1].rgbRed, 255);
    ExpectCroppedRows(b, bw, {0, 0, 10, 2}, 1);  // both bytes of each row, the last pixels kept
  }
}

TEST(ScanChain, FiltersGiveTheSameImageForEveryChunking) {
  const BmpImage img = Gradient(41, 19);
  Settings s;
  s.filters = true;
  s.crop = {1, 2, 18, 39};
  const Result whole = Scan(BmpBytes(img), 0, s, true);
  const Result plain = Scan(BmpBytes(img), 0, Settings{false, s.crop, 3, false});
  ASSERT_EQ(whole.rows.size(), 17u);
  EXPECT_NE(whole.rows, plain.rows);  // the filters acted
  for (size_t nChunk : {1, 3, 64, 333}) {
    const Result r = Scan(BmpBytes(img), nChunk, s, true);
    EXPECT_EQ(r.rows, whole.rows) << "chunks of " << nChunk;
    EXPECT_EQ(std::memcmp(&r.header, &whole.header, sizeof(r.header)), 0);
  }
}

TEST(ScanChain, AShortImageDeliversAPrefixAndNoStaleRows) {
  const BmpImage img = Gradient(37, 23);
  Settings s;
  s.filters = true;
  const Result full = Scan(BmpBytes(img), 0, s, true);
  ASSERT_EQ(full.rows.size(), 23u);
  for (size_t nChunk : {0, 5, 50}) {
    const Bytes file = BmpBytes(img, 15);  // the scan stopped after 15 rows
    const Result r = Scan(file, nChunk, s, true);
    EXPECT_EQ(r.header.biHeight, 23);
    // Each of the four active windows holds two rows back until the rows
    // below them come: 15 - 8 rows, each as the whole image has it.
    ASSERT_EQ(r.rows.size(), 7u) << "chunks of " << nChunk;
    for (size_t k = 0; k < r.rows.size(); ++k) EXPECT_EQ(r.rows[k], full.rows[k]) << "row " << k << " chunk " << nChunk;
  }
}

// The DIB as a BMP file: rows bottom-up.
void WriteBmp(const std::string& path, const Result& r) {
  BITMAPINFOHEADER h = r.header;
  h.biHeight = static_cast<LONG>(r.rows.size());
  const size_t nStride = DibStride(h);
  BITMAPFILEHEADER f = {0x4D42, 0, 0, 0, static_cast<DWORD>(54 + 4 * r.palette.size())};
  f.bfSize = static_cast<DWORD>(f.bfOffBits + nStride * r.rows.size());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&f), 14);
  out.write(reinterpret_cast<const char*>(&h), 40);
  out.write(reinterpret_cast<const char*>(r.palette.data()), static_cast<std::streamsize>(4 * r.palette.size()));
  for (size_t k = r.rows.size(); k-- > 0;) out.write(reinterpret_cast<const char*>(r.rows[k].data()), static_cast<std::streamsize>(nStride));
}

TEST(ScanChain, EveryDibOpensInImageMagickAndPillow) {
  const std::string python = PillowPython();
  if (std::system("identify -version >/dev/null 2>&1") != 0 || python.empty())
    GTEST_SKIP() << "ImageMagick or Pillow is not installed";
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("dib_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  BmpImage grey = MakeImage(16, 12, 8, [](size_t x, LONG y) { return static_cast<BYTE>(x * 16 + y); });
  BmpImage bw = MakeImage(13, 10, 1, [](size_t x, LONG y) { return static_cast<BYTE>(x ? 0xF0 : (y % 2 ? 0xAA : 0x55)); });
  struct Case {
    const char* name;
    BmpImage img;
    Settings settings;
  };
  const Case cases[] = {
      {"colour", Gradient(37, 23), Settings{false, {2, 3, 20, 30}, 3, false}},
      {"colour_filtered", Gradient(37, 23), Settings{true, {0, 0, 0, 0}, 3, false}},
      {"grey", grey, Settings{false, {1, 1, 11, 15}, 2, false}},
      {"bw", bw, Settings{false, {0, 0, 0, 0}, 0, false}},
      {"colour_memory", Gradient(37, 23), Settings{false, {2, 3, 20, 30}, 3, true}},
      {"grey_memory", grey, Settings{false, {0, 0, 0, 0}, 2, true}},
  };
  for (const Case& c : cases) {
    const Result r = Scan(BmpBytes(c.img), 7, c.settings);
    ASSERT_FALSE(r.rows.empty()) << c.name;
    const std::string path = (dir / (std::string(c.name) + ".bmp")).string();
    WriteBmp(path, r);
    const LONG w = r.header.biWidth, h = static_cast<LONG>(r.rows.size());
    EXPECT_EQ(RunCommand("identify -format '%w %h' " + path), std::to_string(w) + " " + std::to_string(h)) << c.name;
    // Pillow's pixels, top row first, against the rows the sink gave.
    std::ostringstream expected;
    expected << w << " " << h;
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x) {
        const Bytes& row = r.rows[y];
        if (r.header.biBitCount == 24) expected << " " << int(row[3 * x + 2]) << "," << int(row[3 * x + 1]) << "," << int(row[3 * x]);
        else if (r.header.biBitCount == 8) expected << " " << int(row[x]);
        else expected << " " << ((row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0);
      }
    EXPECT_EQ(PillowPixels(python, path), expected.str()) << c.name;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
