// The edge-preserving smoother the scanner profile can ask for: it works on
// gamma-encoded samples and pulls each toward its neighbours through a
// response table over the second differences in four directions, which lets
// small differences go and keeps edges.
#pragma once

#include <memory>

#include "pipeline/stages/tbuf5.h"
#include "pipeline/stages/tonemap.h"

class TbiselSmooth5 : public Tbuf5 {
 public:
  static constexpr LONG kResponseHalf = 131071;  // |second difference| at most

  explicit TbiselSmooth5(RootSlot* pRoot);
  ~TbiselSmooth5() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void OnKeyChanged(LONG nKey) override;
  StageStatus Configure() override;
  StageStatus AfterClose() override;
  int FilterLine(WORD* pOut, WORD* pRow0, WORD* pRow1, WORD* pRow2, WORD* pRow3, WORD* pRow4) override;

  // The response to a second difference d (-131071 .. 131071), as built by
  // the last Configure.
  LONG Response(LONG d) const { return m_pResponse ? m_pResponse[d + kResponseHalf] : 0; }
  const Ttonemap* EncodeMap() const { return m_pEncode.get(); }
  const Ttonemap* DecodeMap() const { return m_pDecode.get(); }

 private:
  void BuildResponse();
  void EncodeInPlace(WORD* pRow, size_t nSamples) const;

  BYTE m_bSmoothingOn = 1;
  double m_dGain = 1.0;
  double m_dThreshold = 6.0;
  double m_dLimit = 0.0;
  std::unique_ptr<LONG[]> m_pResponse;
  BYTE m_bFirstLine = 0;
  std::unique_ptr<Ttonemap> m_pEncode;
  std::unique_ptr<Ttonemap> m_pDecode;
};
