// Sharpening by a bounded multiple of the 3 x 3 Laplacian, its strength
// chosen by the user's sharpen level.
#pragma once

#include <vector>

#include "pipeline/stages/sharp.h"

class TsharpMap : public Tsharp {
 public:
  explicit TsharpMap(RootSlot* pRoot);

  StageStatus Configure() override;
  StageStatus AfterClose() override;
  int FilterLine(WORD* pOut, WORD* pRow0, WORD* pRow1, WORD* pRow2, WORD* pRow3, WORD* pRow4) override;

  double Factor() const { return m_dFactor; }

 private:
  std::vector<LONG> m_table;  // the work map folded into the signed response
  double m_dFactor = 0;
};

// out = c + table[clamp(4c - up - down - left - right)], clamped; the first
// and the last pixel are copied. pOut overlaps none of the rows. pTable is
// the response table built for dFactor. Runs the AVX2 kernel where the
// processor has it and the factor is computable, else the portable loop.
void SharpenLaplacianLine(WORD* pOut, const WORD* pUp, const WORD* pLine, const WORD* pDown, LONG nWidth, int nChannels,
                          const LONG* pTable, double dFactor);
// The portable loop, the reference of the kernel.
void SharpenLaplacianLinePortable(WORD* pOut, const WORD* pUp, const WORD* pLine, const WORD* pDown, LONG nWidth,
                                  int nChannels, const LONG* pTable);
// The same line in AVX2 with the responses computed from the factor the
// table was built for; false, with nothing written, without AVX2 or for a
// factor ResponseComputable refuses.
bool SharpenLaplacianLineAvx2(WORD* pOut, const WORD* pUp, const WORD* pLine, const WORD* pDown, LONG nWidth,
                              int nChannels, double dFactor);
