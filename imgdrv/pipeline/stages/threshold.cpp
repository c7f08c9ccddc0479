/*
 * Packs 16-bit grey lines into bits by comparing each sample with one threshold, and counts the
 * samples in a histogram when that is asked for. Keys set the threshold, the measuring area and
 * the requests; Configure clears the counts, Read fills them block by block, and AfterClose
 * evaluates them. An automatic threshold thus serves the passes after the one it was measured on.
 * With inversion on, the threshold key shows 65535 minus the stored value, while the comparison
 * uses the stored value itself.
 */
#include "pipeline/stages/threshold.h"

#include <algorithm>
#include <cstring>

#include "pipeline/engine/keys.h"
#include "pipeline/stages/scan_control.h"

namespace {

constexpr LONG kProvided[] = {kThreshold, kThresholdValue20344, kUserThreshold, kCmdAutoThreshold, kThresholdPreset,
                              kThresholdArea, kThresholdValue20345, kHistogramReady, kHistogramEnable, kThresholdMode};
constexpr WORD kPresets[5] = {39424, 33792, 28160, 23467, 20114};

// Values outside the range saturate instead of wrapping: 70000 becomes 65535 and -5 becomes 0.
WORD Clamp16(LONGLONG v) { return static_cast<WORD>(std::clamp<LONGLONG>(v, 0, 65535)); }

}  // namespace

void ThresholdLine(const WORD* pSamples, LONG nWidth, WORD t, BYTE* pOut) {
  LONG x = 0;
  for (; x + 8 <= nWidth; x += 8) {
    BYTE b = 0;
    for (int i = 0; i < 8; ++i) b = static_cast<BYTE>((b << 1) | (pSamples[x + i] > t));
    *pOut++ = b;
  }
  // The remaining samples fill the byte from its top bit down: a width of 10 gives one full byte,
  // then bits 0x80 and 0x40 of a second.
  if (x < nWidth) {
    BYTE b = 0;
    for (int i = 0; x + i < nWidth; ++i)
      if (pSamples[x + i] > t) b |= static_cast<BYTE>(0x80 >> i);
    *pOut = b;
  }
}

Tthreshold::Tthreshold(RootSlot* pRoot)
    : TransformSW(pRoot), m_work(&m_descInput), m_histogram(65536, 0), m_folded(4096, 0) {
  // The qualified call names the version that runs in any case: during construction a virtual call
  // cannot reach an override in a derived class.
  Tthreshold::RegisterKeys();
}

Tthreshold::~Tthreshold() { Tthreshold::UnregisterKeys(); }

void Tthreshold::RegisterKeys() {
  for (LONG nKey : kProvided) Provide(nKey);
  ListenSync(kDataType);
  ListenSync(kInvert);
  ListenSync(kThresholdParam);
}

void Tthreshold::UnregisterKeys() {
  for (LONG nKey : kProvided) Unprovide(nKey);
  Unlisten(kDataType);
  Unlisten(kInvert);
  Unlisten(kThresholdParam);
}

LONGLONG Tthreshold::GetValue(LONG nKey, LONGLONG*) {
  switch (nKey) {
    case kThreshold: return m_bInverted ? 65535 - m_nThreshold : m_nThreshold;
    case kUserThreshold: return m_nUserThreshold;
    // The key carries the address of the 4096 bins, not a copy; a later AfterClose may overwrite
    // them in place.
    case kHistogramReady: return reinterpret_cast<LONG_PTR>(m_folded.data());
    case kThresholdValue20345: return m_nPublishedCount;
    case kHistogramEnable: return m_bHistogramEnable;
    case kThresholdArea: return reinterpret_cast<LONG_PTR>(m_aArea);
    case kThresholdMode: return m_nMode;
    default: return 0;
  }
}

