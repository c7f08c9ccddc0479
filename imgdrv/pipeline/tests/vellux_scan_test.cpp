// Whole pages through the engine facade as the minidriver drives it: item
// properties, the byte stream in chunks, ProcessAvailable, Finish and
// ScanEnd give the header, the rows and the end message for every media and
// data type.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "interop_support.h"
#include "lumora/sysroot.h"
#include "pipeline/engine/keys.h"
#include "pipeline/models/c_image_model.h"
#include "vellux_test_support.h"

namespace {

// For 8 and 24 bits a byte is 7x + 13y modulo 256, so a shift by one column or one row changes it.
// For 1 bit the halves of each byte alternate, with 0x0F wherever x + y is a multiple of 3.
BmpImage Gradient(LONG w, LONG h, WORD bits) {
  return MakeImage(w, h, bits, [bits](size_t x, LONG y) {
    if (bits == 1) return static_cast<BYTE>(((x + static_cast<size_t>(y)) % 3) ? 0xF0 : 0x0F);
    return static_cast<BYTE>((x * 7 + static_cast<size_t>(y) * 13) % 256);
  });
}

enum class Media { kFlatbed, kSlide, kNegative };

// What goes in and what must come out for one chain. The source and output depths differ for black
// and white, which is scanned as 8-bit grey and delivered with 1 bit; the colour count is that of
// the DIB's table, 0 when there is none.
struct ChainCase {
  const char* name;
  Media media;
  LONG dataType;  // the item's WIA data type
  WORD sourceBits;
  WORD dibBits;
  DWORD colours;
};

// Other tests pick rows of this table by position (0, 1, 2 and 4), so the order must be kept when
// rows are added.
constexpr ChainCase kChains[] = {
    {"flatbed colour", Media::kFlatbed, 3, 24, 24, 0},   {"flatbed grey", Media::kFlatbed, 2, 8, 8, 256},
    {"flatbed b/w", Media::kFlatbed, 0, 8, 1, 2},       {"slide colour", Media::kSlide, 3, 24, 24, 0},
    {"slide grey", Media::kSlide, 2, 8, 8, 256},         {"slide b/w", Media::kSlide, 0, 8, 1, 2},
    {"negative colour", Media::kNegative, 3, 24, 24, 0}, {"negative grey", Media::kNegative, 2, 8, 8, 256},
    {"negative b/w", Media::kNegative, 0, 8, 1, 2},
};

TestProperties ItemFor(const ChainCase& c, LONG w, LONG h, LONG x = 0, LONG y = 0) {
  TestProperties p = TestProperties::Item(c.dataType, w, h, x, y);
  // Negative film is announced by the item itself, while the transparency setting it shares with
  // slides is passed to the fixture in ScanCase.
  if (c.media == Media::kNegative) p.m_longs[71685] = 1;  // negative film
  return p;
}

// Copies of everything a scan delivered, because the fixture and its sink are gone when ScanCase
// returns.
struct Page {
  ScanOutcome outcome;
  std::vector<Message> messages;
  BITMAPINFOHEADER header = {};
  std::vector<Bytes> rows;
};

Page ScanCase(const ChainCase& c, const BmpImage& image, const ScanPlan& plan = {}, LONG x = 0, LONG y = 0) {
  // Each call uses a new engine, so the results for different chunk sizes cannot influence one
  // another.
  EngineFixture f(ItemFor(c, image.width, image.lines, x, y), FALSE, c.media != Media::kFlatbed);
  Page page;
  page.outcome = ScanPage(f.engine, image, plan);
  page.messages = f.events.m_messages;
  page.header = f.events.Header();
  page.rows = f.events.Rows();
  return page;
}

// Header first, then data with a rising percent, the end message last.
void ExpectMessageOrder(const std::vector<Message>& messages) {
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages.front().reason, 1);
  EXPECT_EQ(messages.front().percent, 0u);
  EXPECT_EQ(messages.back().reason, 3);
  EXPECT_EQ(messages.back().percent, 100u);
  ULONG ulLast = 0;
  // The loop leaves out the first and last message, which were checked above. The percent may
  // repeat but not fall, and 100 is reserved for the end message.
  for (size_t i = 1; i + 1 < messages.size(); ++i) {
    EXPECT_EQ(messages[i].reason, 2);
    EXPECT_EQ(messages[i].reserved, 0);
    EXPECT_GE(messages[i].percent, ulLast);
    EXPECT_LT(messages[i].percent, 100u);
    ulLast = messages[i].percent;
  }
}

