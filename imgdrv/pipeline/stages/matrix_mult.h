// The colour matrix stage: every 16-bit three-sample pixel multiplied by a
// 3 x 3 matrix in 10-bit fixed point, optionally faded in over a dark range.
#pragma once

#include "pipeline/stages/transform.h"

// Nine doubles, row by row: row i gives output sample i.
struct Matrix3 {
  double m[3][3];
};

void SetIdentityMatrix(Matrix3* pMatrix);
void CopyMatrix(Matrix3* pDest, const Matrix3& source);
// Every row := (a, b, c).
void SetMatrixRows(Matrix3* pMatrix, double a, double b, double c);
// Diagonal strictly within 0.99 .. 1.01, the rest strictly within -0.01 .. 0.01.
bool IsNearIdentity(const Matrix3& matrix);
// s limited to 0 .. 2: 0 the full grey mix, 1 the identity, 2 diagonal 1.5
// and the rest -0.25.
void SaturationMatrix(Matrix3* pMatrix, double s);
// element x 1024 + 0.5, truncated toward zero.
LONG MatrixFixed(double dElement);

class TmatrixMult : public TransformSW {
 public:
  explicit TmatrixMult(RootSlot* pRoot);

  StageStatus MapSample(SampleRecord* pRecord) override;
  StageStatus OnOpen() override;
  StageStatus Configure() override;
  StageStatus ProcessLines(LONG& nLines, LineBuffer* pBuffer) override;
  virtual void BuildMatrix() = 0;
  virtual bool IsIdentityMatrix();

  const Matrix3& ActiveMatrix() const { return m_matrix; }
  bool Skips() const { return m_bIdentity != 0; }
  void SetProtect(LONG nLevel, LONG nWidth) {
    m_nProtectLevel = nLevel;
    m_nProtectWidth = nWidth;
  }

 protected:
  Matrix3 m_matrix;
  BYTE m_bBuilding = 0;
  BYTE m_bIdentity = 1;
  LONG m_nProtectLevel = 0;  // the dark range in which the matrix fades in
  LONG m_nProtectWidth = 0;
  LONG m_nLines = 0;
};
