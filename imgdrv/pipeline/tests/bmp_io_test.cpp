// The scan byte stream, the BMP readers (against the third-party BMP suite
// and files written as the minidriver writes them) and the source stage.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "bmp_fixture.h"
#include "pipeline/engine/bmp_source.h"
#include "pipeline/engine/filter_stream.h"
#include "pipeline/engine/keys.h"
#include "scan_test_support.h"
#include "win/debug.h"
#include "win/registry.h"

namespace {

// Records when the stream starts it and what was written by then.
class RecordingEngine : public IScanStreamEngine {
 public:
  HRESULT SetInputStream(IStream* pStream) override {
    m_pStream = pStream;
    return S_OK;
  }
  HRESULT ScanBegin() override {
    m_calls += "begin ";
    return S_OK;
  }
  HRESULT ChainOpen() override {
    m_calls += "open ";
    // The cast holds because these tests pass a CKQFilterStream as the input. SetInputStream has
    // to come before ChainOpen, or the pointer is still null here.
    m_nWrittenAtOpen = static_cast<CKQFilterStream*>(m_pStream)->BytesWritten();
    return S_OK;
  }
  IStream* m_pStream = nullptr;
  std::string m_calls;
  LONGLONG m_nWrittenAtOpen = -1;
};

struct StreamHandle {
  CKQFilterStream* p;
  // A new stream starts with a count of 0, so this AddRef makes the handle its first owner and the
  // Release in the destructor frees it.
  StreamHandle() : p(new CKQFilterStream) { p->AddRef(); }
  ~StreamHandle() { p->Release(); }
  void Write(const Bytes& b, size_t nFrom, size_t nCount) {
    ULONG n = 0;
    ASSERT_EQ(p->Write(b.data() + nFrom, static_cast<ULONG>(nCount), &n), S_OK);
    ASSERT_EQ(n, nCount);
  }
};

TEST(FilterStream, StartsTheEngineOnTheFirstWriteBehindTheTable) {
  struct Case {
    WORD bits;
    std::vector<size_t> writes;  // sizes
    size_t startWrite;           // index of the write during which it starts
  };
  // The engine starts on the first write that begins at or behind the pixel offset. For 8 bits
  // that is 54 + 4 x 256 = 1078, so writes of 54, 1024 and 4 bytes begin at 0, 54 and 1078, and
  // the third, index 2, starts it. An index of 99 lies past the list and means it never starts.
  const Case cases[] = {
      {24, {54, 12, 12}, 1},
      {8, {1078, 4, 4}, 1},
      {8, {54, 1024, 4}, 2},
      {8, {10, 44, 1024, 4}, 3},  // the header split: its copy is exactly the first 54 bytes
      {8, {1000, 82}, 99},        // the first write already holds rows: no write begins behind the table
  };
  for (const Case& c : cases) {
    const BmpImage img = MakeImage(4, 2, c.bits, [](size_t x, LONG y) { return static_cast<BYTE>(x + 10 * y); });
    const Bytes file = BmpBytes(img);
    StreamHandle s;
    RecordingEngine engine;
    s.p->Reset(&engine);
    size_t nAt = 0;
    for (size_t k = 0; k < c.writes.size(); ++k) {
      s.Write(file, nAt, std::min(c.writes[k], file.size() - nAt));
      nAt += c.writes[k];
      EXPECT_EQ(s.p->WaitingForHeaders(), k < c.startWrite) << c.bits << " write " << k;
    }
    EXPECT_EQ(s.p->HeaderCopy(), Bytes(file.begin(), file.begin() + 54));
    if (c.startWrite < c.writes.size()) {
      EXPECT_EQ(engine.m_calls, "begin open ");
      EXPECT_EQ(engine.m_pStream, s.p);
      // By the time the chain opens, headers and grey table must have been written in full, since
      // the engine may read them at once. The bound is a minimum, so it does not matter whether
      // the starting write is already counted.
      EXPECT_GE(engine.m_nWrittenAtOpen, static_cast<LONGLONG>(54 + 4 * (c.bits == 8 ? 256 : 0)));
    } else {
      EXPECT_EQ(engine.m_calls, "");
    }
  }
}

TEST(FilterStream, QueueReadsResetAndCom) {
  StreamHandle s;
  const Bytes data = {1, 2, 3, 4, 5};
  s.Write(data, 0, 5);  // before Reset: queued, nothing started
  BYTE buf[8] = {};
  ULONG n = 0;
  EXPECT_EQ(s.p->Read(buf, 8, &n), S_OK);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(Bytes(buf, buf + 5), data);
  // An empty queue is not an error: Read returns S_OK with a count of 0. Callers have to look at
  // the count to notice that nothing arrived.
  EXPECT_EQ(s.p->Read(buf, 8, &n), S_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(s.p->Read(buf, 8, nullptr), S_OK);
  s.Write(data, 0, 3);
  ULARGE_INTEGER pos{};
  LARGE_INTEGER zero{};
  EXPECT_EQ(s.p->Seek(zero, STREAM_SEEK_CUR, &pos), S_OK);
  // The position counts the bytes read so far. The size reported below counts all bytes written, 5
  // + 3 = 8, not the 3 still waiting.
  EXPECT_EQ(pos.QuadPart, 5u);
  STATSTG stat;
  EXPECT_EQ(s.p->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 8u);
  EXPECT_EQ(stat.type, STGTY_STREAM);
  s.p->Reset(nullptr);  // the leftover goes
  EXPECT_EQ(s.p->BytesWritten(), 0);
  EXPECT_EQ(s.p->BytesRead(), 0);
  EXPECT_EQ(s.p->Read(buf, 8, &n), S_OK);
  EXPECT_EQ(n, 0u);
  void* pUnknown = nullptr;
  void* pStream = nullptr;
  // The pointer starts out non-null so that the check below can show a refused interface sets it
  // to null.
  void* pOther = &n;
  EXPECT_EQ(s.p->QueryInterface(IID_IUnknown, &pUnknown), S_OK);
  EXPECT_EQ(s.p->QueryInterface(IID_IStream, &pStream), S_OK);
  EXPECT_EQ(pUnknown, pStream);
  EXPECT_EQ(s.p->QueryInterface(IID_ISequentialStream, &pOther), E_NOINTERFACE);
  EXPECT_EQ(pOther, nullptr);
  EXPECT_EQ(s.p->QueryInterface(IID_IStream, nullptr), E_POINTER);
  // The handle and the two successful queries hold three references; the refused ones added none.
  // These two calls give back the queries' share and leave the last one to the handle.
  EXPECT_EQ(s.p->Release(), 2u);
  EXPECT_EQ(s.p->Release(), 1u);
}

const std::string kSuite = std::string(LUMORA_TESTDATA) + "/bmpsuite";

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The rows of a 24-bit BMP top row first, read by hand from its bytes.
std::vector<Bytes> ReferenceRows24(const Bytes& file) {
  BITMAPFILEHEADER f;
  BITMAPINFOHEADER h;
  std::memcpy(&f, file.data(), 14);
  std::memcpy(&h, file.data() + 14, 40);
  const LONG nLines = std::abs(h.biHeight);
  const size_t nStride = PaddedRowBytes(h.biWidth, 24);
  std::vector<Bytes> rows;
  for (LONG y = 0; y < nLines; ++y) {
    // A positive height means the bottom row is stored first, so image row 0 is the last one in
    // the file. Starting from bfOffBits skips any palette a 24-bit file may carry.
    const LONG nStored = h.biHeight > 0 ? nLines - 1 - y : y;
    const BYTE* p = file.data() + f.bfOffBits + nStored * nStride;
    // Only the pixels are kept: a row 127 pixels wide has 381 bytes but takes 384 in the file.
    rows.emplace_back(p, p + 3 * static_cast<size_t>(h.biWidth));
  }
  return rows;
}

std::vector<Bytes> ReadAll(BmpSrc& reader, LONG nChunk) {
  std::vector<Bytes> rows;
  Bytes block(reader.RowBytes() * static_cast<size_t>(nChunk));
  for (LONG y = 0; y < reader.Lines();) {
    LONG n = std::min(nChunk, reader.Lines() - y);
    // ReadRows may lower n to the rows it really has. Stopping at 0 prevents an endless loop, and
    // the short result then fails the caller's comparison.
    if (!reader.ReadRows(block.data(), y, n) || n == 0) break;
    for (LONG i = 0; i < n; ++i) rows.emplace_back(block.begin() + i * reader.RowBytes(), block.begin() + (i + 1) * reader.RowBytes());
    y += n;
  }
  return rows;
}

TEST(BmpFile, ReadsTheSuitesTrueColourFilesAndRefusesTheRest) {
  const std::set<std::string> accepted = {"g/rgb24.bmp", "g/rgb24pal.bmp", "q/rgb24largepal.bmp"};
  int nSeen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kSuite)) {
    if (entry.path().extension() != ".bmp") continue;
    ++nSeen;
    const std::string name = std::filesystem::relative(entry.path(), kSuite).string();
    std::string error;
    std::unique_ptr<BmpFile> reader = BmpFile::Open(WindowsPathOf(entry.path().string()).c_str(), &error);
    if (!accepted.count(name)) {
      EXPECT_FALSE(reader) << name;
      EXPECT_EQ(error, kBadBmpText) << name;
      continue;
    }
    ASSERT_TRUE(reader) << name;
    // The block size must not affect the rows. For the 64 lines of g/rgb24.bmp, blocks of 5 end
    // with one of 4, and 64 takes the image in one call.
    for (LONG nChunk : {1, 5, 64}) EXPECT_EQ(ReadAll(*reader, nChunk), ReferenceRows24(FileBytes(entry.path().string()))) << name;
  }
  // Without this check an empty test directory would pass, as the loop would have nothing to
  // compare.
  EXPECT_GT(nSeen, 0);
}