TEST(VelluxScan, EveryChainDeliversItsWholeImageTheSameForEveryChunking) {
  // A width of 37 needs row padding at every depth: 111 bytes become 112 for colour, 37 become 40
  // for grey, and 5 become 8 for one bit.
  const LONG w = 37, h = 23;
  for (const ChainCase& c : kChains) {
    SCOPED_TRACE(c.name);
    const BmpImage image = Gradient(w, h, c.sourceBits);
    const Page whole = ScanCase(c, image);
    EXPECT_EQ(whole.outcome.hrProcess, S_OK);
    EXPECT_EQ(whole.outcome.hrFinish, S_OK);
    ExpectMessageOrder(whole.messages);
    const BITMAPINFOHEADER& hd = whole.header;
    EXPECT_EQ(hd.biSize, 40u);
    EXPECT_EQ(hd.biWidth, w);
    EXPECT_EQ(hd.biHeight, h);
    EXPECT_EQ(hd.biBitCount, c.dibBits);
    EXPECT_EQ(hd.biClrUsed, c.colours);
    const size_t nStride = PaddedRowBytes(w, c.dibBits);
    EXPECT_EQ(hd.biSizeImage, nStride * h);
    // The first message carries the info header and the colour table, 4 bytes an entry: 40, 1064
    // or 48 bytes.
    EXPECT_EQ(whole.messages.front().bytes.size(), 40u + 4 * c.colours);
    ASSERT_EQ(whole.rows.size(), static_cast<size_t>(h));
    // Single bytes split even the headers, 97 is no multiple of any row length, and 1000 brings
    // several rows at once. None of this may change a row.
    for (size_t nChunk : {1, 97, 1000}) {
      const Page part = ScanCase(c, image, {nChunk});
      ExpectMessageOrder(part.messages);
      EXPECT_EQ(part.rows, whole.rows) << "chunks of " << nChunk;
    }
  }
}

TEST(VelluxScan, TheScanPositionNeitherShiftsNorCutsTheImage) {
  for (const ChainCase& c : {kChains[0], kChains[1], kChains[4]}) {
    SCOPED_TRACE(c.name);
    const BmpImage image = Gradient(29, 17, c.sourceBits);
    const Page atOrigin = ScanCase(c, image);
    for (size_t nChunk : {0, 13, 200}) {
      // The item now starts at 120, 45, but the bytes sent are those of the scan at the origin, so
      // the position must not be applied to the image a second time.
      const Page placed = ScanCase(c, image, {nChunk}, 120, 45);
      EXPECT_EQ(placed.header.biWidth, 29);
      EXPECT_EQ(placed.header.biHeight, 17);
      EXPECT_EQ(placed.rows, atOrigin.rows) << "chunks of " << nChunk;
    }
  }
}

// The scanner sends grey for black and white; the flatbed chain thresholds
// it at the item's threshold: dark pixels black (0), light ones white (1).
TEST(VelluxScan, BlackAndWhiteThresholdsTheGreyScan) {
  const BmpImage image = MakeImage(16, 6, 8, [](size_t x, LONG y) { return static_cast<BYTE>((x + static_cast<size_t>(y)) % 2 ? 0xF0 : 0x10); });
  const Page page = ScanCase(kChains[2], image);
  ASSERT_EQ(page.rows.size(), 6u);
  for (LONG y = 0; y < 6; ++y) {
    // In even rows the even pixels are dark, which makes the bits 01010101, 0x55; odd rows start
    // with a light pixel and give 0xAA. Sixteen pixels fill two bytes; the rest of the row is
    // padding.
    const BYTE b = y % 2 ? 0xAA : 0x55;  // pixel 0 is the top bit
    EXPECT_EQ(page.rows[y][0], b) << y;
    EXPECT_EQ(page.rows[y][1], b) << y;
  }
}

TEST(VelluxScan, AShortImageIsCompletedWithWhiteRowsInPiecesOfFifty) {
  const BmpImage image = Gradient(10, 100, 24);
  // The item promises 100 rows and the stream brings 30, so 70 are missing and are sent as 50 and
  // 20.
  const Page page = ScanCase(kChains[0], image, {64, 30});
  EXPECT_EQ(page.outcome.hrFinish, S_OK);
  const size_t nStride = PaddedRowBytes(10, 24);
  // The least that can arrive is the header, the two pieces of padding and the end message; the
  // indexes from the back rely on it.
  ASSERT_GE(page.messages.size(), 4u);
  const Message& last = page.messages.back();
  EXPECT_EQ(last.reason, 3);
  const Message& pad50 = page.messages[page.messages.size() - 3];
  const Message& pad20 = page.messages[page.messages.size() - 2];
  EXPECT_EQ(pad50.bytes, Bytes(50 * nStride, 0xFF));
  // The percent of a block counts the rows before it: 30 of 100 for the first piece, 80 for the
  // second.
  EXPECT_EQ(pad50.percent, 30u);
  EXPECT_EQ(pad20.bytes, Bytes(20 * nStride, 0xFF));
  EXPECT_EQ(pad20.percent, 80u);
  EXPECT_EQ(page.rows.size(), 100u);
  // The thirty rows that came are the same as those of the whole image.
  const Page whole = ScanCase(kChains[0], image);
  EXPECT_EQ(std::vector<Bytes>(page.rows.begin(), page.rows.begin() + 30),
            std::vector<Bytes>(whole.rows.begin(), whole.rows.begin() + 30));
}

