// Fuzz target over the BMP readers and the scan byte stream. The first input
// byte picks the chunk size and the switches; the rest is the BMP file. Each
// input is
//  - written into the byte stream in chunks, the engine started by the
//    stream building the source, every line the stream holds pulled from the
//    source after each write, as the facade does;
//  - written to a file and read through the file reader, row by row.
// Nothing may crash, leak, read out of bounds or hand out more lines than
// the image has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "lumora/sysroot.h"
#include "pipeline/engine/blackboard.h"
#include "pipeline/engine/bmp_reader.h"
#include "pipeline/engine/bmp_source.h"
#include "pipeline/engine/filter_stream.h"
#include "pipeline/engine/keys.h"

namespace {

// A wider line than this the harness does not ask for: the readers must
// refuse or allocate it, which is not what a fuzz run can tell apart.
constexpr size_t kMaxLineBytes = size_t{1} << 24;

class Engine : public cCollaborator, public IScanStreamEngine {
 public:
  Engine(RootSlot* pRoot, bool bLinear) : cCollaborator(pRoot), m_bLinear(bLinear) {
    Provide(kInputStream);
    Provide(kLinearOutput);
  }
  ~Engine() override {
    if (m_bOpened) m_pSource->Close();
    delete m_pSource;
  }
  LONGLONG GetValue(LONG nKey, LONGLONG*) override {
    if (nKey == kInputStream) return reinterpret_cast<LONG_PTR>(m_pStream);
    if (nKey == kLinearOutput) return m_bLinear;
    return 0;
  }
  HRESULT SetInputStream(IStream* pStream) override {
    m_pStream = pStream;
    return S_OK;
  }
  HRESULT ScanBegin() override { return S_OK; }
  HRESULT ChainOpen() override {
    if (m_pSource) return E_FAIL;  // the stream starts the engine once
    m_pSource = TfileSrc(m_pRoot).Create();
    if (!m_pSource) return E_FAIL;
    m_bOpened = m_pSource->Open() == kStatusOk;
    return S_OK;
  }
  void Pump() {
    if (!m_bOpened) return;
    const ImageDescriptor* pOut = m_pSource->OutputDescriptor();
    if (pOut->bytesPerLine <= 0 || static_cast<size_t>(pOut->bytesPerLine) > kMaxLineBytes) return;
    LineBuffer buffer(pOut);
    if (!buffer.Reserve(4)) return;
    for (;;) {
      LONG n = 4;
      if (m_pSource->Read(n, &buffer) != kStatusOk || n <= 0) return;
      m_nLines += n;
      if (m_nLines > pOut->lines) std::abort();  // more lines than the image has
    }
  }

 private:
  bool m_bLinear;
  IStream* m_pStream = nullptr;
  TBmpFileSource* m_pSource = nullptr;
  bool m_bOpened = false;
  LONG m_nLines = 0;
};

void ThroughTheStream(const uint8_t* pData, size_t nSize, size_t nChunk, bool bLinear) {
  BlackboardRoot root;
  Engine engine(root.Slot(), bLinear);
  CKQFilterStream* pStream = new CKQFilterStream;
  pStream->AddRef();
  pStream->Reset(&engine);
  for (size_t at = 0; at < nSize; at += nChunk) {
    ULONG nWritten = 0;
    const ULONG n = static_cast<ULONG>(std::min(nChunk, nSize - at));
    if (FAILED(pStream->Write(pData + at, n, &nWritten))) break;
    engine.Pump();
  }
  pStream->Release();
}

void ThroughTheFile(const uint8_t* pData, size_t nSize) {
  const std::filesystem::path host = lumora::SystemRoot() / "drive_c" / "fuzz.bmp";
  std::ofstream(host, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(nSize));
  std::string error;
  std::unique_ptr<BmpFile> pFile = BmpFile::Open("C:\\fuzz.bmp", &error);
  if (!pFile || pFile->RowBytes() == 0 || pFile->RowBytes() > kMaxLineBytes) return;
  std::vector<BYTE> row(pFile->RowBytes());
  for (LONG y = 0; y < pFile->Lines(); ++y) {
    LONG n = 1;
    if (!pFile->ReadRows(row.data(), y, n) || n != 1) break;
  }
  pFile->Close();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "lumora-fuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  setenv("LUMORA_SYSROOT", tmpl.c_str(), 1);
  lumora::SetSystemRoot(tmpl);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(lumora::SystemRoot(), ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 1) return 0;
  static constexpr size_t kChunks[] = {1, 3, 14, 54, 64, 1000, 1 << 20};
  const size_t nChunk = kChunks[pData[0] % std::size(kChunks)];
  const bool bLinear = pData[0] & 0x80;
  ThroughTheStream(pData + 1, nSize - 1, nChunk, bLinear);
  ThroughTheFile(pData + 1, nSize - 1);
  return 0;
}
