/*
 * Builds tone maps from profile coefficients and runs 16-bit samples through them. Bind ties a key
 * to a coefficient, OnKeyChanged stores new values and raises m_bDirty, and the next OnOpen or
 * Configure makes the maps and calls Rebuild, after which Tlut's ProcessLines does the lookup.
 * MakeMaps has to succeed before Rebuild, which uses the maps without testing them. The slide
 * stage can also desaturate the dark pixels after the lookup.
 */
#include "pipeline/stages/linearize.h"

#include <algorithm>
#include <memory>
#include <new>

#include "pipeline/engine/keys.h"

void DesaturateDark(WORD* p, size_t nPixels, LONG nDarkLevel) {
  const LONG a4 = 4 * nDarkLevel;
  // A level of 0, which the slide stage derives from key values above 65535, leaves the pixels
  // alone and keeps the division below from dividing by zero.
  if (a4 <= 0) return;
  for (size_t i = 0; i < nPixels; ++i, p += 3) {
    const LONG s = p[0] + p[2] + 2 * p[1];
    if (s >= a4) continue;
    // f is the pull toward grey in sixteenths, 16 for black and falling to 0 near the limit. With
    // level 436 the limit is 1744; the pixel (100, 200, 300) has s = 800, f = 8 and grey m = 200,
    // and becomes (150, 200, 250).
    const LONG f = ((a4 - s) * 16) / a4;
    const LONG m = s / 4;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<WORD>(std::clamp<LONG>((16 * p[c] + (m - p[c]) * f) >> 4, 0, 65535));
  }
}

void ApplyKnee(Ttonemap* pMap, LONG nKneeWhite, LONG nKneeRange) {
  const LONG nTop = pMap->Count() - 1;
  // White 10 and range 4 give lo = 2048 and hi = 3072. Both are held inside the table, and hi
  // never falls below lo.
  const LONG lo = std::clamp<LONG>(nKneeWhite * 256 - nKneeRange * 128, 0, nTop);
  const LONG hi = std::clamp<LONG>(nKneeWhite * 256 + nKneeRange * 128, lo, nTop);
  WORD* e = pMap->Entries();
  // Read before the loop writes, because lo and hi can coincide and the loop would then replace
  // this entry.
  const LONG nEnd = (*pMap)[hi];
  for (LONG i = 0; i <= lo; ++i) e[i] = static_cast<WORD>(i);
  pMap->SetSegment(lo, lo, hi, nEnd, true);
}

TlinearizeStage::TlinearizeStage(RootSlot* pRoot) : Tlut(pRoot) { SetMode(kModePerSample); }

TlinearizeStage::~TlinearizeStage() {
  for (const KeyField& f : m_fields) Unlisten(f.nKey);
}

void TlinearizeStage::Bind(LONG nKey, double* pValue, bool bInteger) {
  // The field is listed before listening starts, so a notification arriving during ListenSync
  // already finds it.
  m_fields.push_back({nKey, pValue, bInteger});
  ListenSync(nKey);
}

void TlinearizeStage::OnKeyChanged(LONG nKey) {
  for (const KeyField& f : m_fields) {
    if (f.nKey != nKey) continue;
    const double v = f.bInteger ? static_cast<double>(Get(nKey)) : GetDouble(nKey);
    // An equal value normally leaves the maps valid and spares a rebuild of 65536 entries a
    // channel. The loop runs on after a match, so a key bound to several fields updates them all.
    if (m_bAlwaysDirty || v != *f.pValue) m_bDirty = 1;
    *f.pValue = v;
  }
}

bool TlinearizeStage::MakeMaps(int nMaps) {
  for (int k = 0; k < 3; ++k)
    if (!SampleMap(k)) {
      SetSampleMap(k, new (std::nothrow) Ttonemap(65536));
      // A new map holds no curve of these coefficients yet, so it needs a rebuild even if no key
      // changed.
      m_bDirty = 1;
    }
  if (nMaps == 4 && !CommonMap()) {
    SetCommonMap(new (std::nothrow) Ttonemap(65536));
    m_bDirty = 1;
  }
  // Both the object and its table are tested, since either allocation can fail on its own.
  for (int k = 0; k < 3; ++k)
    if (!SampleMap(k) || !SampleMap(k)->Entries()) return false;
  return nMaps < 4 || (CommonMap() && CommonMap()->Entries());
}

