// The horizontal line filter for high resolutions: a short symmetric kernel
// along each 16-bit line, one line at a time. Mode 0 (the engine's) passes
// lines through; a put of kConv2400Value selects mode 1 (five taps) or 2
// (nine taps).
#pragma once

#include "pipeline/stages/transform.h"

class TconvFor2400 : public TransformSW {
 public:
  explicit TconvFor2400(RootSlot* pRoot);
  ~TconvFor2400() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  StageStatus Read(LONG& nLines, LineBuffer* pBuffer) override;
  StageStatus Configure() override;
  StageStatus AfterClose() override;

  void SetMode(LONG nMode) { m_nMode = nMode; }
  // Filters one line of `width` pixels of `channels` samples.
  static void FilterLine(LONG nMode, const WORD* pIn, WORD* pOut, size_t nWidth, size_t nChannels);

 private:
  BYTE m_bBypass = 0;
  LONG m_nLines = 0;
  LineBuffer m_work;
  LONG m_nMode = 0;
};
