// The engine facade's own operations: sinks and streams with their
// refusals, the output stream delivery, the profile records answered by the
// feeder selection, item properties into keys and back, and the dumps.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "pipeline/engine/keys.h"
#include "pipeline/models/c_image_model.h"
#include "vellux_test_support.h"
#include "win/files.h"
#include "win/registry.h"

namespace {

// A growing byte stream with a position; writes fail while `failWrites`.
class MemoryStream : public IStream {
 public:
  // The stream lives on the test's stack, so the reference counts are constants and nothing is
  // ever deleted through Release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcb) override {
    // Counted before the failure check, so that refused writes show up too and a test can tell a
    // write that failed from one that was not attempted.
    ++m_nWrites;
    if (m_bFailWrites) return STG_E_MEDIUMFULL;
    // Only a write past the end enlarges the buffer; one over earlier bytes keeps the length. A
    // position beyond the end gets zeros in the gap.
    if (m_nPos + cb > m_bytes.size()) m_bytes.resize(m_nPos + cb);
    std::memcpy(m_bytes.data() + m_nPos, pv, cb);
    m_nPos += cb;
    if (pcb) *pcb = cb;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER d, DWORD origin, ULARGE_INTEGER* p) override {
    // Any origin other than SET and CUR counts as the end of the stream.
    const LONGLONG base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(m_nPos)
                                                                                    : static_cast<LONGLONG>(m_bytes.size());
    m_nPos = static_cast<size_t>(base + d.QuadPart);
    if (p) p->QuadPart = m_nPos;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

  Bytes m_bytes;
  size_t m_nPos = 0;
  bool m_bFailWrites = false;
  int m_nWrites = 0;
};

// Reads keys of the engine's blackboard as a stage would.
class KeyReader : public cCollaborator {
 public:
  explicit KeyReader(CVellux& engine) : cCollaborator(engine.Root()) {}
  // Counts the notifications per key. Only keys the reader asked for with Listen are expected
  // here, while Get needs no such call.
  void OnKeyChanged(LONG nKey) override { ++m_touches[nKey]; }
  std::map<LONG, int> m_touches;
};

BmpImage Colour(LONG w, LONG h) {
  // Moving by one step in x changes a byte by 3 and by one row changes it by 5, so a shifted or
  // repeated row does not go unnoticed.
  return MakeImage(w, h, 24, [](size_t x, LONG y) { return static_cast<BYTE>((x * 3 + static_cast<size_t>(y) * 5) % 256); });
}

TEST(VelluxFacade, SinksAndStreamsRefuseNullArguments) {
  CVellux engine;
  ASSERT_EQ(engine.Initialize(), S_OK);
  TestEvents events;
  // A value no refusal should write, so that an untouched cookie can be told from one set to 0 or
  // 1.
  LONG lCookie = 7;
  EXPECT_EQ(engine.Advise(nullptr, &lCookie), E_POINTER);
  EXPECT_EQ(engine.Advise(&events, nullptr), E_POINTER);
  EXPECT_EQ(lCookie, 7);
  EXPECT_EQ(engine.Advise(&events, &lCookie), S_OK);
  EXPECT_EQ(lCookie, 1);  // the refusals took no cookie
  // Cookie 0 is refused as an argument, while one that was never handed out is accepted quietly.
  EXPECT_EQ(engine.Unadvise(0), E_INVALIDARG);
  EXPECT_EQ(engine.Unadvise(99), S_OK);
  EXPECT_EQ(engine.SetInputStream(nullptr), E_INVALIDARG);
  EXPECT_EQ(engine.ResetInput(nullptr), E_INVALIDARG);
  EXPECT_EQ(engine.SetOutputStream(nullptr), E_INVALIDARG);
  EXPECT_EQ(engine.GetBytesWritten(nullptr), E_INVALIDARG);
  EXPECT_EQ(engine.WriteOutput(nullptr, 4, STREAM_SEEK_END), E_INVALIDARG);
  EXPECT_EQ(engine.CopyItemPropertiesToKeys(nullptr), E_POINTER);
  EXPECT_EQ(engine.PushValuesToWia(nullptr), E_POINTER);
}

TEST(VelluxFacade, WriteOutputStopsAfterAbortAndAfterAFailure) {
  CVellux engine;
  ASSERT_EQ(engine.Initialize(), S_OK);
  MemoryStream stream;
  ASSERT_EQ(engine.SetOutputStream(&stream), S_OK);
  const BYTE data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(engine.WriteOutput(data, 5, STREAM_SEEK_END), S_OK);
  // Two bytes go over the start, so the stream stays 5 bytes long while the counter, which adds up
  // what was written and not the length, reaches 7.
  EXPECT_EQ(engine.WriteOutput(data, 2, STREAM_SEEK_SET), S_OK);  // over the first two bytes
  EXPECT_EQ(stream.m_bytes, (Bytes{1, 2, 3, 4, 5}));
  ULONG cb = 0;
  EXPECT_EQ(engine.GetBytesWritten(&cb), S_OK);
  EXPECT_EQ(cb, 7u);
  engine.Abort();
  // After an abort a write reports success and does nothing: the stream still has seen only two
  // calls.
  EXPECT_EQ(engine.WriteOutput(data, 5, STREAM_SEEK_END), S_OK);
  EXPECT_EQ(stream.m_nWrites, 2);

  // A second engine, because the first is aborted. The stream is shared, so its call count goes on
  // from 2.
  CVellux second;
  ASSERT_EQ(second.Initialize(), S_OK);
  ASSERT_EQ(second.SetOutputStream(&stream), S_OK);
  stream.m_bFailWrites = true;
  EXPECT_EQ(second.WriteOutput(data, 5, STREAM_SEEK_END), STG_E_MEDIUMFULL);
  stream.m_bFailWrites = false;
  // The stream would accept data again, but the engine repeats the stored error without calling
  // it, which is why the count stops at 3. Setting the output stream anew clears that error.
  EXPECT_EQ(second.WriteOutput(data, 5, STREAM_SEEK_END), STG_E_MEDIUMFULL);  // the failure sticks
  EXPECT_EQ(stream.m_nWrites, 3);
  ASSERT_EQ(second.SetOutputStream(&stream), S_OK);
  EXPECT_EQ(second.WriteOutput(data, 5, STREAM_SEEK_END), S_OK);
}

TEST(VelluxFacade, WithAnOutputStreamTheBmpGoesToTheStreamTopDown) {
  const BmpImage image = Colour(10, 40);
  // Ten pixels are 30 bytes, padded to 32.
  const size_t nStride = PaddedRowBytes(10, 24);
  // First all the rows the item promises, then ten fewer; the short page is the one whose header
  // has to be corrected at the end.
  for (LONG nRows : {40, 30}) {
    SCOPED_TRACE(nRows);
    EngineFixture f(TestProperties::Item(3, 10, 40));
    MemoryStream out;
    ASSERT_EQ(f.engine.SetOutputStream(&out), S_OK);
    ScanPage(f.engine, image, {nStride * 7, nRows});
    EXPECT_TRUE(f.events.m_messages.empty());  // neither padding nor end message
    // The file header takes 14 bytes and the info header 40, so 40 rows of 32 bytes make 1334
    // bytes and 30 rows make 1014. No white rows are added to a stream.
    ASSERT_EQ(out.m_bytes.size(), 54 + nStride * nRows);
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER info;
    std::memcpy(&file, out.m_bytes.data(), 14);
    std::memcpy(&info, out.m_bytes.data() + 14, 40);
    EXPECT_EQ(WORD{file.bfType}, 0x4D42);
    EXPECT_EQ(DWORD{file.bfOffBits}, 54u);  // copies: the record is packed
    EXPECT_EQ(DWORD{file.bfSize}, 54 + nStride * nRows);
    // A negative height marks the rows as top-down, and it counts the rows that came, not those
    // the item asked for.
    EXPECT_EQ(info.biHeight, -nRows);
    EXPECT_EQ(info.biSizeImage, nStride * nRows);
    ULONG cb = 0;
    f.engine.GetBytesWritten(&cb);
    // For the short page the 54 header bytes are written a second time over the first ones: the
    // file has 1014 bytes and the counter shows 1068.
    EXPECT_EQ(cb, nRows == 40 ? out.m_bytes.size() : out.m_bytes.size() + 54);  // the rewrite counts too
  }
}

// A profile whose records hold distinct values at the offsets the keys read.
struct Profile {
  std::array<BYTE, 40> defaults{};
  std::array<double, 9> print{}, slide{}, feeder{}, neg3x3{};
  std::array<double, 18> neg6x3{};
  std::array<double, 11> printLin{}, feederLin{}, slideLin{}, slideLinB{}, negLin{};
  std::array<double, 7> grey{};
  std::array<BYTE, 36> sharp{};
  std::array<BYTE, 128> alternative{};

