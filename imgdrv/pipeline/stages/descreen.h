// The descreen filter: a 3 x 3 binomial blur against printing screens. No part
// of the engine switches it on; a builder that wants it calls SetEnabled
// before the chain opens.
#pragma once

#include "pipeline/stages/tbuf5.h"

class Tdescreen : public Tbuf5 {
 public:
  explicit Tdescreen(RootSlot* pRoot);
  ~Tdescreen() override;

  StageStatus Configure() override;
  int FilterLine(WORD* pOut, WORD* pRow0, WORD* pRow1, WORD* pRow2, WORD* pRow3, WORD* pRow4) override;
  void SetEnabled(bool bOn) { m_bEnabled = bOn; }

 private:
  BYTE m_bEnabled = 0;
};
