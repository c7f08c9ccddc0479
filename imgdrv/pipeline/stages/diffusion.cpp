/*
 * Turns 16-bit lines into palette indices by error diffusion and packs them. Open decides whether
 * to pass lines through, has UpstreamChanged publish the output descriptor and then lets Configure
 * reset the running state. Read pulls lines from upstream, diffuses each through the inverse map
 * and packs the indices. Carry, error row, dither state and line count run on from line to line
 * and from one Read to the next, so lines must be processed in order. A changed palette only marks
 * the map stale; it is rebuilt before its next use.
 */
#include "pipeline/stages/diffusion.h"

#include <algorithm>
#include <cstring>

#include "pipeline/engine/keys.h"
#include "win/com.h"

namespace {

constexpr LONG kProvided[] = {kDiffusionParam1, kDiffusionParam2, kDiffusionParam3,
                              kDiffusionParam4, kDiffusionParam5, kDiffusionParam6};

// A LOGPALETTE: version and count, then red, green, blue and flags a colour.
constexpr WORD kLogPaletteVersion = 0x300;

inline LONG Clamp(LONG v, LONG lo, LONG hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

int NoDisplayDepth() { return -1; }

// The palette has to be filled before the working copy and the map, which derive from it.
Tdiffusion::Tdiffusion(RootSlot* pRoot, DisplayDepthFn pfnDisplay)
    : TransformSW(pRoot), m_work(&m_descInput), m_pfnDisplay(pfnDisplay) {
  IsPaletteDisplay();
  SystemPalette(&m_palette);
  ClearPalette(&m_workingPalette);
  std::memset(&m_map, 0, sizeof(m_map));
  CopyPalette(&m_workingPalette, m_palette);
  RebuildInverseMap();
  Tdiffusion::RegisterKeys();
}

Tdiffusion::~Tdiffusion() {
  Tdiffusion::UnregisterKeys();
  CoTaskMemFree(m_pWiaPalette);
}

void Tdiffusion::RegisterKeys() {
  for (LONG nKey : kProvided) Provide(nKey);
  Listen(kDataType);
}

void Tdiffusion::UnregisterKeys() {
  for (LONG nKey : kProvided) Unprovide(nKey);
  Unlisten(kDataType);
}

// The palette and map keys hand out addresses of this object's members, valid only while the stage
// lives. The two that derive from the palette are brought up to date first.
LONGLONG Tdiffusion::GetValue(LONG nKey, LONGLONG*) {
  switch (nKey) {
    case kDiffusionParam1: return m_nDitherMask;
    case kDiffusionParam2: return m_bSerpentine;
    case kDiffusionParam3: return reinterpret_cast<LONG_PTR>(&m_palette);
    case kDiffusionParam4:
      if (m_bMapStale) RebuildInverseMap();
      return reinterpret_cast<LONG_PTR>(&m_workingPalette);
    case kDiffusionParam5:
      if (m_bMapStale) RebuildInverseMap();
      return reinterpret_cast<LONG_PTR>(&m_map);
    case kDiffusionParam6: return reinterpret_cast<LONG_PTR>(m_pWiaPalette);
    default: return 0;
  }
}

void Tdiffusion::PutValue(LONG nKey, LONGLONG llValue) {
  if (nKey == kDiffusionParam1) m_nDitherMask = static_cast<SHORT>(llValue);
  else if (nKey == kDiffusionParam2) m_bSerpentine = llValue != 0;
}

void Tdiffusion::OnKeyChanged(LONG nKey) {
  if (nKey != kDataType) return;
  constexpr LONG kFormats[5] = {kFormatBilevel, kFormatBilevel2, kFormatGrey16, kFormatRgb16, kFormatIndex8};
  const LONGLONG nType = Get(kDataType);
  // A type outside the table leaves the output format as it was.
  if (nType < 0 || nType > 4) return;
  m_nOutputFormat = kFormats[nType];
  // Indices packed to one bit must come from the two-entry palette.
  if (nType <= 1 && m_palette.count != 2) {
    PaletteRecord twoLevels;
    GreyRampPalette(&twoLevels, 2);
    SetPalette(twoLevels);
  }
}

void Tdiffusion::SetPalette(const PaletteRecord& palette) {
  m_palette = palette;
  m_palette.count = static_cast<SHORT>(std::clamp<int>(palette.count, 0, 256));
  // The rebuild waits for the next Read, Configure or key query, so several changes in a row cost
  // only one.
  m_bMapStale = 1;
}

bool Tdiffusion::IsPaletteDisplay() {
  const int nColours = m_pfnDisplay ? m_pfnDisplay() : -1;
  if (nColours != -1) {
    // A count maps to the depth that holds it: 256 colours give 8 bits, 257 give 16. Negative
    // counts other than -1 and those above 4096 are taken as 24 bits.
    if (nColours < 0 || nColours > 4096) m_nDisplayDepth = 24;
    else if (nColours > 256) m_nDisplayDepth = 16;
    else if (nColours > 16) m_nDisplayDepth = 8;
    else if (nColours > 2) m_nDisplayDepth = 4;
    else m_nDisplayDepth = 1;
  }
  return m_nDisplayDepth <= 8;
}

void Tdiffusion::MakeWiaPalette() {
  // The old block is released first; when the new one cannot be had, the pointer is null and
  // kDiffusionParam6 reads 0.
  CoTaskMemFree(m_pWiaPalette);
  const int n = std::clamp<int>(m_palette.count, 0, 256);
  m_pWiaPalette = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<SIZE_T>(n) * 4 + 7));
  if (!m_pWiaPalette) return;
  const WORD aHeader[2] = {kLogPaletteVersion, static_cast<WORD>(n)};
  std::memcpy(m_pWiaPalette, aHeader, sizeof(aHeader));
  for (int i = 0; i < n; ++i) {
    const PaletteEntry& e = m_palette.entries[i];
    BYTE* p = m_pWiaPalette + 4 + 4 * i;
    p[0] = static_cast<BYTE>(e.red);
    p[1] = static_cast<BYTE>(e.green);
    p[2] = static_cast<BYTE>(e.blue);
    p[3] = 0;
  }
}