  Profile() {
    defaults[0] = 1;
    const LONG nThreshold = 77, nFlatbed = 5, nFeeder = 6;
    // The record is a plain byte block, so the LONG values are copied in at their offsets.
    std::memcpy(&defaults[16], &nThreshold, 4);
    std::memcpy(&defaults[32], &nFlatbed, 4);
    std::memcpy(&defaults[36], &nFeeder, 4);
    for (int i = 0; i < 9; ++i) {
      // The condition holds for i = 0, 4 and 8, the diagonal of a 3x3 matrix. The flatbed gets the
      // unit matrix and the feeder half of it, so that element 4 alone tells which record a key
      // points to.
      print[i] = i == i / 3 * 4 ? 1.0 : 0.0;
      feeder[i] = i == i / 3 * 4 ? 0.5 : 0.0;
    }
    printLin[7] = 1.5;   // offset 56: kPrintLinCoef1
    // The same slot as in the flatbed's record with another value, to show a change of record in
    // the coefficient keys as well.
    feederLin[7] = 2.5;
    alternative[1] = 1;  // alternative smoothing on
    // Differs from the 4 in the sharpening record below, so the key shows which of the two blocks
    // answered.
    alternative[120] = 9;
    sharp[32] = 4;
  }
  // Stores each record as a binary property of the item, under the number from which the engine
  // reads it.
  void Into(TestProperties& p) const {
    p.Binary(71701, defaults);
    p.Binary(71702, print);
    p.Binary(71703, slide);
    p.Binary(71704, feeder);
    p.Binary(71711, neg6x3);
    p.Binary(71712, neg3x3);
    p.Binary(71705, printLin);
    p.Binary(71706, feederLin);
    p.Binary(71707, slideLin);
    p.Binary(71708, slideLinB);
    p.Binary(71709, negLin);
    p.Binary(71710, grey);
    p.Binary(71713, sharp);
    p.Binary(71716, alternative);
  }
};

double MatrixAt(KeyReader& r, LONG nKey, int i) {
  // The key carries the address of nine doubles as an integer. A null key gives -1, which no
  // matrix of the profile contains.
  const auto* p = reinterpret_cast<const double*>(static_cast<LONG_PTR>(r.Get(nKey)));
  return p ? p[i] : -1;
}

TEST(VelluxFacade, ProfileKeysComeOnceLoadedAndFollowTheFeeder) {
  CVellux engine;
  ASSERT_EQ(engine.Initialize(), S_OK);
  KeyReader reader(engine);
  // Without this the reader could read the key but would not be told of its changes, and the touch
  // counts below would stay 0.
  reader.Listen(kPrintMatrix);
  TestProperties props = TestProperties::Item(3, 10, 10);
  props.m_longs.erase(71689);  // a failing exposure-method read ends the copy
  EXPECT_EQ(engine.CopyItemPropertiesToKeys(&props), E_FAIL);
  EXPECT_EQ(reader.Get(kPrintMatrix), 0);  // no profile yet: the stages keep their defaults
  // A fresh set of properties restores the erased value and starts the read counts at zero, so the
  // counts checked at the end cover just the two copies that follow.
  props = TestProperties::Item(3, 10, 10);
  Profile().Into(props);
  ASSERT_EQ(engine.CopyItemPropertiesToKeys(&props), S_OK);
  EXPECT_GE(reader.m_touches[kPrintMatrix], 1);
  EXPECT_EQ(MatrixAt(reader, kPrintMatrix, 4), 1.0);
  EXPECT_EQ(reader.Get(kPrintLinCoef1), 98304);  // 1.5 in 16.16
  EXPECT_EQ(reader.Get(kEngineInt20258), 5);
  EXPECT_EQ(reader.Get(kThresholdParam), 77);
  // Smoothing being on appears as 1.0 in 16.16.
  EXPECT_EQ(reader.Get(kBiselSmooth), 65536);
  EXPECT_EQ(reader.Get(kSharpMapMode), 9);  // the alternative block's byte while it is on

  const int nTouches = reader.m_touches[kPrintMatrix];
  // Selects the feeder. The engine must answer from the other records without another copy from
  // the item: 2.5 in 16.16 is 163840, and the integer key changes from 5 to 6.
  engine.SetTransparency(TRUE, FALSE);
  EXPECT_GT(reader.m_touches[kPrintMatrix], nTouches);  // told that the matrix changed
  EXPECT_EQ(MatrixAt(reader, kPrintMatrix, 4), 0.5);
  EXPECT_EQ(reader.Get(kPrintLinCoef1), 163840);
  EXPECT_EQ(reader.Get(kEngineInt20258), 6);
  const std::array<double, 9> put{2, 0, 0, 0, 2, 0, 0, 0, 2};
  // Written while the feeder is selected, so the new matrix replaces the feeder's values only;
  // going back to the flatbed must not show the 2.0.
  reader.Set(kPrintMatrix, reinterpret_cast<LONG_PTR>(put.data()));
  EXPECT_EQ(MatrixAt(reader, kPrintMatrix, 4), 2.0);
  engine.SetTransparency(FALSE, FALSE);
  EXPECT_EQ(MatrixAt(reader, kPrintMatrix, 4), 1.0);  // the flatbed's record kept its values
  EXPECT_EQ(reader.Get(kPrintLinCoef1), 98304);

  // A later write of the item's properties does not read the records again.
  props.m_binaries[71702][32] = 0x11;
  ASSERT_EQ(engine.CopyItemPropertiesToKeys(&props), S_OK);
  EXPECT_EQ(props.m_reads[71702], 1);
  // The first record is read on every copy, the matrix only by the first.
  EXPECT_EQ(props.m_reads[71701], 2);
}

// One trip of a setting: the properties laid over the item, the key value they must give, and the
// value that must be written back from that key.
struct Conversion {
  const char* name;
  std::map<PROPID, LONG> item;  // over a grey flatbed item
  LONG nKey;
  LONGLONG llKey;
  PROPID pushed;
  LONG lPushed;
};

TEST(VelluxFacade, ItemPropertiesBecomeKeysAndComeBack) {
  // The way back need not return the input, since brightness and contrast keys are coarse: 500
  // corresponds to 64, so brightness 10 becomes 1 and returns as 7, and contrast -300 becomes -38
  // and returns as -296. The hue, gamma and saturation keys are 16.16 fractions: 50 percent is
  // 32768, 2200 thousandths are 144179 and 1250 thousandths are 81920.
  const Conversion cases[] = {
      {"threshold from brightness", {{WIA_IPA_DATATYPE, 0}, {WIA_IPS_BRIGHTNESS, 500}}, kThreshold, 16384, WIA_IPS_THRESHOLD, 31},
      {"threshold", {{WIA_IPA_DATATYPE, 0}, {WIA_IPS_THRESHOLD, 100}}, kThreshold, 51711, WIA_IPS_THRESHOLD, 100},
      {"hue x", {{71696, 50}}, kHueX, 32768, 71696, 50},
      {"hue y", {{71697, -25}}, kHueY, -16383, 71697, -25},
      {"gamma", {{71695, 2200}}, kGamma, 144179, 71695, 2200},
      {"brightness 10", {{WIA_IPS_BRIGHTNESS, 10}}, kBrightness, 1, WIA_IPS_BRIGHTNESS, 7},
      {"brightness 500", {{WIA_IPS_BRIGHTNESS, 500}}, kBrightness, 64, WIA_IPS_BRIGHTNESS, 500},
      {"contrast -300", {{WIA_IPS_CONTRAST, -300}}, kContrast, -38, WIA_IPS_CONTRAST, -296},
      {"highlight", {{71689, 1}, {71692, 240}}, kHighlight, 240, 71692, 240},
      {"sharpen level", {{71698, 3}}, kSharpenLevel, 3, 71698, 3},
      {"saturation", {{71699, 1250}}, kSaturation, 81920, 71699, 1250},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine per case, so no key keeps a value from the case before.
    CVellux engine;
    ASSERT_EQ(engine.Initialize(), S_OK);
    // The keys held verbatim in place of the stages, whose own storage of
    // them is theirs.
    KeyStore store(engine, {{kThreshold, 0}, {kHueX, 0}, {kHueY, 0}, {kGamma, 0}, {kSaturation, 0}, {kBrightness, 0},
                            {kContrast, 0}, {kHighlight, 0}, {kShadow, 0}, {kMidtone, 0}, {kSharpenLevel, 0}});
    TestProperties props = TestProperties::Item(2, 10, 10);
    // The overrides go in after the item's own values and replace them.
    for (const auto& [id, v] : c.item) props.m_longs[id] = v;
    ASSERT_EQ(engine.CopyItemPropertiesToKeys(&props), S_OK);
    EXPECT_EQ(store.m_values[c.nKey], c.llKey);
    ASSERT_EQ(engine.PushValuesToWia(&props), S_OK);
    EXPECT_EQ(props.m_written[c.pushed], c.lPushed);
  }
}

// The brightness the print stage holds once the flatbed chain is built, the
// item's brightness written first while a slide chain (without that stage)
// was built, or with the flatbed chain all along.
LONGLONG BrightnessOfFlatbedChain(bool bSlideFirst, LONG lBrightness) {
  EngineFixture f(TestProperties::Item(3, 10, 10), FALSE, bSlideFirst);
  auto* pModel = static_cast<cImageModel*>(f.engine.Model());
  // Stands in for the stage before the post chain, which has to be attached to something when it
  // is built.
  TransformHW upstream(f.engine.Root());
  pModel->BuildPostChain(&upstream);
  // Confirms the starting point: the print stage is missing exactly when the slide chain was built
  // first.
  EXPECT_EQ(pModel->PhotPrt() == nullptr, bSlideFirst);
  TestProperties props = TestProperties::Item(3, 10, 10);
  props.m_longs[WIA_IPS_BRIGHTNESS] = lBrightness;
  // With the slide chain this happens while no print stage exists to take the brightness, so the
  // engine has to keep it until the rebuild below.
  f.engine.CopyItemPropertiesToKeys(&props);
  f.engine.SetTransparency(FALSE, FALSE);
  pModel->BuildPostChain(&upstream);
  EXPECT_NE(pModel->PhotPrt(), nullptr);
  const LONGLONG llBrightness = KeyReader(f.engine).Get(kBrightness);
  // The upstream stage is destroyed before the fixture that holds the model, so the chain is
  // unlinked from it first.
  for (Transform* p : pModel->PostChain()) p->Unlink();
  return llBrightness;
}

TEST(VelluxFacade, SettingsWrittenWhileTheirStageIsAbsentReachItLater) {
  const LONGLONG llKept = BrightnessOfFlatbedChain(false, 500);
  // Shows that brightness 500 and 0 give different keys; otherwise the comparison below could
  // succeed on a default value.
  EXPECT_NE(llKept, BrightnessOfFlatbedChain(false, 0));
  EXPECT_EQ(BrightnessOfFlatbedChain(true, 500), llKept);
}

// The dump settings of the machine.
void SetDumps(DWORD dwEnabled, const char* pCooked) {
  HKEY hKey = nullptr;
  // ASSERT returns from this helper only, so the calling test goes on even if the key cannot be
  // opened.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Lumora\\Vellux", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &hKey, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(hKey, "Enabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwEnabled), sizeof(dwEnabled));
  // The length of a REG_SZ value includes the terminating zero, hence the added 1.
  RegSetValueExA(hKey, "CookedFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(pCooked), static_cast<DWORD>(strlen(pCooked) + 1));
  RegCloseKey(hKey);
}

std::string TempFile(const char* pName) {
  char szTemp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, szTemp);
  // GetTempPath ends its result with a separator. Those are stripped so that exactly one stands
  // before the name.
  std::string path = szTemp;
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path + "\\" + pName;
}

// Reads at most 65536 bytes, ample for the dumps here. A file that cannot be opened gives an empty
// result, so a missing file and an empty one look the same to the callers.
Bytes ReadWhole(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  Bytes bytes(1 << 16);
  DWORD n = 0;
  ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  CloseHandle(h);
  bytes.resize(n);
  return bytes;
}

TEST(VelluxFacade, DumpsAreWrittenOnlyWhenSwitchedOn) {
  const std::string cooked = TempFile("scancooked.bmp");
  // The path given while dumping is off must not matter: no handle is handed out and no cooked
  // file appears.
  SetDumps(0, "C:\\elsewhere.bmp");
  {
    EngineFixture f(TestProperties::Item(3, 10, 12));
    EXPECT_EQ(f.engine.OpenDumpFile(), nullptr);
    ScanPage(f.engine, Colour(10, 12));
    EXPECT_TRUE(ReadWhole(cooked).empty());
  }
  // With an empty name the cooked dump goes to scancooked.bmp in the temporary directory. The
  // setting is written before the engine below is created.
  SetDumps(1, "");
  EngineFixture f(TestProperties::Item(3, 10, 12));
  HANDLE hRaw = f.engine.OpenDumpFile();
  ASSERT_NE(hRaw, nullptr);
  // The caller owns the handle and has to close it, here before the file is opened again for
  // reading.
  CloseHandle(hRaw);
  EXPECT_TRUE(ReadWhole(TempFile("scanraw.bmp")).empty());  // created anew, empty
  ScanPage(f.engine, Colour(10, 12), {64, 9});  // a short image: the dump is cut to its rows
  const Bytes dump = ReadWhole(cooked);
  const size_t nStride = PaddedRowBytes(10, 24);
  // Only the 9 rows that came are in the file, 54 + 9 * 32 = 342 bytes, although the item has 12,
  // and the height in its header says so too.
  ASSERT_EQ(dump.size(), 54 + 9 * nStride);
  BITMAPINFOHEADER info;
  std::memcpy(&info, dump.data() + 14, 40);
  EXPECT_EQ(info.biHeight, -9);
  Bytes rows;
  const std::vector<Bytes> delivered = f.events.Rows();
  // The sink also received white rows for the missing three, so only its first nine are compared
  // with the dump.
  for (size_t i = 0; i < 9; ++i) rows.insert(rows.end(), delivered[i].begin(), delivered[i].end());
  EXPECT_EQ(Bytes(dump.begin() + 54, dump.end()), rows);
}

}  // namespace
