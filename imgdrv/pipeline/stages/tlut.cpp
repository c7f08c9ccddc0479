#include "pipeline/stages/tlut.h"

#include <algorithm>

#include "pipeline/stages/scan_control.h"

namespace {

bool Usable(const Ttonemap* pMap) { return pMap && pMap->CoversSamples(); }

// The hot loops: plain loops over the samples, one lookup each.
void MapAll(WORD* pSamples, size_t nSamples, const WORD* pMap) {
  for (size_t i = 0; i < nSamples; ++i) pSamples[i] = pMap[pSamples[i]];
}

void MapPixels(WORD* pSamples, size_t nPixels, const WORD* pRed, const WORD* pGreen, const WORD* pBlue) {
  for (size_t i = 0; i < nPixels; ++i, pSamples += 3) {
    pSamples[0] = pRed[pSamples[0]];
    pSamples[1] = pGreen[pSamples[1]];
    pSamples[2] = pBlue[pSamples[2]];
  }
}

void MapPixelsThenCommon(WORD* pSamples, size_t nPixels, const WORD* pRed, const WORD* pGreen, const WORD* pBlue,
                         const WORD* pCommon) {
  for (size_t i = 0; i < nPixels; ++i, pSamples += 3) {
    pSamples[0] = pCommon[pRed[pSamples[0]]];
    pSamples[1] = pCommon[pGreen[pSamples[1]]];
    pSamples[2] = pCommon[pBlue[pSamples[2]]];
  }
}

}  // namespace

Tlut::Tlut(RootSlot* pRoot) : TransformSW(pRoot) { m_bActive = 1; }

Tlut::~Tlut() {
  for (Ttonemap*& pMap : m_pSampleMap) delete pMap;
  delete m_pCommonMap;
}

void Tlut::SetCommonMap(Ttonemap* pMap) {
  if (pMap != m_pCommonMap) delete m_pCommonMap;
  m_pCommonMap = pMap;
}

void Tlut::SetSampleMap(int nSample, Ttonemap* pMap) {
  if (nSample < 0 || nSample > 2) return;
  if (pMap != m_pSampleMap[nSample]) delete m_pSampleMap[nSample];
  m_pSampleMap[nSample] = pMap;
}

StageStatus Tlut::OnOpen() {
  m_bActive = 1;
  return kStatusOk;
}

bool Tlut::MapsReady(bool bThreeSamples) const {
  const bool bSamples = Usable(m_pSampleMap[0]) && Usable(m_pSampleMap[1]) && Usable(m_pSampleMap[2]);
  switch (m_nMode) {
    case kModeCommon: return Usable(m_pCommonMap);
    case kModePerSample: return bThreeSamples ? bSamples : Usable(m_pCommonMap);
    case kModePerSampleThenCommon: return Usable(m_pCommonMap) && (!bThreeSamples || bSamples);
    default: return false;
  }
}

StageStatus Tlut::ProcessLines(LONG& nLines, LineBuffer* pBuffer) {
  if (!pBuffer || !pBuffer->pData || !m_bActive || m_bBypass || nLines <= 0) return kStatusOk;
  if (m_nMode != kModeCommon && m_nMode != kModePerSample && m_nMode != kModePerSampleThenCommon)
    return kStatusBadArgument;
  const ImageDescriptor& desc = m_descInput;
  if (!desc.Is16Bit() || desc.width <= 0) return kStatusOk;
  const bool bThree = desc.channels == 3;
  if (!MapsReady(bThree)) return kStatusOk;
  const LONG nLinesHeld = std::min(nLines, pBuffer->LinesThatFit(desc.bytesPerLine));
  // 16-bit working lines have no padding, so the block is one run of samples.
  const size_t nPixels = static_cast<size_t>(nLinesHeld) * static_cast<size_t>(desc.width);
  WORD* pSamples = reinterpret_cast<WORD*>(pBuffer->pData);
  if (m_nMode == kModeCommon || !bThree) {
    MapAll(pSamples, nPixels * desc.channels, m_pCommonMap->Entries());
  } else if (m_nMode == kModePerSample) {
    MapPixels(pSamples, nPixels, m_pSampleMap[0]->Entries(), m_pSampleMap[1]->Entries(), m_pSampleMap[2]->Entries());
  } else {
    MapPixelsThenCommon(pSamples, nPixels, m_pSampleMap[0]->Entries(), m_pSampleMap[1]->Entries(),
                        m_pSampleMap[2]->Entries(), m_pCommonMap->Entries());
  }
  return kStatusOk;
}

WORD Tlut::Forward(int nSample, WORD v) const {
  if (m_nMode == kModeCommon) return (*m_pCommonMap)[v];
  const WORD w = (*m_pSampleMap[nSample])[v];
  return m_nMode == kModePerSampleThenCommon ? (*m_pCommonMap)[w] : w;
}

WORD Tlut::Inverse(int nSample, WORD v) {
  if (m_nMode == kModeCommon) return static_cast<WORD>(m_pCommonMap->InverseLookup(v));
  if (m_nMode == kModePerSampleThenCommon) v = static_cast<WORD>(m_pCommonMap->InverseLookup(v));
  return static_cast<WORD>(m_pSampleMap[nSample]->InverseLookup(v));
}

StageStatus Tlut::MapSample(SampleRecord* pRecord) {
  const StageStatus stUpstream = TransformSW::MapSample(pRecord);
  if (m_bBypass || !stUpstream || !pRecord) return stUpstream;
  const bool bThree = m_descInput.channels == 3;
  if (m_nMode != kModeCommon && !bThree) return stUpstream;
  if (!MapsReady(bThree)) return stUpstream;
  for (int k = 0; k < 3; ++k) pRecord->secondTriple[k] = Forward(k, pRecord->secondTriple[k]);
  return stUpstream;
}

StageStatus Tlut::MapTableDown(ColourTable* pTable) {
  if (!m_pDownstream) return kStatusOk;
  if (pTable && !m_bBypass && MapsReady(true)) {
    const int n = std::min<int>(pTable->count, 256);
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < n; ++i) pTable->samples[k][i] = Forward(k, pTable->samples[k][i]);
  }
  return m_pDownstream->MapTableDown(pTable);
}

StageStatus Tlut::MapTableUp(ColourTable* pTable) {
  if (!m_pDownstream) return kStatusOk;
  const StageStatus st = m_pDownstream->MapTableUp(pTable);
  if (st) return st;
  if (pTable && !m_bBypass && MapsReady(true)) {
    const int n = std::min<int>(pTable->count, 256);
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < n; ++i) pTable->samples[k][i] = Inverse(k, pTable->samples[k][i]);
  }
  return kStatusOk;
}

StageStatus Tlut::OfferToScanner(TscanControl* pControl) {
  if (!pControl) return kStatusStop;
  Ttonemap* aMaps[3] = {pControl->ToneMap(0), pControl->ToneMap(1), pControl->ToneMap(2)};
  if (!aMaps[0] && !aMaps[1] && !aMaps[2]) return kStatusStop;
  if (m_nMode == kModeCommon && m_pCommonMap) {
    for (Ttonemap* pMap : aMaps)
      if (pMap) pMap->Compose(*m_pCommonMap);
  }
  return kStatusFailure;
}
