// The Laplacian soften and sharpen filter: each channel gets a bounded
// multiple of its four-neighbour Laplacian added, by a strength per channel
// (positive sharpens, negative softens). Reflective scans only.
#pragma once

#include <memory>

#include "pipeline/stages/tbuf5.h"
#include "pipeline/stages/tonemap.h"

// Response tables over a Laplacian L of -65536 .. 65535, at index L + 65536.
inline constexpr LONG kResponseOffset = 65536;
inline constexpr LONG kResponseEntries = 131072;

// Fills the work map with min(i * |k|, 16384) and the table with its odd
// extension, for k = (|p| / 100)^1.5 (halved and negated for p < 0, and scaled
// by the square root of the descriptor's scale when it has one). A positive
// strength adds a fraction of the difference, a negative one takes away half
// as much.
void BuildResponseTable(LONG nStrength, const ImageDescriptor& desc, Ttonemap& workMap, LONG* pTable);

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

  std::unique_ptr<Ttonemap> m_pWorkMap[3];
  std::unique_ptr<LONG[]> m_pTable[3];  // red, green, blue
  LONG m_nStrength[3] = {0, 0, 0};
  LONG m_nParam4 = 0;  // kept; no filter uses them
  LONG m_nParam5 = 0;
  LONG m_nLeftMargin = 0;
  LONG m_nRightMargin = 0;
};