void Tdiffusion::RebuildInverseMap() {
  if (m_descInput.channels == 1) {
    // Without a threshold on the blackboard the two levels split at the middle.
    const LONGLONG llThreshold = Get(kThreshold);
    // The threshold is on the 16-bit scale while the grey map is looked up with 8-bit levels:
    // 32768 / 256 = 128, the same as the default.
    BuildGreyMap(&m_palette, llThreshold ? static_cast<LONG>(llThreshold / 256) : 128, &m_map, &m_workingPalette);
  } else {
    BuildColorMap(m_palette, &m_map);
    CopyPalette(&m_workingPalette, m_palette);
  }
  m_bMapStale = 0;
}

StageStatus Tdiffusion::Open() {
  StageStatus st = OnOpen();
  if (st) return st;
  if (m_pUpstream) {
    st = m_pUpstream->Open();
    if (st) {
      m_descInput = *m_pUpstream->OutputDescriptor();
      m_descOutput = m_descInput;
      return st;
    }
    m_descInput = *m_pUpstream->OutputDescriptor();
    // Has to be settled before UpstreamChanged, which reads it to choose the output format. Only
    // 16-bit input bound for a bilevel or indexed format is diffused.
    m_bPassThrough = m_bBypass || !m_descInput.Is16Bit() || m_nOutputFormat == kFormatRgb16 ||
                     m_nOutputFormat == kFormatGrey16;
    UpstreamChanged();
  }
  return Configure();
}

StageStatus Tdiffusion::UpstreamChanged() {
  if (m_pUpstream) {
    m_descInput = *m_pUpstream->OutputDescriptor();
    m_descOutput = m_descInput;
  }
  if (!m_bPassThrough) {
    m_descOutput.SetFormat(m_nOutputFormat);
    // The descriptor points at the member, so a later SetPalette shows through it.
    if (m_nOutputFormat == kFormatIndex8) m_descOutput.palette = &m_palette;
  }
  return m_pDownstream ? m_pDownstream->UpstreamChanged() : kStatusOk;
}

