/*
 * Slides a window of five rows over the input and has FilterLine make one output line from each
 * position. Read first fills the lower three rows, then before each further line moves the window
 * by the count the last FilterLine returned. The fill count and the pending move live in members,
 * so a read that finds the upstream dry hands over what it has and the next one resumes there.
 * Past the last input line the bottom row is repeated.
 */
#include "pipeline/stages/tbuf5.h"

#include <algorithm>
#include <cstring>

Tbuf5::Tbuf5(RootSlot* pRoot) : TransformSW(pRoot) {
  // m_rowStore owns the memory and m_pRow holds the order from top to bottom; moving the window
  // permutes the pointers alone.
  for (int i = 0; i < 5; ++i) {
    m_rowStore[i].pDesc = &m_descInput;
    m_pRow[i] = &m_rowStore[i];
  }
}

void Tbuf5::ResetWindow() {
  m_nLinesOut = 0;
  m_nLinesIn = 0;
  m_nPendingShift = 0;
  m_nDryShifts = 0;
  m_nFirstRowsFilled = 0;
  m_bInputEnded = 0;
}

StageStatus Tbuf5::OnOpen() {
  ResetWindow();
  return kStatusOk;
}

StageStatus Tbuf5::Configure() {
  ResetWindow();
  return kStatusOk;
}

StageStatus Tbuf5::AfterClose() {
  for (LineBuffer& row : m_rowStore) row.Release();
  return kStatusOk;
}

StageStatus Tbuf5::ReadLine(LineBuffer* pRow, bool* pbGot) {
  *pbGot = false;
  if (!m_pUpstream) return kStatusOk;
  LONG nCount = 1;
  // A good status with a count of zero means no line yet, which callers must tell apart from an
  // error.
  const StageStatus st = m_pUpstream->Read(nCount, pRow);
  *pbGot = !st && nCount > 0;
  return st;
}

StageStatus Tbuf5::FillFirstRows(bool* pbReady) {
  const size_t nStride = m_descInput.bytesPerLine;
  while (m_nFirstRowsFilled < 3) {
    LineBuffer* pTarget = m_pRow[2 + m_nFirstRowsFilled];
    bool bGot = false;
    if (m_nLinesIn < m_descInput.lines) {
      const StageStatus st = ReadLine(pTarget, &bGot);
      if (st) {
        *pbReady = false;
        return st;
      }
      if (bGot) {
        ++m_nLinesIn;
      } else if (!InputCameShort()) {
        *pbReady = false;
        return kStatusOk;
      }
    }
    // Each missing row copies the one above it, so a one-line image fills all five rows with that
    // line.
    if (!bGot) {
      if (m_nFirstRowsFilled == 0) {
        *pbReady = false;  // an image without lines
        return kStatusOk;
      }
      std::memcpy(pTarget->pData, m_pRow[1 + m_nFirstRowsFilled]->pData, nStride);  // the bottom edge repeats
    }
    if (++m_nFirstRowsFilled == 1) {
      std::memcpy(m_pRow[0]->pData, m_pRow[2]->pData, nStride);  // the top edge repeats the first line
      std::memcpy(m_pRow[1]->pData, m_pRow[2]->pData, nStride);
    }
  }
  *pbReady = true;
  return kStatusOk;
}

bool Tbuf5::InputCameShort() {
  if (!m_bInputEnded) return false;
  // Cutting the announced height to the lines received stops further upstream reads and lets Read
  // end the output at the same count.
  m_descInput.lines = m_nLinesIn;
  return true;
}

StageStatus Tbuf5::MoveWindow(bool* pbReady) {
  while (m_nPendingShift > 0) {
    LineBuffer* pOldRow0 = m_pRow[0];
    bool bMoreInput = m_nLinesIn < m_descInput.lines;
    if (bMoreInput) {
      // The row that leaves the window takes the next line before it rotates
      // in as row4, so a stalled upstream leaves the window as it was.
      bool bGot;
      const StageStatus st = ReadLine(pOldRow0, &bGot);
      if (st || (!bGot && !InputCameShort())) {
        *pbReady = false;
        return st;
      }
      if (bGot) ++m_nLinesIn;
      bMoreInput = bGot;
    }
    std::rotate(m_pRow, m_pRow + 1, m_pRow + 5);
    if (bMoreInput) {
      --m_nPendingShift;
    } else {
      std::memcpy(m_pRow[4]->pData, m_pRow[3]->pData, m_descInput.bytesPerLine);
      // Without input the window moves by one row however many were pending. A ten-line image
      // moved one line at a time needs two such moves, for its last two output lines.
      m_nPendingShift = 0;
      ++m_nDryShifts;
    }
  }
  *pbReady = true;
  return kStatusOk;
}

StageStatus Tbuf5::Read(LONG& nLines, LineBuffer* pBuffer) {
  if (nLines < 0) return kStatusBadArgument;
  if (m_bPassThrough) return Transform::Read(nLines, pBuffer);
  if (!pBuffer || !pBuffer->pData) return kStatusBadArgument;
  if (m_nLinesOut == 0) {
    for (LineBuffer& row : m_rowStore)
      if (!row.Reserve(1)) return kStatusFailure;
  }
  const ULONG nOutStride = m_descOutput.bytesPerLine;
  const LONG nWanted = std::min(nLines, pBuffer->LinesThatFit(nOutStride));
  nLines = 0;
  if (m_nDryShifts > 2 && !m_bContinueAfterEnd) return kStatusOk;
  while (nLines < nWanted && m_nLinesOut < m_descOutput.lines && (!m_bInputEnded || m_nLinesOut < m_descInput.lines)) {
    bool bReady;
    const StageStatus st = m_nFirstRowsFilled < 3 ? FillFirstRows(&bReady) : MoveWindow(&bReady);
    if (st) return st;
    if (!bReady) break;
    WORD* pOut = reinterpret_cast<WORD*>(pBuffer->pData + static_cast<size_t>(nLines) * nOutStride);
    // A negative result counts as zero, and zero leaves the rows in place for the next output
    // line.
    m_nPendingShift = std::max(0, FilterLine(pOut, RowSamples(0), RowSamples(1), RowSamples(2), RowSamples(3), RowSamples(4)));
    ++m_nLinesOut;
    ++nLines;
  }
  return kStatusOk;
}
