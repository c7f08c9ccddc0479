#include "pipeline/stages/sharp_map.h"

#include <algorithm>
#include <cstring>

#include "pipeline/engine/keys.h"
#include "pipeline/stages/response_table.h"

void SharpenLaplacianLine(WORD* pOut, const WORD* pUp, const WORD* pLine, const WORD* pDown, LONG nWidth, int nChannels,
                          const LONG* pTable) {
  const LONG nSamples = nWidth * nChannels;
  if (nWidth < 3) {
    std::memcpy(pOut, pLine, static_cast<size_t>(nSamples) * sizeof(WORD));
    return;
  }
  for (int k = 0; k < nChannels; ++k) {
    pOut[k] = pLine[k];
    pOut[nSamples - nChannels + k] = pLine[nSamples - nChannels + k];
  }
  const LONG* pCentre = pTable + kResponseCentre;
  for (LONG i = nChannels; i < nSamples - nChannels; ++i) {
    const LONG c = pLine[i];
    // Four 16-bit neighbours bound L to -262140 .. 262140; the limit keeps
    // it in the table.
    const LONG L = std::clamp<LONG>(4 * c - pUp[i] - pDown[i] - pLine[i - nChannels] - pLine[i + nChannels], -65535, 65535);
    pOut[i] = static_cast<WORD>(std::clamp<LONG>(c + pCentre[L], 0, 65535));
  }
}

TsharpMap::TsharpMap(RootSlot* pRoot) : Tsharp(pRoot) {}

StageStatus TsharpMap::Configure() {
  if (m_bApplyDefault) ForceDefaultLevel();
  // Level 5 has no key of its own: it takes the strength of level 4.
  double dStrength = static_cast<double>(Get(kSharpMapThreshold1 + LevelIndex()));
  const ImageDescriptor& in = m_descInput;
  if (in.scaleSet) {
    const double dLevel2 = static_cast<double>(Get(kSharpMapThreshold1 + 2));
    if (dStrength != dLevel2) dStrength = (dStrength + dLevel2) / 2;
  }
  if (Get(kSharpMapMode) && Get(kDataType) == 0) dStrength = 0;
  bool bOk = false;
  m_dFactor = BuildResponseTable(dStrength, in.scaleSet != 0, in.scale, &m_table, &bOk);
  if (!bOk) return kStatusFailure;
  m_bPassThrough = m_dFactor == 0 || Get(kSharpMapSource) == 0;
  return Tsharp::Configure();
}

StageStatus TsharpMap::AfterClose() {
  std::vector<LONG>().swap(m_table);
  return Tsharp::AfterClose();
}

int TsharpMap::FilterLine(WORD* pOut, WORD*, WORD* pRow1, WORD* pRow2, WORD* pRow3, WORD*) {
  const ImageDescriptor& in = m_descInput;
  if (in.layout != kLayoutWorking || IsBilevelFormat(in.format) || m_table.empty()) return 1;
  SharpenLaplacianLine(pOut, pRow1, pRow2, pRow3, in.width, in.channels == 3 ? 3 : 1, m_table.data());
  return 1;
}