StageStatus Tdiffusion::MapSample(SampleRecord* pRecord) { return TransformSW::MapSample(pRecord); }

StageStatus Tdiffusion::OnOpen() { return kStatusOk; }

StageStatus Tdiffusion::Configure() {
  m_bActive = !m_bPassThrough;
  if (m_bPassThrough) return kStatusOk;
  m_nLineCount = 0;
  // The fixed start value makes the dither sequence begin alike on each open.
  m_nDitherState = 0x3042;
  m_nDitherOffset = 0;
  // Read divides the line count by this to pick the direction: 2 sends every odd line backward, 1
  // keeps all of them forward.
  m_nWorkerCount = m_bSerpentine ? 2 : 1;
  const size_t nWidth = static_cast<size_t>(std::max<LONG>(m_descInput.width, 0));
  const size_t nEntries = (2 * nWidth + 4) * (m_descInput.channels == 3 ? 3 : 1);
  try {
    m_errorRow.assign(nEntries, 0);
    m_indices.assign(nWidth, 0);
  } catch (const std::bad_alloc&) {
    return kStatusFailure;
  }
  std::fill(std::begin(m_aCarry), std::end(m_aCarry), 0);
  RebuildInverseMap();
  return kStatusOk;
}

StageStatus Tdiffusion::AfterClose() {
  // Swapping with an empty vector gives the memory back; clear would keep the capacity.
  std::vector<SHORT>().swap(m_errorRow);
  m_work.Release();
  return kStatusOk;
}

// A shift register with feedback: 0x3042 becomes 0x6084, then 0xC108, whose top bit is set, so it
// turns into 0xC55F. The next shift drops that top bit. The register steps once for each sample
// even when the mask is 0.
inline WORD Tdiffusion::NextDither() {
  m_nDitherState = static_cast<WORD>(m_nDitherState << 1);
  if (m_nDitherState & 0x8000) m_nDitherState ^= 0x457;
  return m_nDitherState;
}

// Half of each error goes on to the next pixel in scan order (the carry flows
// across line ends), half through the error row to the pixel below.
void Tdiffusion::DiffuseGreyLine(const WORD* pIn, BYTE* pIndices, bool bBackward) {
  const LONG nWidth = m_descInput.width;
  const PaletteEntry* pWorking = m_workingPalette.entries;
  SHORT* pError = m_errorRow.data();
  LONG carry = m_aCarry[0];
  for (LONG n = 0; n < nWidth; ++n) {
    const LONG x = bBackward ? nWidth - 1 - n : n;
    // The limits let the carried error push a level below 0 or above 255, yet keep it from
    // building up without end.
    const LONG v = Clamp((pIn[x] >> 8) + carry, -256, 511);
    const LONG d = Clamp(v + (NextDither() & m_nDitherMask) - m_nDitherOffset, 0, 255);
    const BYTE nIndex = m_map.cells[d];
    pIndices[x] = nIndex;
    // Measured from v and not from d, so the dither sways the choice of index without being
    // counted as image error. An error of -125 splits into -63 for the row and -62 for the carry,
    // so rounding loses nothing.
    const LONG e = v - pWorking[nIndex].red;
    // The entry left by the line above has to be read before this line's half replaces it.
    carry = pError[x] + (e - (e >> 1));
    pError[x] = static_cast<SHORT>(e >> 1);
  }
  m_aCarry[0] = static_cast<SHORT>(carry);
}

