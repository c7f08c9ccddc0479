/*
 * Pulls lines from the upstream stage into a work buffer and widens them into the caller's buffer,
 * one format case at a time. Input and output descriptors supply the two strides, so they must be
 * settled by UpstreamChanged or Configure before lines are read. Encoded 8-bit formats go through
 * an inverse curve that Configure prepares; TunCompress replaces the fixed curve with the one its
 * control object holds. Converted lines can also be copied to a dump file, which lives from the
 * first lines of an image until the close.
 */
#include "pipeline/stages/conv12.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "pipeline/engine/keys.h"
#include "pipeline/stages/pixel_shuffle.h"
#include "win/files.h"
#include "win/registry.h"

namespace {

std::string ReadRawFolder() {
  HKEY hKey = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvane\\Lumora", 0, KEY_READ, &hKey) != ERROR_SUCCESS) return {};
  char szPath[261] = {};
  DWORD dwType = 0, cb = 260;
  // The size passed is one less than the zeroed buffer, so the text stays terminated even when the
  // stored value has no final zero. An empty result switches dumping off.
  const LSTATUS ls = RegQueryValueExA(hKey, "RawFile", nullptr, &dwType, reinterpret_cast<BYTE*>(szPath), &cb);
  RegCloseKey(hKey);
  if (ls != ERROR_SUCCESS || dwType != REG_SZ) return {};
  return std::string(szPath, strnlen(szPath, std::min<DWORD>(cb, 260)));
}

inline WORD Swap(const BYTE* p) { return static_cast<WORD>(p[0] << 8 | p[1]); }
inline WORD Plain(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
// Clamps samples that have bits above their nominal depth: 1023 times 64 gives 65472, but 1024
// times 64 would wrap to 0 in a WORD.
inline WORD Scale(WORD v, ULONG nFactor) { return static_cast<WORD>(std::min<ULONG>(v * nFactor, 65535)); }

// One line of n pixels of `channels` samples to 16 bits.
void WidenLine(LONG nFormat, const BYTE* s, WORD* d, size_t nPixels, size_t nChannels, const WORD* pTable) {
  const size_t nSamples = nPixels * nChannels;
  switch (nFormat) {
    case kFormatRgb8: case kFormatGrey8:
      // The low byte stays zero, so 255 becomes 65280 and not 65535.
      for (size_t i = 0; i < nSamples; ++i) d[i] = static_cast<WORD>(s[i] << 8);
      break;
    case kFormatBgr8:
      WidenBgr8(s, d, nPixels);
      break;
    case kFormatRgb32:
      // The first of the four bytes holds no colour and is skipped.
      for (size_t i = 0; i < nPixels; ++i, s += 4, d += 3)
        for (int k = 0; k < 3; ++k) d[k] = static_cast<WORD>(s[k + 1] << 8);
      break;
    case kFormatRgb10: case kFormatGrey10:
      for (size_t i = 0; i < nSamples; ++i) d[i] = Scale(Swap(s + 2 * i), 64);
      break;
    case kFormatRgb12Msb: case kFormatGrey12Msb:
      for (size_t i = 0; i < nSamples; ++i) d[i] = Scale(Swap(s + 2 * i), 16);
      break;
    case kFormatRgb12: case kFormatGrey12:
      for (size_t i = 0; i < nSamples; ++i) d[i] = Scale(Plain(s + 2 * i), 16);
      break;
    case kFormatRgb16: case kFormatGrey16:
      std::memcpy(d, s, nSamples * 2);
      break;
    case kFormatRgb16Msb: case kFormatGrey16Msb:
      for (size_t i = 0; i < nSamples; ++i) d[i] = Swap(s + 2 * i);
      break;
    case kFormatRgb8Encoded: case kFormatGrey8Encoded:
      // The table has one entry for each 16-bit value, so the byte moves to the high half first:
      // 128 reads entry 32768. Without a table the output line keeps its old content.
      if (pTable)
        for (size_t i = 0; i < nSamples; ++i) d[i] = pTable[s[i] << 8];
      break;
    case kFormatBgr8Encoded:
      if (pTable)
        for (size_t i = 0; i < nPixels; ++i, s += 3, d += 3) {
          d[0] = pTable[s[2] << 8];
          d[1] = pTable[s[1] << 8];
          d[2] = pTable[s[0] << 8];
        }
      break;
    default: break;  // unknown formats leave the output untouched
  }
}

}  // namespace

Tconv12::Tconv12(RootSlot* pRoot) : TransformSW(pRoot), m_work(&m_descInput), m_rawFolder(ReadRawFolder()) {
  m_descOutput.SetLayout(kLayoutWorking);
}

Tconv12::~Tconv12() { CloseDump(); }

void Tconv12::SetWorkingLayout() {
  m_descOutput = m_descInput;
  m_descOutput.SetLayout(kLayoutWorking);
}

// The output must be derived before the downstream is told, because a stage like this one copies
// its upstream's output descriptor inside that call.
StageStatus Tconv12::UpstreamChanged() {
  if (m_pUpstream) m_descInput = *m_pUpstream->OutputDescriptor();
  SetWorkingLayout();
  return m_pDownstream ? m_pDownstream->UpstreamChanged() : kStatusOk;
}

StageStatus Tconv12::OnOpen() {
  m_bDumping = 0;
  m_nLinesDone = 0;
  return kStatusOk;
}

StageStatus Tconv12::Configure() {
  SetWorkingLayout();
  // The table is built on the first encoded image and kept for later ones. A failed allocation is
  // reset to null, so the next configure tries again.
  if (IsEncoded8(m_descInput.format) && !m_pWidening) {
    m_pWidening.reset(new (std::nothrow) Ttonemap(65536, Ttonemap::kTypePlain));
    if (!m_pWidening || !m_pWidening->CoversSamples()) {
      m_pWidening.reset();
      return kStatusFailure;
    }
    m_pWidening->SetGammaWithToe(2.2, 4);
    m_pWidening->Invert(*m_pWidening);
  }
  return kStatusOk;
}

void Tconv12::ConvertLines(const BYTE* pIn, BYTE* pOut, LONG nLines) {
  const ImageDescriptor& in = m_descInput;
  const ImageDescriptor& out = m_descOutput;
  const size_t nPixels = static_cast<size_t>(std::max<LONG>(in.width, 0));
  const WORD* pTable = m_pWidening ? m_pWidening->Entries() : nullptr;
  for (LONG y = 0; y < nLines; ++y) {
    const BYTE* s = pIn + static_cast<size_t>(y) * in.bytesPerLine;
    BYTE* d = pOut + static_cast<size_t>(y) * out.bytesPerLine;
    // Bi-level lines are not widened; the smaller stride bounds the copy so that neither line is
    // overrun.
    if (IsBilevelFormat(in.format)) std::memcpy(d, s, std::min(in.bytesPerLine, out.bytesPerLine));
    else WidenLine(in.format, s, reinterpret_cast<WORD*>(d), nPixels, in.channels, pTable);
  }
  m_nLinesDone += nLines;
}

StageStatus Tconv12::Read(LONG& nLines, LineBuffer* pBuffer) {
  if (m_bBypass) return Transform::Read(nLines, pBuffer);
  if (nLines < 0 || !pBuffer || !pBuffer->pData) return kStatusBadArgument;
  nLines = std::min(nLines, pBuffer->LinesThatFit(m_descOutput.bytesPerLine));
  if (nLines == 0) return kStatusOk;
  if (m_work.nCapacity < nLines && !m_work.Reserve(nLines)) return kStatusFailure;
  if (!m_pUpstream) return kStatusBadArgument;
  // The upstream may lower nLines, so conversion, dump and the caller all use the count it hands
  // back.
  const StageStatus st = m_pUpstream->Read(nLines, &m_work);
  if (st) return st;
  ConvertLines(m_work.pData, pBuffer->pData, nLines);
  DumpLines(pBuffer->pData, nLines);
  return kStatusOk;
}

void Tconv12::DumpLines(const BYTE* pLines, LONG nLines) {
  if (!m_bDumpRequested || m_rawFolder.empty() || nLines <= 0) return;
  // The flag is set even when the file cannot be created, so a failed open is not repeated for
  // every band of the image.
  if (!m_bDumping) {
    CloseDump();
    m_hDump = CreateFileA((m_rawFolder + "\\tconv12raw.raw").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hDump == INVALID_HANDLE_VALUE) m_hDump = nullptr;
    m_bDumping = 1;
  }
  if (!m_hDump) return;
  DWORD dwWritten = 0;
  WriteFile(m_hDump, pLines, static_cast<DWORD>(nLines) * m_descOutput.bytesPerLine, &dwWritten, nullptr);
}

// Must run while the line count still belongs to the dumped image, because the text file takes its
// length from it. A null handle returns at once, so the close and the destructor can both call
// this.
void Tconv12::CloseDump() {
  if (!m_hDump) return;
  CloseHandle(m_hDump);
  m_hDump = nullptr;
  HANDLE hText = CreateFileA((m_rawFolder + "\\tconv12raw.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hText == INVALID_HANDLE_VALUE) return;
  char szText[96];
  const int n = std::snprintf(szText, sizeof(szText), "width: %d pixels\nlength: %d pixels\n",
                              static_cast<int>(m_descOutput.width), static_cast<int>(m_nLinesDone));
  DWORD dwWritten = 0;
  WriteFile(hText, szText, static_cast<DWORD>(n), &dwWritten, nullptr);
  CloseHandle(hText);
}

StageStatus Tconv12::AfterClose() {
  CloseDump();
  m_bDumping = 0;
  m_work.Release();
  return kStatusOk;
}

TunCompress::TunCompress(RootSlot* pRoot) : Tconv12(pRoot), m_pControl(new (std::nothrow) TcompressionControl) {}

TunCompress::~TunCompress() = default;

StageStatus TunCompress::OnOpen() {
  // The constructor allocates without throwing, so a missing control or tone map first shows up
  // here and fails the open.
  if (!m_pControl || !m_pControl->m_pToneMap) return kStatusFailure;
  m_pControl->m_dwFlag = 0;
  Ttonemap* pMap = m_pControl->m_pToneMap;
  if (Get(kLinearOutput)) {
    pMap->SetSRGB();
  } else {
    pMap->SetIdentity();  // the sRGB curve counts as a current gamma of 2.2, which SetGamma would keep
    pMap->SetGammaWithToe(2.2, 4);
  }
  return Tconv12::OnOpen();
}

// The widening table is rebuilt at every configure: the curve can change
// between scans with kLinearOutput.
StageStatus TunCompress::Configure() {
  // The base fills the table with its fixed 2.2 curve; for encoded formats the code below
  // overwrites it.
  const StageStatus st = Tconv12::Configure();
  SetWorkingLayout();
  if (IsEncoded8(m_descInput.format) && m_pControl && m_pControl->m_pToneMap) {
    if (!m_pWidening) m_pWidening.reset(new (std::nothrow) Ttonemap(65536, Ttonemap::kTypePlain));
    if (!m_pWidening || !m_pWidening->CoversSamples()) {
      m_pWidening.reset();
      return kStatusFailure;
    }
    // The inversion runs on a copy, so the control's own map keeps its forward curve for the next
    // configure.
    m_pWidening->CopyFrom(*m_pControl->m_pToneMap);
    m_pWidening->Invert(*m_pWidening);
  }
  return st;
}
