/*
 * Turns saturation, matrix mode and profile records, all delivered through keys, into the m_matrix
 * that TmatrixMult applies. Changes to these end in BuildMatrix, which picks a fixed matrix for
 * modes 1 to 5 and otherwise uses the saturation matrix, multiplied by the profile matrix in the
 * profile classes. The protect level and width go straight to the base's fields and need no
 * rebuild.
 */
#include "pipeline/stages/matrix_sw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pipeline/engine/fixed_point.h"
#include "pipeline/engine/keys.h"

TmatrixSW::TmatrixSW(RootSlot* pRoot) : TmatrixMult(pRoot) {
  // Has to precede BuildMatrix, which copies this matrix in mode 0.
  SetIdentityMatrix(&m_saturationMatrix);
  TmatrixSW::BuildMatrix();
  TmatrixSW::RegisterKeys();
}

TmatrixSW::~TmatrixSW() { TmatrixSW::UnregisterKeys(); }

void TmatrixSW::RegisterKeys() {
  Provide(kSaturation);
  Provide(kMatrixValue20165);
  Listen(kMatrixDirty);
  ListenSync(kOptFlag20095);
}

void TmatrixSW::UnregisterKeys() {
  Unprovide(kSaturation);
  Unprovide(kMatrixValue20165);
  Unlisten(kMatrixDirty);
  Unlisten(kOptFlag20095);
}

LONGLONG TmatrixSW::GetValue(LONG nKey, LONGLONG*) {
  // Saturation crosses the key interface as a fixed-point number, and PutValue converts it back.
  if (nKey == kSaturation) return DoubleToFixed(GetSaturation());
  if (nKey == kMatrixValue20165) return m_nMode;
  return 0;
}

void TmatrixSW::PutValue(LONG nKey, LONGLONG llValue) {
  if (nKey == kSaturation) SetSaturation(FixedToDouble(static_cast<LONG>(llValue)));
  else if (nKey == kMatrixValue20165) SetMatrixMode(static_cast<LONG>(llValue));
}

void TmatrixSW::OnKeyChanged(LONG nKey) {
  if (nKey == kOptFlag20095) {
    m_dSaturationOffset = Get(kOptFlag20095) == 1 ? 0.15 : 0.0;
    // Sets the same saturation again, because the offset enters only when the saturation matrix is
    // computed.
    SetSaturation(m_dSaturation);
  } else if (nKey == kMatrixDirty && m_dSaturation != 1.0) {
    // A new image starts at the neutral saturation.
    SetSaturation(1.0);
    Touch(kSaturation);
  }
}

double TmatrixSW::SetSaturation(double s) {
  // Comes before the clamp, which would let NaN through.
  if (std::isnan(s)) s = 1.0;
  s = std::clamp(s, 0.0, 1.5);
  // SnapUpper is virtual: 1.007 becomes 1 in the print stage, whose bound is 1.0099, but stays
  // 1.007 where the bound is 1.005.
  if (s > 0.995 && s < SnapUpper()) s = 1.0;
  m_dSaturation = s;
  // The offset affects the matrix alone. With an offset of 0.15, a stored 1.4 builds the matrix
  // for 1.5, the limit, while callers still read 1.4.
  SaturationMatrix(&m_saturationMatrix, std::min(s + m_dSaturationOffset, 1.5));
  BuildMatrix();
  return m_dSaturation;
}

void TmatrixSW::SetMatrixMode(LONG nMode) {
  if (nMode == m_nMode) return;
  m_nMode = nMode;
  BuildMatrix();
}

bool TmatrixSW::BuildFixedMode(const Matrix3& greyMatrix) {
  switch (m_nMode) {
    case 1: m_matrix = greyMatrix; return true;
    // Three equal rows give three equal outputs, so modes 2 to 4 spread one input sample over the
    // whole pixel.
    case 2: SetMatrixRows(&m_matrix, 1, 0, 0); return true;
    case 3: SetMatrixRows(&m_matrix, 0, 1, 0); return true;
    case 4: SetMatrixRows(&m_matrix, 0, 0, 1); return true;
    case 5: SetIdentityMatrix(&m_matrix); return true;
    default: return false;
  }
}