// Follows the grey scheme with a carry and an error entry for each channel, but one palette index
// for the whole pixel.
void Tdiffusion::DiffuseColorLine(const WORD* pIn, BYTE* pIndices, bool bBackward) {
  const LONG nWidth = m_descInput.width;
  const PaletteEntry* pWorking = m_workingPalette.entries;
  SHORT* pError = m_errorRow.data();
  for (LONG n = 0; n < nWidth; ++n) {
    const LONG x = bBackward ? nWidth - 1 - n : n;
    LONG v[3], d[3];
    for (int k = 0; k < 3; ++k) {
      const int c = bBackward ? 2 - k : k;  // the dither steps blue first going backward
      v[c] = Clamp((pIn[3 * x + c] >> 8) + m_aCarry[c], -256, 511);
      d[c] = Clamp(v[c] + (NextDither() & m_nDitherMask) - m_nDitherOffset, 0, 255);
    }
    // The upper four bits of each channel address a 16 x 16 x 16 cube: red 255, green 128 and blue
    // 0 give 15 * 256 + 8 * 16 + 0 = 3968.
    const BYTE nIndex = m_map.cells[(d[0] >> 4) * 256 + (d[1] >> 4) * 16 + (d[2] >> 4)];
    pIndices[x] = nIndex;
    const SHORT aEntry[3] = {pWorking[nIndex].red, pWorking[nIndex].green, pWorking[nIndex].blue};
    for (int c = 0; c < 3; ++c) {
      const LONG e = v[c] - aEntry[c];
      m_aCarry[c] = static_cast<SHORT>(pError[3 * x + c] + (e - (e >> 1)));
      pError[3 * x + c] = static_cast<SHORT>(e >> 1);
    }
  }
}

// Clears just the bytes the pixels occupy, since the bits are then ORed in. The leftmost pixel
// takes the highest bits: at 1 bit, pixel 10 sets 0x20 in byte 1; at 4 bits, even pixels take the
// upper half.
void Tdiffusion::PackIndices(const BYTE* pIndices, BYTE* pOut) const {
  const LONG nWidth = m_descInput.width;
  const ULONG nBits = m_descOutput.bitsPerPixel;
  if (nBits == 1) {
    std::memset(pOut, 0, static_cast<size_t>((nWidth + 7) / 8));
    for (LONG x = 0; x < nWidth; ++x)
      if (pIndices[x] & 1) pOut[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
  } else if (nBits == 4) {
    std::memset(pOut, 0, static_cast<size_t>((nWidth + 1) / 2));
    for (LONG x = 0; x < nWidth; ++x) pOut[x >> 1] |= static_cast<BYTE>((pIndices[x] & 15) << (x & 1 ? 0 : 4));
  } else {
    std::memcpy(pOut, pIndices, static_cast<size_t>(nWidth));
  }
}

StageStatus Tdiffusion::Read(LONG& nLines, LineBuffer* pBuffer) {
  if (m_bPassThrough) return Transform::Read(nLines, pBuffer);
  if (nLines < 0 || !pBuffer || !pBuffer->pData) return kStatusBadArgument;
  if (!m_pUpstream) return kStatusNoSource;
  // The request shrinks to what the caller's buffer holds, and upstream can change the count again
  // through the reference; nLines is written only on success.
  LONG nCount = std::min(nLines, pBuffer->LinesThatFit(m_descOutput.bytesPerLine));
  if ((nCount > m_work.nCapacity || m_work.nLineSize != m_descInput.bytesPerLine) && !m_work.Reserve(nCount))
    return kStatusFailure;
  const StageStatus st = m_pUpstream->Read(nCount, &m_work);
  if (st) return st;
  CollectLines(m_work, nCount);
  // Comes after CollectLines, so a palette set there already applies to these lines.
  if (m_bMapStale) RebuildInverseMap();
  const bool bGrey = m_descInput.channels == 1;
  for (LONG y = 0; y < nCount; ++y, ++m_nLineCount) {
    const WORD* pIn = reinterpret_cast<const WORD*>(m_work.pData + static_cast<size_t>(y) * m_descInput.bytesPerLine);
    BYTE* pOut = pBuffer->pData + static_cast<size_t>(y) * m_descOutput.bytesPerLine;
    // The count runs on since Configure, so the direction does not depend on how the caller splits
    // its reads.
    const bool bBackward = m_nLineCount % m_nWorkerCount != 0;
    if (bGrey) DiffuseGreyLine(pIn, m_indices.data(), bBackward);
    else DiffuseColorLine(pIn, m_indices.data(), bBackward);
    PackIndices(m_indices.data(), pOut);
  }
  nLines = nCount;
  return kStatusOk;
}
