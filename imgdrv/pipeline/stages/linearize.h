// The linearisation stages: per-channel tone maps from the scanner profile's
// black point, gamma and scale for prints, negative film and slides, applied
// as LUT stages in per-sample mode.
#pragma once

#include <vector>

#include "pipeline/stages/tlut.h"

// Pulls very dark colours toward grey: the darker, the closer (nothing at or
// above 4 x the level in r + 2g + b).
void DesaturateDark(WORD* pPixels, size_t nPixels, LONG nDarkLevel);

// Entries up to lo become the identity, then a straight segment joins (lo, lo)
// to (hi, the map's own entry at hi); lo and hi from a white point and range.
void ApplyKnee(Ttonemap* pMap, LONG nKneeWhite, LONG nKneeRange);

// The common frame: coefficients mirrored from keys, a rebuild when one changed.
class TlinearizeStage : public Tlut {
 public:
  explicit TlinearizeStage(RootSlot* pRoot);
  ~TlinearizeStage() override;
  void OnKeyChanged(LONG nKey) override;

  double Offset(int c) const { return m_aOffset[c]; }
  double Gain(int c) const { return m_aScale[c]; }
  double GammaOf(int c) const { return m_aGamma[c]; }

 protected:
  struct KeyField {
    LONG nKey;
    double* pValue;
    bool bInteger;
  };
  void Bind(LONG nKey, double* pValue, bool bInteger = false);
  // Makes the maps that are missing; false without memory.
  bool MakeMaps(int nMaps);
  virtual void Rebuild() = 0;

  double m_aOffset[4] = {0, 0, 0, 0};
  double m_aScale[4] = {1, 1, 1, 1};
  double m_aGamma[4] = {1, 1, 1, 1};
  double m_dKneeWhite = 0;
  double m_dKneeRange = 0;
  BYTE m_bDirty = 1;
  BYTE m_bAlwaysDirty = 0;  // any change of a key asks for a rebuild, equal or not
  std::vector<KeyField> m_fields;
};

class TlinearizePrint : public TlinearizeStage {
 public:
  explicit TlinearizePrint(RootSlot* pRoot);
  StageStatus OnOpen() override;
  StageStatus Configure() override;

 protected:
  void Rebuild() override;
};

class TnegScanLinearize : public TlinearizeStage {
 public:
  explicit TnegScanLinearize(RootSlot* pRoot);
  StageStatus OnOpen() override;
  StageStatus ProcessLines(LONG& nLines, LineBuffer* pBuffer) override;

 protected:
  void Rebuild() override;
  BYTE m_bDisabled = 0;
};

class TtransparencyLinearize : public TlinearizeStage {
 public:
  explicit TtransparencyLinearize(RootSlot* pRoot);
  StageStatus Configure() override;
  StageStatus ProcessLines(LONG& nLines, LineBuffer* pBuffer) override;
  LONG DarkLevel() const { return m_nDarkLevel; }
  bool Desaturates() const { return m_bDesaturateDarks != 0; }

 protected:
  void Rebuild() override;
  double m_dCommonOffset = 0;
  LONG m_nDarkLevel = 436;
  BYTE m_bDesaturateDarks = 1;
  BYTE m_bDisabled = 0;
};