void Tthreshold::PutValue(LONG nKey, LONGLONG llValue) {
  switch (nKey) {
    // Reading and writing flip alike, so a value comes back unchanged: with inversion on, 20000 is
    // stored as 45535 and read as 20000.
    case kThreshold: m_nThreshold = Clamp16(m_bInverted ? 65535 - llValue : llValue); break;
    case kUserThreshold: m_nUserThreshold = Clamp16(llValue); break;
    case kThresholdPreset:
      // A preset outside 1 to 5 leaves the threshold as it is.
      if (llValue >= 1 && llValue <= 5) {
        m_nThreshold = kPresets[llValue - 1];
        Touch(kThreshold);
      }
      break;
    case kThresholdValue20344: m_nValue20344 = static_cast<LONG>(llValue); break;
    case kHistogramEnable: m_bHistogramEnable = static_cast<BYTE>(llValue); break;
    case kThresholdArea:
      m_bAreaSet = llValue != 0;
      // The value is the address of four LONGs, which must be readable during this call. Zero
      // turns the area off and keeps the old coordinates.
      if (llValue) std::memcpy(m_aArea, reinterpret_cast<const void*>(static_cast<LONG_PTR>(llValue)), sizeof(m_aArea));
      break;
    case kThresholdMode:
      // Modes 0 and 5 are stored as 1, as is any other mode while the source is not ready. The
      // histogram switch takes the raw value, so 5 still turns it on.
      m_nMode = llValue == 0 || llValue == 5 ? 1 : (Get(kSourceReady) ? static_cast<LONG>(llValue) : 1);
      m_bHistogramEnable = static_cast<BYTE>(llValue);
      break;
    default: break;
  }
}

void Tthreshold::OnKeyChanged(LONG nKey) {
  switch (nKey) {
    case kUserThreshold:
      m_nThreshold = m_nUserThreshold;
      Touch(kThreshold);
      break;
    // The request waits for AfterClose, since the histogram is complete only when the pass ends.
    case kCmdAutoThreshold: m_bAutoRequest = 1; break;
    case kThresholdParam: {
      const LONG nMode = static_cast<LONG>(Get(kThresholdParam));
      m_nMode = nMode ? nMode : 1;
      break;
    }
    case kInvert:
      m_bInverted = Get(kInvert) != 0;
      // The stored threshold stays the same, but its value as seen through the key flips, so
      // listeners must be told.
      Touch(kThreshold);
      break;
    case kDataType: {
      const LONGLONG nType = Get(kDataType);
      m_nOutputFormat = nType == 0 ? kFormatBilevel : (nType == 1 ? kFormatBilevel2 : kFormatGrey8);
      break;
    }
    default: break;
  }
}

void Tthreshold::SetThreshold(LONG v) { m_nThreshold = Clamp16(v); }

StageStatus Tthreshold::OnOpen() {
  m_bActive = IsBilevelOutput();
  m_bPassThrough = !m_bActive;
  return kStatusOk;
}

StageStatus Tthreshold::Configure() {
  if (!m_bPassThrough) m_descOutput.SetFormat(m_nOutputFormat);
  m_nLineCount = 0;
  m_nPixelCount = 0;
  std::fill(m_histogram.begin(), m_histogram.end(), 0);
  return kStatusOk;
}

StageStatus Tthreshold::Read(LONG& nLines, LineBuffer* pBuffer) {
  if (m_bPassThrough) return Transform::Read(nLines, pBuffer);
  if (nLines < 0 || !pBuffer || !pBuffer->pData) return kStatusBadArgument;
  if (!m_pUpstream) return kStatusNoSource;
  // The limit comes from the packed output lines, because the grey lines go to m_work and not to
  // the caller's buffer.
  LONG nCount = std::min(nLines, pBuffer->LinesThatFit(m_descOutput.bytesPerLine));
  if ((nCount > m_work.nCapacity || m_work.nLineSize != m_descInput.bytesPerLine) && !m_work.Reserve(nCount))
    return kStatusFailure;
  const StageStatus st = m_pUpstream->Read(nCount, &m_work);
  if (st) return st;
  const ImageDescriptor& in = m_descInput;
  if (in.layout == kLayoutWorking && in.format == kFormatGrey16) {
    for (LONG y = 0; y < nCount; ++y)
      ThresholdLine(reinterpret_cast<const WORD*>(m_work.pData + static_cast<size_t>(y) * in.bytesPerLine), in.width,
                    m_nThreshold, pBuffer->pData + static_cast<size_t>(y) * m_descOutput.bytesPerLine);
    if (m_bAutoRequest || m_bHistogramEnable) CollectHistogram(m_work.pData, nCount);
  }
  // The count may grow only after CollectHistogram, which takes it as the number of the block's
  // first line.
  m_nLineCount += nCount;
  nLines = nCount;
  return kStatusOk;
}