TEST(VelluxScan, AbortAndASinkThatStopsEndTheDelivery) {
  const BmpImage image = Gradient(12, 40, 24);
  {
    EngineFixture f(TestProperties::Item(3, 12, 40));
    // Twelve pixels make rows of 36 bytes, so five rows go in at a time, and the last member of
    // the plan asks for an abort.
    ScanPage(f.engine, image, {36 * 5, -1, true});
    EXPECT_EQ(f.events.Count(3), 0);
    EXPECT_LT(f.events.Rows().size(), 40u);  // no padding after an abort
    // The aborted state outlasts the page and is cleared when the next one runs.
    EXPECT_TRUE(f.engine.IsAborted());
    // The next page starts afresh.
    f.events.m_messages.clear();
    ScanPage(f.engine, image);
    EXPECT_FALSE(f.engine.IsAborted());
    EXPECT_EQ(f.events.Rows().size(), 40u);
    EXPECT_EQ(f.events.Count(3), 1);
  }
  {
    EngineFixture f(TestProperties::Item(3, 12, 40));
    // Messages count from 1 and the header is the first, so the stop falls on the first block of
    // rows. No further block and no end message may follow it.
    f.events.m_nStopAt = 2;  // the first block of rows answers 1
    f.events.m_nAnswer = 1;
    ScanPage(f.engine, image, {36 * 10});
    EXPECT_EQ(f.events.Count(2), 1);
    EXPECT_EQ(f.events.Count(3), 0);
  }
}

TEST(VelluxScan, TwoSinksGetEveryMessageAndTheLastOneDecides) {
  EngineFixture f(TestProperties::Item(3, 12, 20));
  TestEvents second;
  LONG lCookie = 0;
  ASSERT_EQ(f.engine.Advise(&second, &lCookie), S_OK);
  // Cookies are handed out in sequence, so the second sink gets the number after the fixture's.
  EXPECT_EQ(lCookie, f.cookie + 1);
  // The same answer ended the page when this was the only sink. Here the second sink answers last
  // and does not stop, so the page runs to its end and both get the same number of messages.
  f.events.m_nStopAt = 1;  // the first sink says stop every time
  f.events.m_nAnswer = 1;
  ScanPage(f.engine, Gradient(12, 20, 24), {36 * 5});
  EXPECT_EQ(second.Count(3), 1);
  EXPECT_EQ(f.events.m_messages.size(), second.m_messages.size());
  EXPECT_EQ(second.Rows().size(), 20u);
}

// An input stream whose reads of pixel rows fail: the source stops the
// chain, the page fails and no end message is sent.
class FailingStream : public IStream {
 public:
  // Takes the bytes it can really deliver and, separately, the size it reports in Stat.
  explicit FailingStream(Bytes headers, size_t nClaimed) : m_bytes(std::move(headers)), m_nClaimed(nClaimed) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcb) override {
    if (m_nRead >= m_bytes.size()) return E_FAIL;
    // Delivers no more than what is left, so a read may come back shorter than asked; the next one
    // after the last byte fails.
    const ULONG n = static_cast<ULONG>(std::min<size_t>(cb, m_bytes.size() - m_nRead));
    std::memcpy(pv, m_bytes.data() + m_nRead, n);
    m_nRead += n;
    if (pcb) *pcb = n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  // Moves nothing and only reports how far the reading has come.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER* p) override {
    if (p) p->QuadPart = m_nRead;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* p, DWORD) override {
    std::memset(p, 0, sizeof(*p));
    // Claims the whole file, so that the source believes the rows have arrived and tries to read
    // them.
    p->cbSize.QuadPart = m_nClaimed;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  Bytes m_bytes;
  size_t m_nRead = 0;
  size_t m_nClaimed;
};

