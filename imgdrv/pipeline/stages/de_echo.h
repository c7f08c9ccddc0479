// The de-streak filter: removes the faint echo the sensor leaves a few pixels
// along the line after fine detail. It works along the line in a square-root
// domain on one reference channel and adds a weighted high-pass of it back to
// every channel; a restriction mode can rebuild the other channels from the
// blue channel and local means instead.
#pragma once

#include <memory>

#include "pipeline/stages/tbuf5.h"

class TdeEcho : public Tbuf5 {
 public:
  explicit TdeEcho(RootSlot* pRoot);
  ~TdeEcho() override;

  void OnKeyChanged(LONG nKey) override;
  StageStatus Configure() override;
  StageStatus AfterClose() override;
  int FilterLine(WORD* pOut, WORD* pRow0, WORD* pRow1, WORD* pRow2, WORD* pRow3, WORD* pRow4) override;

  LONG Spacing() const { return m_nSpacing; }
  double Strength() const { return m_dStrength; }
  LONG UseRestrictions() const { return m_nUseRestrictions; }
  LONG WindowSize() const { return m_nWindowSize; }
  bool PassesThrough() const { return m_bPassThrough != 0; }
  const WORD* SquareTable() const { return m_pSquare.get(); }
  const WORD* RootTable() const { return m_pRoot.get(); }

 private:
  struct Means {
    LONG m[3];
  };
  void ReadSettings();
  void FreeWork();
  // Red, green and blue of one pixel whose reference channel moved by delta.
  void Restrict(WORD* pOut, const WORD* pRoot, size_t x, double dDelta, const Means& means) const;

  double m_aWeight[5] = {0.138, 0.222, 0.28, 0.222, 0.138};
  std::unique_ptr<double[]> m_pLowPass;
  std::unique_ptr<WORD[]> m_pRootLine;
  LONG m_nLineCount = 0;
  std::unique_ptr<WORD[]> m_pSquare;  // Sq[i] = i * i / 65536
  std::unique_ptr<WORD[]> m_pRoot;    // Rt[i] = sqrt(i * 65536)
  LONG m_nTransparencyMode = 0;
  LONG m_nReflectiveMode = 0;
  LONG m_nSpacing = 0;
  double m_dStrength = 2.0;
  LONG m_nReference = 1;
  BYTE m_bEnabled = 1;
  LONG m_nRestrictionMode = 2;
  BYTE m_bRestricted = 0;
  LONG m_nEdgeThreshold = 0;   // T1
  LONG m_nLevelThreshold = 0;  // T2
  LONG m_nUseRestrictions = 2;
  LONG m_nWindowSize = 5;
};
