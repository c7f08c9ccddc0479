/*
 * Sharpens or softens the middle row of the window by adding a table value chosen by each sample's
 * four-neighbour Laplacian. Key changes merely store strengths; Configure decides on pass-through
 * and turns the strengths into one table per channel. FilterLine then reads those tables for each
 * line, and AfterClose frees them. A strength changed after Configure therefore takes effect at
 * the next Configure.
 */
#include "pipeline/stages/soften_center.h"

#include <algorithm>
#include <cstring>

#include "pipeline/engine/keys.h"
#include "pipeline/stages/response_table.h"

TsoftenCenter::TsoftenCenter(RootSlot* pRoot) : Tbuf5(pRoot) {
  for (LONG nKey = kSoftenParam1; nKey <= kSoftenParam5; ++nKey) ListenSync(nKey);
}

TsoftenCenter::~TsoftenCenter() {
  for (LONG nKey = kSoftenParam1; nKey <= kSoftenParam5; ++nKey) Unlisten(nKey);
}

void TsoftenCenter::OnKeyChanged(LONG nKey) {
  if (nKey < kSoftenParam1 || nKey > kSoftenParam5) return;
  const LONG nValue = static_cast<LONG>(Get(nKey));
  if (nKey <= kSoftenParam3) m_nStrength[nKey - kSoftenParam1] = nValue;
  else if (nKey == kSoftenParam4) m_nParam4 = nValue;
  else m_nParam5 = nValue;
}

void TsoftenCenter::FreeTables() {
  for (std::vector<LONG>& table : m_table) std::vector<LONG>().swap(table);
}

StageStatus TsoftenCenter::Configure() {
  const ImageDescriptor& d = m_descInput;
  m_bPassThrough = d.width < 5 || d.lines < 5 || d.layout != kLayoutWorking || d.bitsPerPixel == 1 ||
                   Get(kDataType) == 0 || Get(kTransparencyScan) != 0 ||
                   (m_nStrength[0] == 0 && m_nStrength[1] == 0 && m_nStrength[2] == 0);
  if (!m_bPassThrough) {
    m_nLeftMargin = std::max<LONG>(m_nLeftMargin, 1);
    m_nRightMargin = std::max<LONG>(m_nRightMargin, 1);
    for (int c = 0; c < 3; ++c) {
      bool bOk = false;
      BuildResponseTable(m_nStrength[c], d.scaleSet != 0, d.scale, &m_table[c], &bOk);
      // One failed build drops all three tables, so no mixed set from old and new strengths
      // remains.
      if (!bOk) {
        FreeTables();
        return kStatusFailure;
      }
    }
  }
  return Tbuf5::Configure();
}

StageStatus TsoftenCenter::AfterClose() {
  FreeTables();
  return Tbuf5::AfterClose();
}

namespace {

// One channel of a line: samples `step` apart from pRow2[first] to pRow2[end).
void SoftenChannel(WORD* pOut, const WORD* r1, const WORD* r2, const WORD* r3, size_t nFirst, size_t nEnd, size_t nStep,
                   const LONG* pTable) {
  for (size_t x = nFirst; x < nEnd; x += nStep) {
    const LONG v = r2[x];
    // Four times a sample less its neighbours can reach 262140 either way, so the index is clamped
    // to 65535 on both sides of the table's centre. With v = 1000 and neighbours summing to 3600
    // the index is 400, and pTable[400] is added to v.
    LONG nLaplace = 4 * v - (static_cast<LONG>(r2[x - nStep]) + r2[x + nStep] + r1[x] + r3[x]);
    nLaplace = std::clamp<LONG>(nLaplace, -65535, 65535);
    pOut[x] = static_cast<WORD>(std::clamp<LONG>(v + pTable[nLaplace], 0, 65535));
  }
}

}  // namespace

int TsoftenCenter::FilterLine(WORD* pOut, WORD*, WORD* pRow1, WORD* pRow2, WORD* pRow3, WORD*) {
  const ImageDescriptor& d = m_descInput;
  if (d.layout != kLayoutWorking || IsBilevelFormat(d.format) || m_table[0].empty()) return 1;
  const size_t nChannels = d.channels;
  const size_t nWidth = static_cast<size_t>(std::max<LONG>(d.width, 0));
  std::memcpy(pOut, pRow2, nWidth * nChannels * sizeof(WORD));  // the margins stay
  // A margin is at least one pixel: every filtered pixel has both neighbours.
  const size_t nLeft = static_cast<size_t>(std::max<LONG>(m_nLeftMargin, 1));
  const size_t nRight = static_cast<size_t>(std::max<LONG>(m_nRightMargin, 1));
  if (nLeft + nRight >= nWidth) return 1;
  const size_t nEndPixel = nWidth - nRight;
  if (nChannels == 1) {
    // A single channel uses the second strength and its table; the other two have no effect on it.
    SoftenChannel(pOut, pRow1, pRow2, pRow3, nLeft, nEndPixel, 1, m_table[1].data() + kResponseCentre);
  } else {
    // Neighbours of the same colour lie three samples apart: with a left margin of 1, blue starts
    // at sample 5 and reads samples 2 and 8.
    for (size_t c = 0; c < 3; ++c)
      SoftenChannel(pOut, pRow1, pRow2, pRow3, nLeft * 3 + c, nEndPixel * 3 + c, 3, m_table[c].data() + kResponseCentre);
  }
  return 1;
}
