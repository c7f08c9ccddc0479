// The noise smoother of the scanner-side chain: each sample moves toward the
// mean of its 3 x 3 neighbourhood by a bounded step.
#pragma once

#include <cstddef>

#include "pipeline/stages/tbuf5.h"

class Tsmooth5 : public Tbuf5 {
 public:
  explicit Tsmooth5(RootSlot* pRoot);
  ~Tsmooth5() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void OnKeyChanged(LONG nKey) override;
  StageStatus Configure() override;
  int FilterLine(WORD* pOut, WORD* pRow0, WORD* pRow1, WORD* pRow2, WORD* pRow3, WORD* pRow4) override;
  virtual void SetStrengthOn(LONG nValue) { m_nStrengthOn = static_cast<SHORT>(nValue); }
  virtual void SetStrengthOff(LONG nValue) { m_nStrengthOff = static_cast<SHORT>(nValue); }

  // The strength in force: on while smoothing is on, else off.
  LONG WorkingStrength() const { return m_bSmoothingOn ? m_nStrengthOn : m_nStrengthOff; }

 private:
  static constexpr int kClipRange = 4096;

  SHORT m_nStrengthOn = 4;
  SHORT m_nStrengthOff = 0;
  BYTE m_bSmoothingOn = 1;
  // The eight-fold difference s of a colour sample is held within this
  // bound (at most 4096); the step is then 3 s / 32.
  LONG m_nClipLimit = 0;
};

// One smoothed line from rows 1 to 3 of the window (pOut overlaps none): the
// two pixels at each end copied, each inner sample moved by its 3 x 3
// Laplacian, the step bounded by nLimit (grey: the step's own bound; colour:
// the bound of the eight-fold difference). Runs the AVX2 kernel where the
// processor has it, else the portable loop.
void Smooth5Line(WORD* pOut, const WORD* pRow1, const WORD* pRow2, const WORD* pRow3, size_t nWidth, size_t nChannels,
                 LONG nLimit);
// The portable loop, the reference of the kernel.
void Smooth5LinePortable(WORD* pOut, const WORD* pRow1, const WORD* pRow2, const WORD* pRow3, size_t nWidth,
                         size_t nChannels, LONG nLimit);
// The same line in AVX2; false, with nothing written, without AVX2.
bool Smooth5LineAvx2(WORD* pOut, const WORD* pRow1, const WORD* pRow2, const WORD* pRow3, size_t nWidth,
                     size_t nChannels, LONG nLimit);
