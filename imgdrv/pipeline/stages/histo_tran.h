// Counts a histogram of every sample during an analysis pass and publishes
// it when the whole image went through; the lines pass unchanged.
#pragma once

#include "pipeline/stages/transform.h"

class ThistoTran : public TransformSW {
 public:
  static constexpr LONG kBins = 4096;

  explicit ThistoTran(RootSlot* pRoot);
  ~ThistoTran() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void OnKeyChanged(LONG nKey) override;
  void RegisterKeys() override;
  void UnregisterKeys() override;
  StageStatus OnOpen() override;
  StageStatus Configure() override;
  StageStatus ProcessLines(LONG& nLines, LineBuffer* pBuffer) override;
  StageStatus AfterClose() override;

  bool Allocate();
  void Free();
  bool HasArrays() const { return m_pArrays != nullptr; }
  // Working (0 to 2) and published (3 to 5) arrays, one per sample.
  const LONG* Array(int i) const { return m_pArrays ? m_pArrays + i * kBins : nullptr; }

 private:
  void Count(LONG nLines, const LineBuffer& buffer);
  LONG* Working(int k) { return m_pArrays + k * kBins; }
  LONG* Published(int k) { return m_pArrays + (3 + k) * kBins; }

  LONG* m_pArrays = nullptr;  // the six arrays in one block
  BYTE m_bAllocated = 0;
  LONG m_nImageLines = 0;  // as announced at configure; a pass cut short publishes nothing
  LONG m_nLinesCounted = 1;
  LONG m_nPixelsCounted = 1;
  LONG m_nPublishedPixels = 1;
  LONG m_nSelector = 1;
  LONG m_aRect[4] = {0, 0, 0, 0};  // first line, first column, last line, last column (inclusive)
  BYTE m_bRectValid = 0;
  BYTE m_bCollecting = 1;
  BYTE m_bInverted = 0;
};
