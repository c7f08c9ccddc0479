/*
 * Bins 16-bit samples into three working arrays while the lines pass, and copies them to three
 * published arrays once the pass has counted as many lines as Configure noted. OnOpen resets the
 * counters, Configure clears the working arrays, ProcessLines feeds Count and AfterClose
 * publishes. All six arrays share one heap block, and readers of the keys receive addresses inside
 * it, not copies.
 */
#include "pipeline/stages/histo_tran.h"

#include <algorithm>
#include <cstring>

#include "pipeline/engine/keys.h"
#include "win/memory.h"

ThistoTran::ThistoTran(RootSlot* pRoot) : TransformSW(pRoot) {
  Allocate();
  RegisterKeys();
}

ThistoTran::~ThistoTran() {
  // The keys are withdrawn before the block is freed, because GetValue hands out addresses inside
  // it.
  UnregisterKeys();
  Free();
}

void ThistoTran::RegisterKeys() {
  Provide(kHistoParam4);
  Provide(kHistoParam5);
  Provide(kHistoParam6);
  Provide(kHistoParam3);
  Provide(kHistoParam2);
  Provide(kHistoParam1);
  ListenSync(kExposureFlag20039);
  ListenSync(kExposureCurve);
  ListenSync(kInvert);
}

void ThistoTran::UnregisterKeys() {
  // The loop relies on the six key numbers being consecutive.
  for (LONG nKey = kHistoParam1; nKey <= kHistoParam6; ++nKey) Unprovide(nKey);
  Unlisten(kExposureFlag20039);
  Unlisten(kExposureCurve);
  Unlisten(kInvert);
}

bool ThistoTran::Allocate() {
  Free();
  m_pArrays = static_cast<LONG*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 6 * kBins * sizeof(LONG)));
  m_bAllocated = m_pArrays != nullptr;
  return m_bAllocated;
}

void ThistoTran::Free() {
  if (m_pArrays) HeapFree(GetProcessHeap(), 0, m_pArrays);
  m_pArrays = nullptr;
  m_bAllocated = 0;
}

static LONGLONG AddressValue(const void* p) { return static_cast<LONGLONG>(reinterpret_cast<LONG_PTR>(p)); }

LONGLONG ThistoTran::GetValue(LONG nKey, LONGLONG*) {
  switch (nKey) {
    case kHistoParam1:
      // Selector 0 asks for the pixel count; 1 to 3 pick a published array, so selector 2 gives
      // Array(4). Other values give 0.
      if (m_nSelector == 0) return m_nPublishedPixels;
      return m_nSelector >= 1 && m_nSelector <= 3 ? AddressValue(Array(2 + m_nSelector)) : 0;
    case kHistoParam3: return m_nPublishedPixels;
    case kHistoParam4: return AddressValue(Array(3));
    case kHistoParam5: return AddressValue(Array(4));
    case kHistoParam6: return AddressValue(Array(5));
    default: return 0;
  }
}

void ThistoTran::PutValue(LONG nKey, LONGLONG llValue) {
  if (nKey == kHistoParam2) m_nSelector = static_cast<LONG>(llValue);
}

void ThistoTran::OnKeyChanged(LONG nKey) {
  if (nKey == kExposureCurve) {
    const LONGLONG llRecord = Get(kExposureCurve);
    m_bRectValid = llRecord != 0;
    // The four numbers are copied, so counting does not depend on the record staying alive. A zero
    // address drops the rectangle and the full width and height count again.
    if (m_bRectValid) std::memcpy(m_aRect, reinterpret_cast<const void*>(static_cast<LONG_PTR>(llRecord)), sizeof(m_aRect));
  } else if (nKey == kExposureFlag20039) {
    m_bCollecting = Get(kExposureFlag20039) != 0;
  } else if (nKey == kInvert) {
    m_bInverted = Get(kInvert) != 0;
  }
}

StageStatus ThistoTran::OnOpen() {
  m_bActive = 1;
  m_nLinesCounted = 0;
  m_nPixelsCounted = 0;
  return HasArrays() ? kStatusOk : kStatusFailure;
}