// Streams the file through CKQFilterStream into a BmpStream.
std::unique_ptr<BmpStream> OpenStream(StreamHandle& s, const Bytes& file, std::string* pError) {
  // The whole file is queued before the reader opens; with no Reset there is no engine for the
  // write to start.
  s.Write(file, 0, file.size());
  return BmpStream::Open(s.p, pError);
}

TEST(BmpStream, RefusesEveryFileOfTheSuiteItCannotDeliverTopDown) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kSuite)) {
    if (entry.path().extension() != ".bmp") continue;
    StreamHandle s;
    std::string error;
    // All are bottom-up, compressed, of other header sizes or bit counts, or
    // index colours (pal8topdown): none can pass as the chain reads it.
    EXPECT_FALSE(OpenStream(s, FileBytes(entry.path().string()), &error)) << entry.path();
    EXPECT_FALSE(error.empty());
  }
}

TEST(BmpStream, DeliversTopDownRowsUnpaddedInStreamOrder) {
  struct Case {
    LONG width;
    WORD bits;
    DWORD table;
  };
  // Every width here leaves padding to strip: 13 pixels of 1 bit take 2 bytes of 4, 7 of 24 bits
  // take 21 of 24, 3 of 48 bits take 18 of 20. The table of 16 entries moves the pixels to 54 + 64
  // = 118, so a reader that assumes 256 entries would fail.
  for (const Case c : {Case{13, 1, 0}, Case{5, 8, 0}, Case{5, 8, 16}, Case{7, 24, 0}, Case{3, 48, 0}, Case{5, 16, 0}}) {
    BmpImage img = MakeImage(c.width, 9, c.bits, [](size_t x, LONG y) { return static_cast<BYTE>(x * 7 + y * 3); });
    if (c.bits == 8 && c.table == 16)
      for (Bytes& row : img.rows)
        for (BYTE& b : row) b &= 15;  // indices of its 16 greys
    img.tableEntries = c.table;
    StreamHandle s;
    std::string error;
    std::unique_ptr<BmpStream> reader = OpenStream(s, BmpBytes(img), &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->RowBytes(), PackedRowBytes(c.width, c.bits));
    // Nine rows in blocks of 4 end with a block of a single row.
    EXPECT_EQ(ReadAll(*reader, 4), img.rows) << c.width << " x " << c.bits;
  }
}

