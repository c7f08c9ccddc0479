// Turns 16-bit grey lines into one bit a pixel (1 = white) against a fixed,
// preset, user or automatic threshold; the automatic one comes from the
// histogram of the pass before.
#pragma once

#include <vector>

#include "pipeline/stages/transform.h"

// Bit = 1 when the sample is above t; MSB first, the spare bits of the last
// byte 0.
void ThresholdLine(const WORD* pSamples, LONG nWidth, WORD t, BYTE* pOut);

class Tthreshold : public TransformSW {
 public:
  explicit Tthreshold(RootSlot* pRoot);
  ~Tthreshold() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void OnKeyChanged(LONG nKey) override;
  void RegisterKeys() override;
  void UnregisterKeys() override;
  StageStatus OfferToScanner(TscanControl* pControl) override;
  StageStatus MapSample(SampleRecord* pRecord) override;
  StageStatus Read(LONG& nLines, LineBuffer* pBuffer) override;
  StageStatus OnOpen() override;
  StageStatus Configure() override;
  StageStatus AfterClose() override;

  void SetThreshold(LONG v);
  // From the histogram of the pass: between the 2 % points of both ends.
  void ComputeAutoThreshold();
  void CollectHistogram(const BYTE* pLines, LONG nLines);

  WORD Threshold() const { return m_nThreshold; }
  LONG Mode() const { return m_nMode; }
  const LONG* FoldedHistogram() const { return m_folded.data(); }
  LONG PixelCount() const { return m_nPixelCount; }

 private:
  bool IsBilevelOutput() const { return m_nOutputFormat == kFormatBilevel || m_nOutputFormat == kFormatBilevel2; }

  BYTE m_bPassThrough = 1;
  LONG m_nLineCount = 0;
  WORD m_nThreshold = 28160;
  WORD m_nUserThreshold = 28160;
  LONG m_nOutputFormat = kFormatGrey8;
  LONG m_nMode = 1;
  BYTE m_bAutoRequest = 0;
  BYTE m_bAreaSet = 0;
  BYTE m_bHistogramEnable = 0;
  LONG m_aArea[4] = {};  // first line, first column, last line, last column
  BYTE m_bInverted = 0;
  LineBuffer m_work;
  std::vector<LONG> m_histogram;  // one bin per 16-bit value
  std::vector<LONG> m_folded;     // 4096 bins
  LONG m_nPixelCount = 0;
  LONG m_nPublishedCount = 0;
  LONG m_nValue20344 = 0;
};