TlinearizePrint::TlinearizePrint(RootSlot* pRoot) : TlinearizeStage(pRoot) {
  for (int c = 0; c < 3; ++c) {
    // Here the Coef keys carry the gamma; in the negative and slide stages they carry the offset.
    Bind(kPrintLinCoef1 + c, &m_aGamma[c]);
    Bind(kPrintLinGain1 + c, &m_aScale[c]);
    Bind(kPrintLinBlack1 + c, &m_aOffset[c]);
  }
  // Index 3 belongs to the common map, which Rebuild treats like a fourth channel.
  Bind(kPrintLinCoefB1, &m_aOffset[3]);
  Bind(kPrintLinCoefB2, &m_aScale[3]);
  Bind(kPrintLinCoefB3, &m_aGamma[3]);
  Bind(kPrintLinParam20291, &m_dKneeWhite, true);
  Bind(kPrintLinParam20292, &m_dKneeRange, true);
}

void TlinearizePrint::Rebuild() {
  for (int c = 0; c < 4; ++c) {
    Ttonemap* pMap = c < 3 ? SampleMap(c) : CommonMap();
    pMap->SetIdentity();
    // The black point is given in 8-bit units.
    const double dBlack = static_cast<WORD>(static_cast<LONG>(m_aOffset[c] * 65535 / 255));
    // A black of 10 has become 2570, and 2570 .. 65535 is now stretched over the full range. Gamma
    // follows on the stretched values, then the scale, and the knee comes last so that it joins
    // the finished curve.
    pMap->Remap(dBlack, 65535, 0, 65535);
    pMap->ComposeGamma(m_aGamma[c]);
    pMap->Scale(m_aScale[c]);
    ApplyKnee(pMap, static_cast<LONG>(m_dKneeWhite), static_cast<LONG>(m_dKneeRange));
  }
  m_bDirty = 0;
}

StageStatus TlinearizePrint::OnOpen() {
  if (!MakeMaps(4)) return kStatusFailure;
  if (m_bDirty) Rebuild();
  const bool bNeutral = m_aGamma[0] == 1 && m_aGamma[1] == 1 && m_aGamma[2] == 1 && m_aOffset[0] == 0 &&
                        m_aOffset[1] == 0 && m_aOffset[2] == 0;
  m_bActive = !bNeutral;
  m_bBypass = bNeutral;
  return kStatusOk;
}

StageStatus TlinearizePrint::Configure() {
  if (!m_descInput.Is16Bit() && m_descInput.channels != 3) m_bBypass = 1;
  return kStatusOk;
}

TnegScanLinearize::TnegScanLinearize(RootSlot* pRoot) : TlinearizeStage(pRoot) {
  m_bAlwaysDirty = 1;
  for (int c = 0; c < 3; ++c) {
    Bind(kNegLinCoef1 + c, &m_aOffset[c]);
    Bind(kNegLinGain1 + c, &m_aScale[c]);
    Bind(kNegLinGamma1 + c, &m_aGamma[c]);
  }
}

void TnegScanLinearize::Rebuild() {
  if (m_bDisabled) return;
  std::unique_ptr<Ttonemap> pGamma(new (std::nothrow) Ttonemap(65536, Ttonemap::kTypeExactStart));
  // Leaves m_bDirty set, so the next open tries again.
  if (!pGamma || !pGamma->Entries()) return;
  for (int c = 0; c < 3; ++c) {
    Ttonemap* pMap = SampleMap(c);
    pMap->SetIdentity();
    // The offset is already in 16-bit units here, unlike the print black point. The scale comes
    // before the gamma, also unlike the print curve.
    pMap->Remap(static_cast<WORD>(static_cast<LONG>(m_aOffset[c])), 65535, 0, 65535);
    pMap->Scale(m_aScale[c]);
    // A gamma that SetGamma refuses leaves the identity, not the last channel's curve.
    pGamma->SetIdentity();
    pGamma->SetGamma(m_aGamma[c]);
    pMap->Compose(*pGamma);
  }
  m_bDirty = 0;
}

