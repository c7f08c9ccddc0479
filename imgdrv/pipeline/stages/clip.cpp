/*
 * Repaints clipped extremes in place in a buffer's 16-bit lines, inside a rectangle. Putting a
 * flag refills a 65536-entry map that serves grey samples; colour pixels are compared with the
 * same limits directly, because one extreme sample repaints all three. A running line count, reset
 * at open, places each buffer against the rectangle, so buffers must arrive in image order.
 */
#include "pipeline/stages/clip.h"

#include <algorithm>
#include <new>

#include "pipeline/engine/keys.h"

Tclip::Tclip(RootSlot* pRoot) : Tlut(pRoot) { RegisterKeys(); }

Tclip::~Tclip() { UnregisterKeys(); }

void Tclip::RegisterKeys() {
  Provide(kClipFlag1);
  Provide(kClipFlag2);
  Listen(kClipParam);
  ListenSync(kInvert);
}

void Tclip::UnregisterKeys() {
  Unprovide(kClipFlag1);
  Unprovide(kClipFlag2);
  Unlisten(kClipParam);
  Unlisten(kInvert);
}

LONGLONG Tclip::GetValue(LONG nKey, LONGLONG*) {
  if (nKey == kClipFlag1) return m_bClipWhite;
  if (nKey == kClipFlag2) return m_bClipBlack;
  return 0;
}

void Tclip::PutValue(LONG nKey, LONGLONG llValue) {
  BYTE* pFlag = nKey == kClipFlag1 ? &m_bClipWhite : nKey == kClipFlag2 ? &m_bClipBlack : nullptr;
  // Other keys, and a put that leaves the flag as it was, end here without rebuilding the map.
  if (!pFlag || *pFlag == (llValue != 0)) return;
  *pFlag = llValue != 0;
  RebuildMap();
}

void Tclip::OnKeyChanged(LONG nKey) {
  if (nKey == kInvert) m_bInverted = Get(kInvert) != 0;
  else if (nKey == kClipParam) Get16(kClipParam, &m_area);
}

bool Tclip::RebuildMap() {
  // The map is made once and refilled on later calls. It is handed to SetCommonMap only after the
  // check, so one that fails is deleted here and never installed.
  if (!m_pCommonMap) {
    Ttonemap* pMap = new (std::nothrow) Ttonemap(65536, Ttonemap::kTypePlain);
    if (!pMap || !pMap->CoversSamples()) {
      delete pMap;
      return false;
    }
    SetCommonMap(pMap);
  }
  m_pCommonMap->SetIdentity();
  WORD* pEntries = m_pCommonMap->Entries();
  if (m_bClipWhite) std::fill(pEntries + 65280, pEntries + 65536, 0);
  if (m_bClipBlack) std::fill(pEntries, pEntries + 256, 65535);
  if (m_bClipWhite || m_bClipBlack) m_pCommonMap->SetSegment(0, pEntries[0], 0, pEntries[0], true);  // no longer identity
  return true;
}

StageStatus Tclip::OnOpen() {
  m_bActive = 1;
  SetMode(kModeCommon);
  m_nLineCount = 0;
  return RebuildMap() ? kStatusOk : kStatusFailure;
}

StageStatus Tclip::ProcessLines(LONG& nLines, LineBuffer* pBuffer) {
  if (!pBuffer || !pBuffer->pData || nLines <= 0) return kStatusOk;
  const ImageDescriptor& d = m_descInput;
  if ((!m_bClipWhite && !m_bClipBlack) || d.layout != kLayoutWorking || IsBilevelFormat(d.format) || !d.Is16Bit()) {
    // Lines that pass unpainted still count, or a flag switched on later in the image would find
    // the rectangle shifted.
    m_nLineCount += std::max<LONG>(nLines, 0);
    return kStatusOk;
  }
  // Inversion swaps the rules: with only white clipping on and an inverted image, a pixel of 100,
  // 5000, 5000 meets the black rule and becomes 65535 in all three samples.
  const bool bWhiteRule = (m_bClipWhite && !m_bInverted) || (m_bClipBlack && m_bInverted);
  const bool bBlackRule = (m_bClipBlack && !m_bInverted) || (m_bClipWhite && m_bInverted);
  const LONG nLeft = std::max<LONG>(m_area.left, 0);
  const LONG nRight = std::min<LONG>(m_area.right, d.width);
  const LONG nHeld = std::min(nLines, pBuffer->LinesThatFit(d.bytesPerLine));
  const WORD* pMap = m_pCommonMap ? m_pCommonMap->Entries() : nullptr;
  for (LONG y = 0; y < nHeld; ++y, ++m_nLineCount) {
    if (m_nLineCount < m_area.top || m_nLineCount >= m_area.bottom) continue;
    WORD* s = reinterpret_cast<WORD*>(pBuffer->pData + static_cast<size_t>(y) * d.bytesPerLine);
    for (LONG x = nLeft; x < nRight; ++x) {
      if (d.channels == 1) {
        if (pMap) s[x] = pMap[s[x]];
        continue;
      }
      WORD* p = s + 3 * static_cast<size_t>(x);
      if (bWhiteRule && (p[0] > 65279 || p[1] > 65279 || p[2] > 65279)) {
        p[0] = p[1] = p[2] = 0;
      } else if (bBlackRule && (p[0] < 256 || p[1] < 256 || p[2] < 256)) {
        p[0] = p[1] = p[2] = 65535;
      }
    }
  }
  m_nLineCount += nLines - nHeld;
  return kStatusOk;
}
