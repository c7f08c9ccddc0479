// Mirrors every line left to right: 16-bit colour and grey pixels, and black
// and white lines bit by bit.
#pragma once

#include "pipeline/stages/transform.h"

// Reverses the first nWidth pixels of a 1-bit line (MSB first) in place; the
// spare bits of the last byte stay 0.
void MirrorBilevelLine(BYTE* pLine, LONG nWidth);

class Tmirror : public TransformSW {
 public:
  explicit Tmirror(RootSlot* pRoot);
  ~Tmirror() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void OnKeyChanged(LONG nKey) override;
  void RegisterKeys() override;
  void UnregisterKeys() override;
  StageStatus MapSample(SampleRecord*) override { return kStatusOk; }
  StageStatus OnOpen() override;
  StageStatus ProcessLines(LONG& nLines, LineBuffer* pBuffer) override;

 private:
  BYTE m_bMirror = 0;
  BYTE m_bTransparencyMirror = 0;
  BYTE m_aMirrorRect[16] = {};
  LONG m_nUnused1 = 1;
  LONG m_nUnused2 = 1;
};
