/*
 * Produces the complement of an image, either by inverting the samples in the line buffer or, for
 * palette data, by publishing an inverted copy of the input palette. OnOpen must come first, since
 * it sets the m_bActive flag on which Configure, ProcessLines and MapSample depend. The latter two
 * let the base class work before they alter its result.
 */
#include "pipeline/stages/negative.h"

#include <algorithm>

#include "pipeline/engine/keys.h"

Tnegative::Tnegative(RootSlot* pRoot) : TransformSW(pRoot) {
  ClearPalette(&m_palette);
  Tnegative::RegisterKeys();
}

Tnegative::~Tnegative() { Tnegative::UnregisterKeys(); }

void Tnegative::RegisterKeys() {
  Provide(kInvert);
  Provide(kInvert2);
}

void Tnegative::UnregisterKeys() {
  Unprovide(kInvert);
  Unprovide(kInvert2);
}

LONGLONG Tnegative::GetValue(LONG nKey, LONGLONG*) {
  if (nKey == kInvert) return m_bInvert;
  if (nKey == kInvert2) return m_bPolarity;
  return 0;
}

void Tnegative::PutValue(LONG nKey, LONGLONG llValue) {
  if (nKey == kInvert) {
    // When inversion is switched off, the output must stop pointing at the inverted copy. It falls
    // back to the input palette, and the touched key announces the change. A descriptor that
    // points elsewhere is left alone.
    if (m_bInvert && !llValue && m_descOutput.palette == &m_palette) {
      m_descOutput.palette = m_descInput.palette;
      Touch(kPaletteParam6);
    }
    m_bInvert = llValue != 0;
  } else if (nKey == kInvert2) {
    m_bPolarity = llValue != 0;
  }
}

StageStatus Tnegative::OnOpen() {
  // With m_bPolarity at 1 the stage acts when inversion is on, with 0 when it is off. The
  // comparison works because PutValue reduces both to 0 or 1.
  m_bActive = m_bInvert == m_bPolarity;
  return kStatusOk;
}

StageStatus Tnegative::Configure() {
  m_descOutput.polarity = m_bPolarity;
  m_nLines = 0;
  if (m_bActive && Get(kDataType) == 4 && m_descInput.palette) {
    // Work on a copy, so that the input palette keeps its colours. A level of 51 becomes 204.
    m_palette = *m_descInput.palette;
    const int nCount = std::clamp<int>(m_palette.count, 0, 256);
    for (int i = 0; i < nCount; ++i) {
      PaletteEntry& e = m_palette.entries[i];
      e.red = static_cast<SHORT>(255 - e.red);
      e.green = static_cast<SHORT>(255 - e.green);
      e.blue = static_cast<SHORT>(255 - e.blue);
    }
    m_descOutput.palette = &m_palette;
    Touch(kPaletteParam6);
  }
  return kStatusOk;
}

StageStatus Tnegative::ProcessLines(LONG& nLines, LineBuffer* pBuffer) {
  const StageStatus st = TransformSW::ProcessLines(nLines, pBuffer);
  if (st || !m_bActive || !pBuffer->pData) return st;
  const ImageDescriptor& desc = m_descInput;
  const LONG nHeld = std::min(nLines, pBuffer->LinesThatFit(desc.bytesPerLine));
  const size_t nBytes = static_cast<size_t>(nHeld) * desc.bytesPerLine;
  switch (desc.format) {
    case kFormatRgb8: case kFormatGrey8: case kFormatGrey4: case kFormatBilevel: case kFormatBilevel2:
      // Flipping all bits equals maximum minus value for 8-bit samples (16 becomes 239) and also
      // for smaller samples packed into a byte.
      for (size_t i = 0; i < nBytes; ++i) pBuffer->pData[i] = static_cast<BYTE>(~pBuffer->pData[i]);
      break;
    case kFormatRgb16: case kFormatGrey16: {
      WORD* p = reinterpret_cast<WORD*>(pBuffer->pData);
      for (size_t i = 0; i < nBytes / 2; ++i) p[i] = static_cast<WORD>(~p[i]);
      break;
    }
    default: break;
  }
  m_nLines += nLines;
  return kStatusOk;
}

StageStatus Tnegative::MapSample(SampleRecord* pRecord) {
  const StageStatus stUpstream = TransformSW::MapSample(pRecord);
  // Here a zero upstream status leaves the record as it is, whereas in ProcessLines a zero status
  // lets the work go on.
  if (!m_bActive || !stUpstream || !pRecord) return stUpstream;
  for (WORD& s : pRecord->secondTriple) s = static_cast<WORD>(65535 - s);
  return stUpstream;
}
