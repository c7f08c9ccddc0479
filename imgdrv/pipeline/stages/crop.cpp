/*
 * Cuts a rectangle out of the image as lines are pulled through. Key changes keep the rectangle
 * current, Configure fits it to the input and decides between cutting and passing, and Read
 * discards the lines above it before copying the wanted columns. Two counters, reset at open,
 * carry the position from one read to the next.
 */
#include "pipeline/stages/crop.h"

#include <algorithm>
#include <cstring>

#include "pipeline/engine/keys.h"

Tcrop::Tcrop(RootSlot* pRoot) : TransformSW(pRoot), m_work(&m_descInput) {
  Listen(kCropParam);
  Listen(kScanRect);
}

Tcrop::~Tcrop() {
  Unlisten(kCropParam);
  Unlisten(kScanRect);
  Unlisten(kCropRect1);
  Unlisten(kCropRect2);
}

void Tcrop::TakeScanRect() {
  Get16(kScanRect, &m_rect);
  m_rect.top = std::max<LONG>(m_rect.top, 0);
  m_rect.left = std::max<LONG>(m_rect.left, 0);
}

void Tcrop::OnKeyChanged(LONG nKey) {
  if (nKey == kScanRect || nKey == kCropRect1 || nKey == kCropRect2) {
    // Whichever of the three keys fires, the rectangle is read from kScanRect; the others only
    // tell when to look.
    TakeScanRect();
  } else if (nKey == kCropParam) {
    const bool bCompanions = Get(kCropParam) != 0;
    // Comparing truth values keeps Listen and Unlisten paired: a change from 1 to 2 switches
    // nothing.
    if (bCompanions == (m_bCompanionKeys != 0)) return;
    m_bCompanionKeys = bCompanions;
    if (bCompanions) {
      Unlisten(kScanRect);
      Listen(kCropRect1);
      Listen(kCropRect2);
    } else {
      Unlisten(kCropRect1);
      Unlisten(kCropRect2);
      Listen(kScanRect);
    }
  }
}

StageStatus Tcrop::OnOpen() {
  m_bCropOn = 1;
  m_nSkipped = 0;
  m_nProduced = 0;
  return kStatusOk;
}

StageStatus Tcrop::Configure() {
  m_bCropping = 0;
  m_bBypass = 1;  // an empty rectangle: the image passes whole
  if (m_rect.bottom - m_rect.top <= 0 || m_rect.right - m_rect.left <= 0) return kStatusOk;
  m_rect.top = std::max<LONG>(m_rect.top, 0);
  m_rect.left = std::max<LONG>(m_rect.left, 0);
  // Only here is the input size at hand to bound the far edges: left 100 and right 3000 on a width
  // of 2480 leave 2380 columns.
  m_rect.right = std::min(m_rect.right, m_descInput.width);
  m_rect.bottom = std::min(m_rect.bottom, m_descInput.lines);
  m_nCropWidth = m_rect.right - m_rect.left;
  m_nCropLines = m_rect.bottom - m_rect.top;
  if (m_descInput.width < 3 || m_descInput.lines < 3 || m_nCropWidth < 3 || m_nCropLines < 3) return kStatusBadArgument;
  m_bBypass = !m_bCropOn || m_descInput.layout != kLayoutWorking || IsBilevelFormat(m_descInput.format);
  if (m_bBypass) return kStatusOk;  // lines pass uncut, so the size stays the input's
  m_descOutput.SetWidth(m_nCropWidth);
  m_descOutput.SetLines(m_nCropLines);
  m_bCropping = 1;
  return kStatusOk;
}

StageStatus Tcrop::Read(LONG& nLines, LineBuffer* pBuffer) {
  if (m_bBypass) return Transform::Read(nLines, pBuffer);
  if (nLines < 0 || !pBuffer || !pBuffer->pData || !m_pUpstream) return kStatusBadArgument;
  const LONG nWanted = std::min(nLines, pBuffer->LinesThatFit(m_descOutput.bytesPerLine));
  nLines = 0;
  if (nWanted == 0) return kStatusOk;
  if (m_work.nCapacity < nWanted && !m_work.Reserve(nWanted)) return kStatusFailure;
  // Lines above the rectangle are read and dropped in pieces of the work buffer's capacity: a top
  // of 100 with room for 32 takes 32, 32, 32 and 4. The count survives an early return, so the
  // next call resumes there.
  while (m_nSkipped < m_rect.top) {
    LONG n = std::min(m_work.nCapacity, m_rect.top - m_nSkipped);
    const StageStatus st = m_pUpstream->Read(n, &m_work);
    if (st) return st;
    Touch(kPercentDone);
    if (n <= 0) return kStatusOk;  // the lines above the rectangle are not all there yet
    m_nSkipped += n;
  }
  // Once the rectangle is used up, reads succeed with zero lines.
  LONG n = std::min(nWanted, m_nCropLines - m_nProduced);
  if (n <= 0) return kStatusOk;
  const StageStatus st = m_pUpstream->Read(n, &m_work);
  if (st) return st;
  Touch(kPercentDone);
  const size_t nOffset = static_cast<size_t>(m_rect.left) * m_descInput.bytesPerPixel;
  const size_t nBytes = m_descOutput.bytesPerLine;
  for (LONG y = 0; y < n; ++y)
    std::memcpy(pBuffer->pData + static_cast<size_t>(y) * nBytes,
                m_work.pData + static_cast<size_t>(y) * m_descInput.bytesPerLine + nOffset, nBytes);
  m_nProduced += n;
  nLines = n;
  return kStatusOk;
}

// The output keeps the cut size, with the lines the upstream really gave
// within the rectangle; an open that did not cut keeps the input's size.
StageStatus Tcrop::AfterClose() {
  if (m_bCropping) {
    m_descOutput.SetWidth(m_nCropWidth);
    // With a top of 100, a cut of 1000 lines and an input that ended at 900, the output has 800.
    // An input ending above the rectangle gives 0.
    m_descOutput.SetLines(std::clamp<LONG>(m_descInput.lines - m_rect.top, 0, m_nCropLines));
  } else {
    m_descOutput.SetWidth(m_descInput.width);
    m_descOutput.SetLines(m_descInput.lines);
  }
  m_work.Release();
  return kStatusOk;
}