TEST(BmpStream, ARowNotYetWrittenIsHeldBackNotInvented) {
  const BmpImage img = MakeImage(5, 4, 24, [](size_t x, LONG y) { return static_cast<BYTE>(x + 20 * y); });
  const Bytes file = BmpBytes(img);
  StreamHandle s;
  // A row has 15 bytes of pixels and takes 16 in the file, so this write ends 7 bytes into the
  // second row.
  s.Write(file, 0, 54 + 16 + 7);  // one row and a bit
  std::string error;
  std::unique_ptr<BmpStream> reader = BmpStream::Open(s.p, &error);
  ASSERT_TRUE(reader);
  Bytes block(4 * 15);
  LONG n = 4;
  ASSERT_TRUE(reader->ReadRows(block.data(), 0, n));
  // A partial row lowers the count instead of failing the call. Its 7 bytes must not be lost: the
  // next read begins with that same row.
  EXPECT_EQ(n, 1);
  s.Write(file, 54 + 16 + 7, file.size() - 54 - 16 - 7);
  // The count is both input and output, and the first call left 1 in it, so it has to be set
  // again.
  n = 4;
  ASSERT_TRUE(reader->ReadRows(block.data(), 1, n));
  ASSERT_EQ(n, 3);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 15), img.rows[1]);
  EXPECT_EQ(Bytes(block.begin() + 30, block.begin() + 45), img.rows[3]);
}

class SourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previous = lumora::SetDebugSink([this](std::string_view text) { m_trace += text; });
  }
  // The sink captures this fixture, so the earlier one must be put back before the fixture is
  // destroyed.
  void TearDown() override { lumora::SetDebugSink(m_previous); }
  std::string m_trace;
  lumora::DebugSink m_previous;
};

TEST_F(SourceTest, NoSourceIsATraceLineAndStatus14) {
  BlackboardRoot root;
  KeyValues keys(root.Slot());
  keys.Give(kErrorCode, 0);
  TfileSrc factory(root.Slot());
  EXPECT_EQ(factory.Create(), nullptr);  // no stream, no scan-from-file setting
  EXPECT_EQ(keys.Get(kErrorCode), kStatusNoSource);
  EXPECT_NE(m_trace.find("TfileSrc::Create"), std::string::npos);
  StreamHandle s;
  BmpImage img = MakeImage(4, 3, 24, [](size_t, LONG) { return BYTE{1}; });
  img.bottomUp = true;
  s.Write(BmpBytes(img), 0, BmpBytes(img).size());
  // The key carries the pointer as a plain integer, so the cast to IStream must come first: no
  // conversion between classes is possible once the type is gone.
  keys.Give(kInputStream, reinterpret_cast<LONG_PTR>(static_cast<IStream*>(s.p)));
  // The first attempt has already left a trace; clearing it ensures that the text found below
  // comes from the second.
  m_trace.clear();
  EXPECT_EQ(factory.Create(), nullptr);
  EXPECT_NE(m_trace.find("bottom-up"), std::string::npos);
}

TEST_F(SourceTest, ScanFromFileReadsTheSuitesFileTopRowFirst) {
  HKEY hKey = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Orvane\\Dravel", &hKey), ERROR_SUCCESS);
  const DWORD dwOn = 1;
  const std::string path = WindowsPathOf(kSuite + "/g/rgb24.bmp");
  RegSetValueExA(hKey, "ScanFromFile", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwOn), 4);
  // The size includes the terminating zero, as REG_SZ data requires. Both values have to be in the
  // registry before Create looks for a source.
  RegSetValueExA(hKey, "ScanFilePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()), static_cast<DWORD>(path.size() + 1));
  RegCloseKey(hKey);
  BlackboardRoot root;
  TfileSrc factory(root.Slot());
  std::unique_ptr<TBmpFileSource> source(factory.Create());
  ASSERT_TRUE(source);
  const ImageDescriptor& d = *source->OutputDescriptor();
  EXPECT_EQ(d.format, kFormatBgr8);
  EXPECT_EQ(d.width, 127);
  EXPECT_EQ(d.lines, 64);
  // 2835 x 0.0254 = 72.009 pixels an inch, which the descriptor gives as 72.
  EXPECT_EQ(d.xResolution, 72);  // 2835 pixels a metre
  EXPECT_EQ(source->Get(kSourceBitsPerPixel), 24);
  EXPECT_EQ(source->Get(kSourceValue20335), 1);
  ByteSink sink(root.Slot());
  sink.SetSource(source.get());
  ASSERT_EQ(sink.Open(), kStatusOk);
  // Pulling 10 rows at a time does not divide the 64 lines evenly, so the last pull is a short one
  // of 4 rows.
  PullAll(sink, 10);
  EXPECT_EQ(sink.m_received, ReferenceRows24(FileBytes(kSuite + "/g/rgb24.bmp")));
  LONG n = 5;
  LineBuffer buffer(source->OutputDescriptor());
  buffer.Reserve(5);
  EXPECT_EQ(source->Read(n, &buffer), kStatusOk);  // at the end: 0 rows, status 0
  EXPECT_EQ(n, 0);
  sink.Close();
}

}  // namespace
