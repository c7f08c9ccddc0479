/*
 * Keeps the data type, derives a target format from it and turns 16-bit colour lines into 16-bit
 * grey. The target is chosen on key changes and again at open; Configure then compares it with the
 * input and sets the output format. Read looks only at the two descriptors, so the reduction
 * depends on Configure having run.
 */
#include "pipeline/stages/imtyp.h"

#include <algorithm>

#include "pipeline/engine/keys.h"
#include "pipeline/stages/scan_control.h"

Timtyp::Timtyp(RootSlot* pRoot) : TransformSW(pRoot), m_work(&m_descInput) { Timtyp::RegisterKeys(); }

Timtyp::~Timtyp() { Timtyp::UnregisterKeys(); }

void Timtyp::RegisterKeys() {
  Provide(kDataType);
  Listen(kImtypParam);
  Listen(kSourceReady);
}

void Timtyp::UnregisterKeys() {
  Unprovide(kDataType);
  Unlisten(kImtypParam);
  Unlisten(kSourceReady);
}

LONGLONG Timtyp::GetValue(LONG nKey, LONGLONG*) { return nKey == kDataType ? m_nDataType : 0; }

void Timtyp::PutValue(LONG nKey, LONGLONG llValue) {
  // Only the type is stored here; the target format follows at the next ChooseFormat, at the
  // latest on open.
  if (nKey == kDataType) m_nDataType = static_cast<LONG>(llValue);
}

void Timtyp::OnKeyChanged(LONG nKey) {
  if (nKey == kImtypParam) m_bHighDepth = Get(kImtypParam) != 0;
  // A source that became ready knows its depth.
  if (nKey == kImtypParam || nKey == kSourceReady) ChooseFormat();
}

void Timtyp::ChooseFormat() {
  // Types outside 0 to 4 leave the target as it was.
  if (m_nDataType < 0 || m_nDataType > 4) return;
  const LONGLONG nDepth = Get(kSourceDepth8);
  auto extra = [&](LONG x, LONG y) -> LONG {
    if (!m_bHighDepth) return 0;
    // The offsets are added to the 8-bit format code. For grey (12), a source depth below 12 gives
    // 16, a depth of 12 to 15 gives 17, and 16 or more gives 19; colour (0) gives 4, 7 and 9.
    return nDepth < 12 ? 4 : (nDepth < 16 ? x : y);
  };
  LONG nFormat;
  if (m_nDataType <= 1) nFormat = kFormatGrey8;
  else if (m_nDataType == 2) nFormat = kFormatGrey8 + extra(5, 7);
  else nFormat = extra(7, 9);
  // A bilevel target set through SetTargetFormat survives, whatever the data type says.
  if (m_nTargetFormat != kFormatBilevel && m_nTargetFormat != kFormatBilevel2) m_nTargetFormat = nFormat;
}

StageStatus Timtyp::OnOpen() {
  m_bActive = 0;
  ChooseFormat();
  return kStatusOk;
}

StageStatus Timtyp::Configure() {
  const bool bGreyTarget = m_nTargetFormat == kFormatGrey8 || m_nTargetFormat == kFormatGrey10 ||
                           m_nTargetFormat == kFormatGrey12Msb || m_nTargetFormat == kFormatGrey16;
  if (m_descInput.format == kFormatRgb16 && bGreyTarget) {
    // The output is 16-bit grey for each of the grey targets, even the 8-bit one.
    m_descOutput.SetFormat(kFormatGrey16);
    m_bActive = 1;
  }
  return kStatusOk;
}

StageStatus Timtyp::Read(LONG& nLines, LineBuffer* pBuffer) {
  if (!ReducesToGrey()) return Transform::Read(nLines, pBuffer);
  if (nLines < 0 || !pBuffer || !pBuffer->pData) return kStatusBadArgument;
  if (!m_pUpstream) return kStatusNoSource;
  // The caller's buffer is measured in grey lines of 2 bytes a pixel, while the work buffer needs
  // colour lines of 6 bytes a pixel.
  LONG nCount = std::min(nLines, pBuffer->LinesThatFit(m_descOutput.bytesPerLine));
  if ((nCount > m_work.nCapacity || m_work.nLineSize != m_descInput.bytesPerLine) && !m_work.Reserve(nCount))
    return kStatusFailure;
  // The count goes in by reference, so the loop and the caller's result use the number the source
  // reports back.
  const StageStatus st = m_pUpstream->Read(nCount, &m_work);
  if (st) return st;
  const LONG nWidth = m_descInput.width;
  for (LONG y = 0; y < nCount; ++y) {
    const WORD* pIn = reinterpret_cast<const WORD*>(m_work.pData + static_cast<size_t>(y) * m_descInput.bytesPerLine);
    WORD* pOut = reinterpret_cast<WORD*>(pBuffer->pData + static_cast<size_t>(y) * m_descOutput.bytesPerLine);
    // Samples lie as red, green, blue, so output pixel 2 takes input sample 7.
    for (LONG x = 0; x < nWidth; ++x) pOut[x] = pIn[3 * x + 1];
  }
  nLines = nCount;
  return kStatusOk;
}

StageStatus Timtyp::OfferToScanner(TscanControl* pControl) {
  const bool bEncodedColour =
      pControl && (pControl->Format() == kFormatRgb8Encoded || pControl->Format() == kFormatBgr8Encoded);
  // Unlike in Configure, a 16-bit grey target does not count here, so the scan then stays encoded
  // colour.
  const bool bGreyTarget =
      m_nTargetFormat == kFormatGrey8 || m_nTargetFormat == kFormatGrey10 || m_nTargetFormat == kFormatGrey12Msb;
  if (bEncodedColour && bGreyTarget) pControl->SetFormat(kFormatGrey8Encoded);
  return kStatusFailure;
}

StageStatus Timtyp::AfterClose() {
  m_work.Release();
  return kStatusOk;
}
