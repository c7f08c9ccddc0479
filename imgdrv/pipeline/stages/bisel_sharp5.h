// The edge-aware sharpener driven by the scanner profile's coefficients: the
// second differences of four directions, taken on gamma-encoded samples,
// pass through a response that leaves small differences alone.
#pragma once

#include <memory>
#include <vector>

#include "pipeline/stages/sharp.h"
#include "pipeline/stages/tonemap.h"

class TbiselSharp5 : public Tsharp {
 public:
  explicit TbiselSharp5(RootSlot* pRoot);
  ~TbiselSharp5() override;

  void OnKeyChanged(LONG nKey) override;
  StageStatus Configure() override;
  StageStatus AfterClose() override;
  int FilterLine(WORD* pOut, WORD* pRow0, WORD* pRow1, WORD* pRow2, WORD* pRow3, WORD* pRow4) override;

  // The response for a second difference D of -131071 .. 131071.
  LONG Response(LONG nDifference) const { return m_response[nDifference + 131071]; }
  double Gain() const { return m_dGain; }
  double Threshold() const { return m_dThreshold; }

 private:
  void BuildResponse(double k, double t);

  double m_dBaseGain = 0;  // b0
  double m_dLimit = 70.0;  // M
  double m_dGain = 0;
  double m_dThreshold = 0;
  std::vector<LONG> m_response;
  std::unique_ptr<Ttonemap> m_pEncode;
  std::unique_ptr<Ttonemap> m_pDecode;
};