void TmatrixSW::BuildMatrix() {
  Matrix3 grey;
  SetMatrixRows(&grey, 0.3, 0.59, 0.11);
  if (m_nMode == 0) m_matrix = m_saturationMatrix;
  else BuildFixedMode(grey);
  m_bBuilding = 0;
}

TmatrProfile::TmatrProfile(RootSlot* pRoot, LONG nMatrixKey, LONG nLevelKey, LONG nWidthKey)
    : TmatrixSW(pRoot), m_nMatrixKey(nMatrixKey), m_nLevelKey(nLevelKey), m_nWidthKey(nWidthKey) {
  // The base constructor could only run its own BuildMatrix. Both matrices are filled before this
  // class builds and before listening starts, since a key change rebuilds from them.
  SetIdentityMatrix(&m_profileMatrix);
  SetMatrixRows(&m_greyMatrix, 0.3, 0.59, 0.11);
  TmatrProfile::BuildMatrix();
  ListenSync(m_nMatrixKey);
  ListenSync(m_nLevelKey);
  ListenSync(m_nWidthKey);
}

TmatrProfile::~TmatrProfile() {
  Unlisten(m_nMatrixKey);
  Unlisten(m_nLevelKey);
  Unlisten(m_nWidthKey);
}

void TmatrProfile::OnKeyChanged(LONG nKey) {
  if (nKey == m_nMatrixKey) {
    const LONGLONG llRecord = Get(nKey);
    // A zero value means no record, and the previous matrix stays in force.
    if (!llRecord) return;
    // The key's value is the address of nine doubles; they are copied, so the record need not
    // outlive this call.
    std::memcpy(m_profileMatrix.m, reinterpret_cast<const void*>(static_cast<LONG_PTR>(llRecord)), sizeof(m_profileMatrix.m));
    BuildMatrix();
  } else if (nKey == m_nLevelKey) {
    m_nProtectLevel = static_cast<LONG>(Get(nKey));
  } else if (nKey == m_nWidthKey) {
    m_nProtectWidth = static_cast<LONG>(Get(nKey));
  } else {
    TmatrixSW::OnKeyChanged(nKey);
  }
}

void TmatrProfile::BuildMatrix() {
  if (m_nMode != 0) {
    BuildFixedMode(m_greyMatrix);
    m_bBuilding = 0;
    return;
  }
  double dLargest = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double dSum = 0;
      // With the saturation matrix on the left, a pixel passes through the profile matrix first
      // and the saturation second.
      for (int k = 0; k < 3; ++k) dSum += m_saturationMatrix.m[i][k] * m_profileMatrix.m[k][j];
      m_matrix.m[i][j] = dSum;
      dLargest = std::max(dLargest, std::fabs(dSum));
    }
  // All elements shrink by one factor, which keeps their ratios: a largest element of 2.2 scales
  // the matrix by 0.9.
  if (dLargest > 1.98)
    for (auto& row : m_matrix.m)
      for (double& x : row) x *= 1.98 / dLargest;
  m_bBuilding = 0;
}

TmatrPrint::TmatrPrint(RootSlot* pRoot)
    : TmatrProfile(pRoot, kPrintMatrix, kPrintMatrixParam20293, kPrintMatrixParam20294) {
  ListenSync(kPrintMatrixB);
}

TmatrPrint::~TmatrPrint() { Unlisten(kPrintMatrixB); }

void TmatrPrint::OnKeyChanged(LONG nKey) {
  // Everything but the grey record is left to the base classes.
  if (nKey != kPrintMatrixB) {
    TmatrProfile::OnKeyChanged(nKey);
    return;
  }
  // The profile's grey record holds one row of three doubles, used for all three.
  const LONGLONG llRecord = Get(nKey);
  if (!llRecord) return;
  double aRow[3];
  std::memcpy(aRow, reinterpret_cast<const void*>(static_cast<LONG_PTR>(llRecord)), sizeof(aRow));
  SetMatrixRows(&m_greyMatrix, aRow[0], aRow[1], aRow[2]);
  // The new grey row shows in mode 1 only; in other modes the rebuild gives the same matrix as
  // before.
  BuildMatrix();
}

// Listens to no grey record, so mode 1 keeps the 0.3, 0.59, 0.11 mix set by the base.
TmatrSlide::TmatrSlide(RootSlot* pRoot)
    : TmatrProfile(pRoot, kSlideMatrix, kSlideMatrixParam20297, kSlideMatrixParam20298) {}
