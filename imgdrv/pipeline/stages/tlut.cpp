/*
 * Replaces 16-bit samples by their entries in lookup maps: one common map, one map per channel, or
 * the channel maps followed by the common one. ProcessLines rewrites whole blocks in place, while
 * MapSample and MapTableDown send single values through Forward and MapTableUp takes them back
 * through Inverse. Forward and Inverse index the maps unchecked, so their callers ask MapsReady
 * first. The stage owns the maps it is given and deletes them when they are replaced or when it is
 * destroyed.
 */
#include "pipeline/stages/tlut.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "pipeline/stages/scan_control.h"

namespace {

bool Usable(const Ttonemap* pMap) { return pMap && pMap->CoversSamples(); }

// The hot loops take four samples per 64-bit load and store: the lookups are
// then the only per-sample memory accesses. The word's samples are in memory
// order on a little-endian processor; elsewhere one lookup a sample does it.
constexpr bool kWordLoads = std::endian::native == std::endian::little;

// The four samples of w looked up in the maps of their positions.
inline std::uint64_t Lookup4(std::uint64_t w, const WORD* p0, const WORD* p1, const WORD* p2, const WORD* p3) {
  // The braces widen each entry to 64 bits before its shift; a plain WORD would be promoted to
  // int, too narrow for shifts of 32 and 48.
  return std::uint64_t{p0[w & 0xFFFF]} | std::uint64_t{p1[w >> 16 & 0xFFFF]} << 16 |
         std::uint64_t{p2[w >> 32 & 0xFFFF]} << 32 | std::uint64_t{p3[w >> 48]} << 48;
}

inline std::uint64_t LoadWord(const WORD* p) {
  std::uint64_t w;
  // Copying through memcpy allows any sample address and breaks no aliasing rule, which a cast to
  // a 64-bit pointer could do.
  std::memcpy(&w, p, sizeof(w));
  return w;
}

inline void StoreWord(WORD* p, std::uint64_t w) { std::memcpy(p, &w, sizeof(w)); }

void MapAll(WORD* pSamples, size_t nSamples, const WORD* pMap) {
  size_t i = 0;
  if (kWordLoads)
    for (; i + 4 <= nSamples; i += 4) StoreWord(pSamples + i, Lookup4(LoadWord(pSamples + i), pMap, pMap, pMap, pMap));
  // Takes the last one to three samples, or all of them where word loads are off: seven samples
  // make one word and three single lookups.
  for (; i < nSamples; ++i) pSamples[i] = pMap[pSamples[i]];
}

// Each sample through the map of its channel: twelve samples (four pixels, three
// words) a step.
void MapPixels(WORD* pSamples, size_t nPixels, const WORD* pRed, const WORD* pGreen, const WORD* pBlue) {
  size_t i = 0;
  if (kWordLoads)
    for (; i + 4 <= nPixels; i += 4, pSamples += 12) {
      // Three channels against four samples a word shift the order each time: RGBR, GBRG, BRGB.
      // After twelve samples it starts again at red.
      StoreWord(pSamples, Lookup4(LoadWord(pSamples), pRed, pGreen, pBlue, pRed));
      StoreWord(pSamples + 4, Lookup4(LoadWord(pSamples + 4), pGreen, pBlue, pRed, pGreen));
      StoreWord(pSamples + 8, Lookup4(LoadWord(pSamples + 8), pBlue, pRed, pGreen, pBlue));
    }
  for (; i < nPixels; ++i, pSamples += 3) {
    pSamples[0] = pRed[pSamples[0]];
    pSamples[1] = pGreen[pSamples[1]];
    pSamples[2] = pBlue[pSamples[2]];
  }
}

}  // namespace

Tlut::Tlut(RootSlot* pRoot) : TransformSW(pRoot) { m_bActive = 1; }

Tlut::~Tlut() {
  for (Ttonemap*& pMap : m_pSampleMap) delete pMap;
  delete m_pCommonMap;
}

void Tlut::SetCommonMap(Ttonemap* pMap) {
  // Setting the map already held must not delete it. A map may sit in one slot only, since each
  // slot deletes its own.
  if (pMap != m_pCommonMap) delete m_pCommonMap;
  m_pCommonMap = pMap;
}

void Tlut::SetSampleMap(int nSample, Ttonemap* pMap) {
  // With an index outside 0 to 2 the map is not taken over and stays the caller's to delete.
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
    // Lines without three samples a pixel have no channel maps to use and fall back on the common
    // one.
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
  // Missing maps leave the lines unchanged with a good status, whereas an unknown mode is an
  // error.
  if (!MapsReady(bThree)) return kStatusOk;
  const LONG nLinesHeld = std::min(nLines, pBuffer->LinesThatFit(desc.bytesPerLine));
  // 16-bit working lines have no padding, so the block is one run of samples.
  const size_t nPixels = static_cast<size_t>(nLinesHeld) * static_cast<size_t>(desc.width);
  WORD* pSamples = reinterpret_cast<WORD*>(pBuffer->pData);
  // Without three channels the common map is used in every mode, and MapsReady has checked exactly
  // that map for this case.
  if (m_nMode == kModeCommon || !bThree) {
    MapAll(pSamples, nPixels * desc.channels, m_pCommonMap->Entries());
  } else {
    MapPixels(pSamples, nPixels, m_pSampleMap[0]->Entries(), m_pSampleMap[1]->Entries(), m_pSampleMap[2]->Entries());
    if (m_nMode == kModePerSampleThenCommon) MapAll(pSamples, 3 * nPixels, m_pCommonMap->Entries());
  }
  return kStatusOk;
}

WORD Tlut::Forward(int nSample, WORD v) const {
  if (m_nMode == kModeCommon) return (*m_pCommonMap)[v];
  // If the channel map turns 1000 into 1200 and the common map 1200 into 1500, the combined mode
  // gives 1500.
  const WORD w = (*m_pSampleMap[nSample])[v];
  return m_nMode == kModePerSampleThenCommon ? (*m_pCommonMap)[w] : w;
}

WORD Tlut::Inverse(int nSample, WORD v) {
  if (m_nMode == kModeCommon) return static_cast<WORD>(m_pCommonMap->InverseLookup(v));
  // The common map was applied last and must be undone first: 1500 goes back to 1200, then through
  // the channel map to 1000.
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
  // The table has three colour rows whatever the scan's channel count, so the maps are checked as
  // for three samples.
  if (pTable && !m_bBypass && MapsReady(true)) {
    const int n = std::min<int>(pTable->count, 256);
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < n; ++i) pTable->samples[k][i] = Forward(k, pTable->samples[k][i]);
  }
  return m_pDownstream->MapTableDown(pTable);
}

StageStatus Tlut::MapTableUp(ColourTable* pTable) {
  if (!m_pDownstream) return kStatusOk;
  // The stages further down mapped after this one, so their part is undone before this stage
  // applies its inverse.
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
  // Only the common mode folds its map into the scanner's tone maps, and channels without one are
  // skipped.
  if (m_nMode == kModeCommon && m_pCommonMap) {
    for (Ttonemap* pMap : aMaps)
      if (pMap) pMap->Compose(*m_pCommonMap);
  }
  return kStatusFailure;
}
