// The colour matrix stages with a saturation control and a matrix mode for
// grey mixes and single-sample output; the print and slide forms combine the
// scanner profile's colour matrix with the saturation.
#pragma once

#include "pipeline/stages/matrix_mult.h"

class TmatrixSW : public TmatrixMult {
 public:
  explicit TmatrixSW(RootSlot* pRoot);
  ~TmatrixSW() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void OnKeyChanged(LONG nKey) override;
  void RegisterKeys() override;
  void UnregisterKeys() override;
  void BuildMatrix() override;

  // s limited to 0 .. 1.5 and snapped to 1 near it; returns the stored value.
  virtual double SetSaturation(double s);
  virtual double GetSaturation() const { return m_dSaturation; }
  virtual void SetMatrixMode(LONG nMode);
  LONG MatrixMode() const { return m_nMode; }

 protected:
  // The matrix of modes 1 to 5 (grey mixes, one sample, identity); false for
  // mode 0 and unknown modes, which the caller handles.
  bool BuildFixedMode(const Matrix3& greyMatrix);
  virtual double SnapUpper() const { return 1.005; }

  LONG m_nMode = 0;
  double m_dSaturation = 1.0;
  double m_dSaturationOffset = 0.0;
  BYTE m_bFlag = 0;
  Matrix3 m_saturationMatrix;  // for the saturation plus its offset
};

// Saturation times the profile matrix, the product limited to 1.98.
class TmatrProfile : public TmatrixSW {
 public:
  TmatrProfile(RootSlot* pRoot, LONG nMatrixKey, LONG nLevelKey, LONG nWidthKey);
  ~TmatrProfile() override;

  void OnKeyChanged(LONG nKey) override;
  void BuildMatrix() override;
  const Matrix3& ProfileMatrix() const { return m_profileMatrix; }

 protected:
  Matrix3 m_profileMatrix;
  Matrix3 m_greyMatrix;
  LONG m_nMatrixKey;
  LONG m_nLevelKey;
  LONG m_nWidthKey;
};

class TmatrPrint : public TmatrProfile {
 public:
  explicit TmatrPrint(RootSlot* pRoot);
  ~TmatrPrint() override;
  void OnKeyChanged(LONG nKey) override;

 protected:
  double SnapUpper() const override { return 1.0099; }
};

class TmatrSlide : public TmatrProfile {
 public:
  explicit TmatrSlide(RootSlot* pRoot);
};
