// The five-line window under the filters that need the two lines above and
// the two below the line they produce. Rows move by passing buffer ownership;
// only the top and bottom edges copy a line.
#pragma once

#include "pipeline/stages/transform.h"

class Tbuf5 : public TransformSW {
 public:
  explicit Tbuf5(RootSlot* pRoot);

  StageStatus Read(LONG& nLines, LineBuffer* pBuffer) override;
  StageStatus OnOpen() override;
  StageStatus Configure() override;
  StageStatus AfterClose() override;
  // Writes one output line of 16-bit samples from the window whose centre is
  // pRow2; returns how many lines the window moves (normally 1).
  virtual int FilterLine(WORD* pOut, WORD* pRow0, WORD* pRow1, WORD* pRow2, WORD* pRow3, WORD* pRow4) = 0;
  // No more lines will come: the image came shorter than announced, and
  // the lines the window still holds go out with the bottom edge repeated
  // once the upstream has none left.
  void EndInput() { m_bInputEnded = 1; }

 protected:
  void ResetWindow();

  BYTE m_bPassThrough = 1;
  BYTE m_bContinueAfterEnd = 0;
  LONG m_nLinesOut = 0;
  LONG m_nLinesIn = 0;
  LONG m_nPendingShift = 0;
  LONG m_nDryShifts = 0;

 private:
  // Each returns with *pbReady false when the upstream has no line yet; the
  // window then keeps its rows and its pending move for the next read.
  StageStatus ReadLine(LineBuffer* pRow, bool* pbGot);
  StageStatus FillFirstRows(bool* pbReady);
  StageStatus MoveWindow(bool* pbReady);
  // After EndInput, an upstream without lines ends the input here.
  bool InputCameShort();
  WORD* RowSamples(int i) const { return reinterpret_cast<WORD*>(m_pRow[i]->pData); }

  LineBuffer m_rowStore[5];
  LineBuffer* m_pRow[5];
  int m_nFirstRowsFilled = 0;  // of row2, row3, row4 before the first line
  BYTE m_bInputEnded = 0;
};
