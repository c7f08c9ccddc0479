// The Laplacian soften and sharpen filter: each channel gets a bounded
// multiple of its four-neighbour Laplacian added, by a strength per channel
// (positive sharpens, negative softens). Reflective scans only.
#pragma once

#include <vector>

#include "pipeline/stages/tbuf5.h"

class TsoftenCenter : public Tbuf5 {
 public:
  explicit TsoftenCenter(RootSlot* pRoot);
  ~TsoftenCenter() override;

  void OnKeyChanged(LONG nKey) override;
  StageStatus Configure() override;
  StageStatus AfterClose() override;
  int FilterLine(WORD* pOut, WORD* pRow0, WORD* pRow1, WORD* pRow2, WORD* pRow3, WORD* pRow4) override;

  void SetMargins(LONG nLeft, LONG nRight) {
    m_nLeftMargin = nLeft;
    m_nRightMargin = nRight;
  }
  bool PassesThrough() const { return m_bPassThrough != 0; }

 private:
  void FreeTables();

  std::vector<LONG> m_table[3];  // response tables of red, green, blue
  LONG m_nStrength[3] = {0, 0, 0};
  LONG m_nParam4 = 0;  // kept; no filter uses them
  LONG m_nParam5 = 0;
  LONG m_nLeftMargin = 0;
  LONG m_nRightMargin = 0;
};