TEST(VelluxScan, AFailingStageFailsThePage) {
  const BmpImage image = Gradient(12, 40, 24);
  const Bytes file = BmpBytes(image);
  EngineFixture f(TestProperties::Item(3, 12, 40));
  // Only the 54 header bytes are there: the chain can open, and the first read of pixel rows
  // fails.
  FailingStream stream(Bytes(file.begin(), file.begin() + 54), file.size());
  ASSERT_EQ(f.engine.SetInputStream(&stream), S_OK);
  ASSERT_EQ(f.engine.ScanBegin(), S_OK);
  f.engine.ChainOpen();
  EXPECT_EQ(f.engine.ProcessAvailable(), E_FAIL);
  EXPECT_EQ(f.engine.ProcessAvailable(), E_FAIL);  // the closed chain stays closed
  // The error found while processing is kept and given again at the end. ScanEnd is called even
  // so, and the chain must be closed after it.
  EXPECT_EQ(f.engine.Finish(), E_FAIL);
  f.engine.ScanEnd();
  EXPECT_EQ(f.events.Count(3), 0);
  EXPECT_FALSE(f.engine.Model()->IsChainOpen());
  // The next page opens the chain again and succeeds.
  f.events.m_messages.clear();
  // The same engine is used on purpose: neither the error nor the closed chain may carry over to a
  // new page.
  const ScanOutcome o = ScanPage(f.engine, image);
  EXPECT_EQ(o.hrProcess, S_OK);
  EXPECT_EQ(o.hrFinish, S_OK);
  EXPECT_EQ(f.events.Rows().size(), 40u);
}

// The delivered DIB as a top-down .bmp file.
std::string WriteDib(const Page& page, const std::string& name) {
  // In the test's own root: other test processes write the same names.
  const std::string path = (lumora::SystemRoot() / name).string();
  BITMAPINFOHEADER info = page.header;
  // The sink's header has a positive height although its rows come from the top, so the sign is
  // turned for the file; otherwise a reader would show the image upside down.
  info.biHeight = -std::abs(info.biHeight);
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  // The pixels start after both headers and the table: 54 for colour, 1078 for 256 greys and 62
  // for two colours.
  file.bfOffBits = 54 + 4 * info.biClrUsed;
  file.bfSize = file.bfOffBits + info.biSizeImage;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof(file));
  const Bytes& block = page.messages.front().bytes;
  // Only the first 40 bytes are replaced by the changed header; the colour table behind them stays
  // as delivered.
  Bytes head(block);
  std::memcpy(head.data(), &info, sizeof(info));
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  for (const Bytes& row : page.rows) out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  return path;
}

// Pillow's pixels of our rows: "w h" and each pixel's values.
std::string ExpectedPixels(const Page& page) {
  std::ostringstream s;
  const LONG w = page.header.biWidth;
  s << w << ' ' << page.rows.size();
  const Bytes& block = page.messages.front().bytes;
  for (const Bytes& row : page.rows)
    for (LONG x = 0; x < w; ++x) {
      if (page.header.biBitCount == 24) {
        // A DIB stores blue, green, red, and the expected text wants red first.
        s << ' ' << int(row[x * 3 + 2]) << ',' << int(row[x * 3 + 1]) << ',' << int(row[x * 3]);
      } else {
        // One-bit pixels start at the top bit: pixel 10 is in byte 1, shifted down by 5.
        const int index = page.header.biBitCount == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
        s << ' ' << int(block[40 + 4 * index]);  // the grey of the table entry
      }
    }
  return s.str();
}

TEST(VelluxScan, TheDeliveredDibsOpenInImageMagickAndPillow) {
  const std::string python = PillowPython();
  const std::string convert = MagickConvert();
  // Either tool alone is enough to run the test, and each check below is skipped if its own tool
  // is missing.
  if (python.empty() && convert.empty()) GTEST_SKIP() << "neither Pillow nor ImageMagick is installed";
  for (const ChainCase& c : {kChains[0], kChains[1], kChains[2]}) {
    SCOPED_TRACE(c.name);
    // Nineteen pixels again leave padding at each depth, so a wrong row length would show in the
    // pixels read back.
    const Page page = ScanCase(c, Gradient(19, 11, c.sourceBits));
    ASSERT_EQ(page.rows.size(), 11u);
    // The bit count is in the name, which gives each of the three cases its own file.
    const std::string path = WriteDib(page, std::string("vellux_") + std::to_string(c.dibBits) + ".bmp");
    if (!python.empty()) {
      EXPECT_EQ(PillowPixels(python, path), ExpectedPixels(page));
    }
    if (!convert.empty()) {
      // Error output is joined to the result, so a warning about the file also breaks the
      // comparison.
      const std::string info = RunCommand(convert + " " + path + " -format '%w %h' info: 2>&1");
      EXPECT_EQ(info, "19 11");
    }
  }
}

}  // namespace