void Tthreshold::CollectHistogram(const BYTE* pLines, LONG nLines) {
  const ImageDescriptor& in = m_descInput;
  for (LONG y = 0; y < nLines; ++y) {
    const LONG n = m_nLineCount + y;
    if (m_bAreaSet && (n < m_aArea[0] || n > m_aArea[2])) continue;
    const WORD* p = reinterpret_cast<const WORD*>(pLines + static_cast<size_t>(y) * in.bytesPerLine);
    const LONG nFirst = m_bAreaSet ? std::max<LONG>(m_aArea[1], 0) : 0;
    const LONG nLast = m_bAreaSet ? std::min<LONG>(m_aArea[3], in.width - 1) : in.width - 1;
    for (LONG x = nFirst; x <= nLast; ++x) ++m_histogram[p[x]];
    if (nLast >= nFirst) m_nPixelCount += nLast - nFirst + 1;
  }
}

void Tthreshold::ComputeAutoThreshold() {
  const LONG N = m_nPixelCount;
  // With 100 pixels or fewer the histogram is too thin to judge, and the user threshold is taken.
  if (N <= 100) {
    m_nThreshold = m_nUserThreshold;
    return;
  }
  auto fromDark = [&](LONG c) -> LONG {
    LONGLONG nSum = 0;
    for (LONG i = 0; i < 65536; ++i)
      if ((nSum += m_histogram[i]) >= c) return i;
    return 65535L;
  };
  // c is the number of pixels to pass from either end, 200 of 10000 at 2 %. If the dark point
  // found so lies above the user threshold, 0.5 % (50 pixels) is used for both ends.
  LONG c = static_cast<LONG>(N * 0.02 + 0.5);
  LONG d = fromDark(c);
  if (d > m_nUserThreshold) {
    c = static_cast<LONG>(N * 0.005 + 0.5);
    d = fromDark(c);
  }
  LONGLONG nSum = 0;
  LONG nBright = 0;
  for (LONG i = 65535; i >= 0; --i)
    if ((nSum += m_histogram[i]) >= c) {
      nBright = i;
      break;
    }
  const LONG e = nBright - 1;
  // The weights put the result just below the middle: d = 2000 and e = 60000 give 3042049 / 100 =
  // 30420. An all-black histogram gives e = -1 and a threshold of 0.
  m_nThreshold = Clamp16((49LL * e + 51LL * d + 49) / 100);
}

StageStatus Tthreshold::AfterClose() {
  m_work.Release();
  if (m_bAutoRequest) {
    ComputeAutoThreshold();
    m_bAutoRequest = 0;
    Touch(kThreshold);
  }
  // The folded histogram is published only for a pass that delivered every line, whereas an
  // automatic threshold is also computed from a shorter one.
  if (m_nLineCount == m_descInput.lines && m_bHistogramEnable) {
    std::fill(m_folded.begin(), m_folded.end(), 0);
    // Sixteen neighbouring values share a bin: 65535 falls into bin 4095, or into bin 0 with
    // inversion on.
    for (LONG v = 0; v < 65536; ++v) m_folded[(m_bInverted ? 65535 - v : v) / 16] += m_histogram[v];
    m_nPublishedCount = m_nPixelCount;
    Touch(kThresholdValue20345);
    Touch(kHistogramReady);
  }
  return kStatusOk;
}

StageStatus Tthreshold::MapSample(SampleRecord* pRecord) {
  const StageStatus stUpstream = TransformSW::MapSample(pRecord);
  // A zero status from upstream ends the mapping here and leaves the record as it is.
  if (!stUpstream || !pRecord || !IsBilevelOutput()) return stUpstream;
  for (WORD& s : pRecord->secondTriple) s = s >= m_nThreshold ? 65535 : 0;
  return stUpstream;
}

StageStatus Tthreshold::OfferToScanner(TscanControl* pControl) {
  if (IsBilevelOutput())
    if (auto* pHalf = dynamic_cast<ThalfControl*>(pControl)) pHalf->m_bThresholdMode = 1;
  return kStatusStop;
}
