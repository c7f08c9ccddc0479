/*
 * Pulls lines from the upstream into a work buffer and rewrites them in the sink's line layout.
 * The target layout and the 4-bit grey flag, together with the input descriptor, decide the output
 * descriptor, which then supplies the stride for each read. Lines of 16-bit samples are narrowed,
 * reordered or copied by a helper chosen by channel count and output format; lines of smaller
 * formats are only moved to the new stride. Sample queries take the same narrowing, so a caller
 * sees values that match 8-bit output.
 */
#include "pipeline/stages/conv8.h"

#include <algorithm>
#include <cstring>

#include "pipeline/engine/keys.h"
#include "pipeline/stages/pixel_shuffle.h"

namespace {

// Truncates without rounding: 65535 gives 255, and 255 gives 0.
inline BYTE High(WORD v) { return static_cast<BYTE>(v >> 8); }

void ColourLine(LONG nLayout, const WORD* s, BYTE* d, size_t nPixels) {
  switch (nLayout) {
    case Tconv8::kLayoutPixel32:
      for (size_t i = 0; i < nPixels; ++i, s += 3, d += 4) {
        d[0] = 0;
        d[1] = High(s[0]);
        d[2] = High(s[1]);
        d[3] = High(s[2]);
      }
      break;
    case Tconv8::kLayoutBmp:
      NarrowToBgr8(s, d, nPixels);
      break;
    case 5: case 6: case 7:
      for (size_t i = 0; i < 3 * nPixels; ++i) d[i] = High(s[i]);
      break;
    case Tconv8::kLayoutWide:
      std::memcpy(d, s, nPixels * 6);
      break;
    case Tconv8::kLayoutWideBgr: {
      WORD* w = reinterpret_cast<WORD*>(d);
      for (size_t i = 0; i < nPixels; ++i, s += 3, w += 3) {
        w[0] = s[2];
        w[1] = s[1];
        w[2] = s[0];
      }
      break;
    }
    // Layout 9 has no case and ends here with nothing written.
    default: break;
  }
}

// Grey to 8 bits (layout 3 inverted, its pad bytes white) or 16 bits.
void GreyLine(LONG nLayout, const WORD* s, BYTE* d, size_t nPixels, size_t nStride) {
  switch (nLayout) {
    case Tconv8::kLayoutPixel32:
      for (size_t i = 0; i < nPixels; ++i) d[i] = static_cast<BYTE>(255 - High(s[i]));
      // The stride must be at least the pixel count, because the difference is unsigned and would
      // wrap to a huge length.
      std::memset(d + nPixels, 0xFF, nStride - nPixels);
      break;
    case Tconv8::kLayoutBmp: case 5: case 6: case 7:
      for (size_t i = 0; i < nPixels; ++i) d[i] = High(s[i]);
      break;
    case Tconv8::kLayoutWide: case Tconv8::kLayoutWideBgr:
      std::memcpy(d, s, nPixels * 2);
      break;
    default: break;
  }
}

// Grey to 4 bits, the first pixel of each pair in the high nibble.
void Grey4Line(LONG nLayout, const WORD* s, BYTE* d, size_t nPixels, size_t nStride) {
  const bool bInvert = nLayout == Tconv8::kLayoutPixel32;
  // Keeps the top four bits: samples 0xF000 and 0x3000 pack to 0xF3, or to 0x0C when inverted.
  auto nibble = [&](WORD v) { return static_cast<BYTE>(bInvert ? 15 - (v >> 12) : v >> 12); };
  const size_t nBytes = (nPixels + 1) / 2;
  for (size_t i = 0; i < nBytes; ++i) {
    // An odd width leaves the last low nibble without a pixel. It gets the same bits as the pad
    // bytes: 5 pixels fill 3 bytes, the third half padding.
    const BYTE lo = 2 * i + 1 < nPixels ? nibble(s[2 * i + 1]) : (bInvert ? 0x0F : 0);
    d[i] = static_cast<BYTE>(nibble(s[2 * i]) << 4 | lo);
  }
  if (bInvert) std::memset(d + nBytes, 0xFF, nStride - nBytes);
}

// The bytes of a line that hold pixels, whatever its padding.
size_t DataBytes(const ImageDescriptor& d) {
  const size_t w = static_cast<size_t>(std::max<LONG>(d.width, 0));
  // Partly used bytes count whole: 5 pixels of 4-bit grey take 3 bytes, and 10 bi-level pixels
  // take 2.
  if (d.format == kFormatGrey4 || d.format == kFormatGrey4Padded) return (w + 1) / 2;
  if (IsBilevelFormat(d.format)) return (w + 7) / 8;
  return w * static_cast<size_t>(d.bytesPerPixel);
}

}  // namespace

Tconv8::Tconv8(RootSlot* pRoot) : TransformSW(pRoot), m_work(&m_descInput) {}

void Tconv8::SetTargetLayout(LONG nLayout) {
  m_nTargetLayout = nLayout;
  m_descOutput.SetLayout(nLayout);
}

