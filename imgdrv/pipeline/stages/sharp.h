// The sharpen-level holder on the five-line window, with its family of
// fixed-kernel sharpeners chosen by a variant number, and the pass-through
// stage whose presence in the chain switches sharpening on.
#pragma once

#include "pipeline/stages/tbuf5.h"

class Tsharp : public Tbuf5 {
 public:
  explicit Tsharp(RootSlot* pRoot);
  ~Tsharp() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void RegisterKeys() override;
  void UnregisterKeys() override;
  // Passes lines through for images under 5 x 5, non-working layouts and
  // black and white; a pass-through the subclass chose stays.
  StageStatus Configure() override;
  int FilterLine(WORD* pOut, WORD* pRow0, WORD* pRow1, WORD* pRow2, WORD* pRow3, WORD* pRow4) override;
  // Level 2, remembering the previous level, and kSharpenLevel touched, when
  // the level is not 2 already.
  virtual void ForceDefaultLevel();

  LONG Level() const { return m_nLevel; }
  LONG PreviousLevel() const { return m_nPreviousLevel; }
  bool PassesThrough() const { return m_bPassThrough != 0; }

 protected:
  // The level as an index of the per-level keys: 0 .. 4.
  LONG LevelIndex() const { return m_nLevel < 0 ? 0 : (m_nLevel > 4 ? 4 : m_nLevel); }

  BYTE m_bApplyDefault = 0;
  LONG m_nVariant = 1;
  LONG m_nLevel = 0;
  LONG m_nPreviousLevel = 0;
};

// The fixed-kernel sharpener of one line: nChannels samples a pixel, the
// variant (1 plain, 2 low, 3 high, 4 gated) and the level 1 .. 4; other
// levels copy the line.
void SharpenFixedKernel(WORD* pOut, const WORD* pUp, const WORD* pLine, const WORD* pDown, LONG nWidth, int nChannels,
                        LONG nVariant, LONG nLevel);

class TsharpListener : public TransformSW {
 public:
  explicit TsharpListener(RootSlot* pRoot);
  ~TsharpListener() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void RegisterKeys() override;
  void UnregisterKeys() override;

 private:
  BYTE m_bListenerValue = 0;
};
