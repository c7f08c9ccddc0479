// Inverts the samples for negative output, or the palette of indexed data.
#pragma once

#include "pipeline/stages/palette.h"
#include "pipeline/stages/transform.h"

class Tnegative : public TransformSW {
 public:
  explicit Tnegative(RootSlot* pRoot);
  ~Tnegative() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void RegisterKeys() override;
  void UnregisterKeys() override;
  StageStatus MapSample(SampleRecord* pRecord) override;
  StageStatus OnOpen() override;
  StageStatus Configure() override;
  StageStatus ProcessLines(LONG& nLines, LineBuffer* pBuffer) override;

  const PaletteRecord& InvertedPalette() const { return m_palette; }

 private:
  BYTE m_bInvert = 0;
  BYTE m_bPolarity = 1;  // the invert value at which the stage acts
  PaletteRecord m_palette;
  LONG m_nLines = 0;
};