// Starts afresh from the input each time, so earlier choices leave no trace. The format is settled
// first and the layout set last, on the final format. The 4-bit choice looks at the input's format
// and comes after the wide one, so it wins when both apply.
void Tconv8::DeriveOutput() {
  m_descOutput = m_descInput;
  if (m_nTargetLayout == kLayoutWide || m_nTargetLayout == kLayoutWideBgr) {
    const LONGLONG llType = Get(kDataType);
    if (llType == 3 && m_descInput.channels == 3) m_descOutput.SetFormat(kFormatRgb16);
    else if (llType == 2) m_descOutput.SetFormat(kFormatGrey16);
  }
  if (m_bGrey4 && m_descInput.format == kFormatGrey16) m_descOutput.SetFormat(kFormatGrey4);
  m_descOutput.SetLayout(m_nTargetLayout);
}

StageStatus Tconv8::UpstreamChanged() {
  if (m_pUpstream) m_descInput = *m_pUpstream->OutputDescriptor();
  DeriveOutput();
  return m_pDownstream ? m_pDownstream->UpstreamChanged() : kStatusOk;
}

StageStatus Tconv8::Configure() {
  m_nLinesDone = 0;
  // SetGrey4 only stores its flag, so the output is derived again here to take in a change made
  // since the upstream last reported.
  DeriveOutput();
  return kStatusOk;
}

StageStatus Tconv8::AfterClose() {
  m_work.Release();
  return kStatusOk;
}

// A mapped sample leaves as the destination's 8-bit value; a raw query (the
// upstream answered 0) goes back untouched.
StageStatus Tconv8::MapSample(SampleRecord* pRecord) {
  // The status is read as an answer here: nonzero means the sample was mapped, and only then are
  // the triples shifted, 51200 becoming 200.
  const StageStatus st = TransformSW::MapSample(pRecord);
  if (m_bBypass) return st;
  if (st && !m_descInput.Is16Bit()) return kStatusOk;
  if (m_nTargetLayout < 3 || m_nTargetLayout > 10) return kStatusOk;
  if (st && pRecord) {
    for (WORD& v : pRecord->firstTriple) v = static_cast<WORD>(v >> 8);
    for (WORD& v : pRecord->secondTriple) v = static_cast<WORD>(v >> 8);
  }
  return st;
}

void Tconv8::ConvertLines(const ImageDescriptor& in, const ImageDescriptor& out, const BYTE* pIn, BYTE* pOut,
                          LONG nLines) const {
  const size_t nPixels = static_cast<size_t>(std::max<LONG>(in.width, 0));
  const size_t nInStride = in.bytesPerLine, nOutStride = out.bytesPerLine;
  // The layout comes from the stage and not from the descriptor passed in, so the output
  // descriptor must have been made for the current target layout.
  const LONG nLayout = m_nTargetLayout;
  if (in.Is16Bit()) {
    const bool bGrey4 = out.format == kFormatGrey4 || out.format == kFormatGrey4Padded;
    for (LONG y = 0; y < nLines; ++y) {
      const WORD* s = reinterpret_cast<const WORD*>(pIn + static_cast<size_t>(y) * nInStride);
      BYTE* d = pOut + static_cast<size_t>(y) * nOutStride;
      if (in.channels == 3) ColourLine(nLayout, s, d, nPixels);
      else if (bGrey4) Grey4Line(nLayout, s, d, nPixels, nOutStride);
      else GreyLine(nLayout, s, d, nPixels, nOutStride);
    }
    return;
  }
  const bool bPassedFormat = in.format == kFormatGrey4 || in.format == kFormatGrey4Padded ||
                             in.format == kFormatIndex8 || in.format == kFormatIndex8Padded ||
                             IsBilevelFormat(in.format);
  // Other formats below 16 bits, and layouts that have no line form here, leave the output
  // untouched.
  if (!bPassedFormat || nLayout < 3 || nLayout > 10 || nLayout == 9) return;
  if (nInStride == nOutStride) {
    std::memcpy(pOut, pIn, nInStride * static_cast<size_t>(nLines));
    return;
  }
  // Lines move to the output stride; only bi-level rows of layout 3 get their
  // pad bytes cleared.
  const size_t nData = std::min({DataBytes(in), nInStride, nOutStride});
  const bool bClearPad = nLayout == kLayoutPixel32 && IsBilevelFormat(in.format);
  for (LONG y = 0; y < nLines; ++y) {
    BYTE* d = pOut + static_cast<size_t>(y) * nOutStride;
    std::memmove(d, pIn + static_cast<size_t>(y) * nInStride, nData);
    if (bClearPad) std::memset(d + nData, 0, nOutStride - nData);
  }
}

StageStatus Tconv8::Read(LONG& nLines, LineBuffer* pBuffer) {
  if (m_bBypass) return Transform::Read(nLines, pBuffer);
  if (nLines < 0 || !pBuffer || !pBuffer->pData || !m_pUpstream) return kStatusBadArgument;
  // The request is cut to what the caller's buffer holds at the output stride, before the work
  // buffer is sized at the input's.
  nLines = std::min(nLines, pBuffer->LinesThatFit(m_descOutput.bytesPerLine));
  if (nLines == 0) return kStatusOk;
  if (m_work.nCapacity < nLines && !m_work.Reserve(nLines)) return kStatusFailure;
  const StageStatus st = m_pUpstream->Read(nLines, &m_work);
  if (st) return st;
  ConvertLines(m_descInput, m_descOutput, m_work.pData, pBuffer->pData, nLines);
  m_nLinesDone += nLines;
  return kStatusOk;
}