StageStatus ThistoTran::Configure() {
  m_nImageLines = m_descInput.lines;
  // Only the three working arrays are cleared; the published ones keep the last complete result
  // during the new pass.
  if (m_bCollecting && HasArrays()) std::memset(m_pArrays, 0, 3 * kBins * sizeof(LONG));
  return kStatusOk;
}

StageStatus ThistoTran::ProcessLines(LONG& nLines, LineBuffer* pBuffer) {
  const StageStatus st = TransformSW::ProcessLines(nLines, pBuffer);
  if (st) return st;
  // Lines beyond the image height are cut off: with 100 lines in the image and 96 counted, a
  // request for 8 becomes 4.
  nLines = std::clamp<LONG>(m_descInput.lines - m_nLinesCounted, 0, nLines);
  if (m_bCollecting && HasArrays() && pBuffer->pData) Count(nLines, *pBuffer);
  else m_nLinesCounted += nLines;
  return kStatusOk;
}

void ThistoTran::Count(LONG nLines, const LineBuffer& buffer) {
  const ImageDescriptor& desc = m_descInput;
  if (!desc.Is16Bit()) {
    m_nLinesCounted += nLines;
    return;
  }
  nLines = std::min(nLines, buffer.LinesThatFit(desc.bytesPerLine));
  LONG nFirstColumn = 0;
  LONG nEndColumn = desc.width;
  if (m_bRectValid) {
    nFirstColumn = std::max<LONG>(m_aRect[1], 0);
    // The rectangle's last column is inclusive and the loop's end is not: columns 10 to 19 run
    // from 10 up to 20.
    nEndColumn = std::min<LONG>(m_aRect[3] + 1, desc.width);
  }
  LONG* pRed = Working(0);
  LONG* pGreen = Working(1);
  LONG* pBlue = Working(2);
  // The line counter advances in the loop header, so lines skipped outside the rectangle still
  // count towards a complete pass.
  for (LONG y = 0; y < nLines; ++y, ++m_nLinesCounted) {
    if (m_bRectValid && (m_nLinesCounted < m_aRect[0] || m_nLinesCounted > m_aRect[2])) continue;
    if (nFirstColumn >= nEndColumn) continue;
    const WORD* pLine = reinterpret_cast<const WORD*>(buffer.pData + static_cast<size_t>(y) * desc.bytesPerLine);
    if (desc.channels == 3) {
      for (const WORD* p = pLine + 3 * nFirstColumn; p < pLine + 3 * nEndColumn; p += 3) {
        // Dropping four bits maps 65,536 levels to 4,096 bins: 32768 goes to bin 2048 and 65535 to
        // bin 4095.
        ++pRed[p[0] >> 4];
        ++pGreen[p[1] >> 4];
        ++pBlue[p[2] >> 4];
      }
    } else {
      for (const WORD* p = pLine + nFirstColumn; p < pLine + nEndColumn; ++p) {
        // A grey sample is counted in all three arrays, so readers find the same three channels as
        // for colour.
        const int nBin = *p >> 4;
        ++pRed[nBin];
        ++pGreen[nBin];
        ++pBlue[nBin];
      }
    }
    m_nPixelsCounted += nEndColumn - nFirstColumn;
  }
}

StageStatus ThistoTran::AfterClose() {
  if (!m_bCollecting || !HasArrays() || m_nLinesCounted != m_nImageLines) return kStatusOk;
  for (int k = 0; k < 3; ++k) {
    const LONG* pFrom = Working(k);
    LONG* pTo = Published(k);
    // Inversion mirrors the bins, so the count of bin 0 lands in bin 4095.
    if (m_bInverted) std::reverse_copy(pFrom, pFrom + kBins, pTo);
    else std::copy(pFrom, pFrom + kBins, pTo);
  }
  m_nPublishedPixels = m_nPixelsCounted;
  // Touched last, when the arrays and the pixel count already belong to the same pass.
  Touch(kHistoParam1);
  return kStatusOk;
}