StageStatus TnegScanLinearize::OnOpen() {
  m_bActive = 1;
  m_bBypass = 0;
  if (!MakeMaps(3)) return kStatusFailure;
  if (m_bDirty) Rebuild();
  return kStatusOk;
}

StageStatus TnegScanLinearize::ProcessLines(LONG& nLines, LineBuffer* pBuffer) {
  // Goes past Tlut to its base, so the lines arrive without the lookup.
  if (m_bDisabled || !m_bActive) return TransformSW::ProcessLines(nLines, pBuffer);
  return Tlut::ProcessLines(nLines, pBuffer);
}

TtransparencyLinearize::TtransparencyLinearize(RootSlot* pRoot) : TlinearizeStage(pRoot) {
  for (int c = 0; c < 3; ++c) {
    Bind(kSlideLinCoef1 + c, &m_aOffset[c]);
    Bind(kSlideLinGain1 + c, &m_aScale[c]);
    Bind(kSlideLinGamma1 + c, &m_aGamma[c]);
  }
  Bind(kSlideLinParam20287, &m_dCommonOffset);
  Bind(kSlideLinParam20295, &m_dKneeWhite, true);
  Bind(kSlideLinParam20296, &m_dKneeRange, true);
}

void TtransparencyLinearize::Rebuild() {
  std::unique_ptr<Ttonemap> pGamma(new (std::nothrow) Ttonemap(65536, Ttonemap::kTypePlain));
  if (!pGamma || !pGamma->Entries()) return;
  for (int c = 0; c < 3; ++c) {
    Ttonemap* pMap = SampleMap(c);
    // Adding 0.5 rounds to the nearest level, and the limit of 65534 keeps black below the white
    // of 65535 so the range is never empty.
    const LONG nBlack = std::clamp<LONG>(static_cast<LONG>(m_aOffset[c] + m_dCommonOffset + 0.5), 0, 65534);
    pMap->SetLevels(nBlack, 65535);
    pGamma->SetIdentity();  // as above: a refused gamma keeps the identity
    pGamma->SetGamma(m_aGamma[c]);
    pMap->Compose(*pGamma);
    pMap->Scale(m_aScale[c]);
    ApplyKnee(pMap, static_cast<LONG>(m_dKneeWhite), static_cast<LONG>(m_dKneeRange));
  }
  m_bDirty = 0;
}

StageStatus TtransparencyLinearize::Configure() {
  if (!MakeMaps(3)) return kStatusFailure;
  if (m_bDirty) Rebuild();
  const LONGLONG v = Get(kSlideLinParam20288);
  m_bDesaturateDarks = v != 0;
  // A key value of 150 gives level 436; values up to 10 use the fixed 436, which also avoids a
  // division by zero.
  m_nDarkLevel = v > 10 ? static_cast<LONG>(65535 / v) : 436;
  m_bActive = m_descInput.format == kFormatRgb16;
  m_bBypass = !m_bActive;
  return kStatusOk;
}

StageStatus TtransparencyLinearize::ProcessLines(LONG& nLines, LineBuffer* pBuffer) {
  const StageStatus st = Tlut::ProcessLines(nLines, pBuffer);
  if (st || m_bDisabled || !m_bDesaturateDarks || !m_bActive || !pBuffer || !pBuffer->pData) return st;
  // Limited to the lines the memory holds; they are treated as one unbroken run of three-sample
  // pixels.
  const LONG nHeld = std::min(nLines, pBuffer->LinesThatFit(m_descInput.bytesPerLine));
  DesaturateDark(reinterpret_cast<WORD*>(pBuffer->pData), static_cast<size_t>(nHeld) * m_descInput.width, m_nDarkLevel);
  return kStatusOk;
}
