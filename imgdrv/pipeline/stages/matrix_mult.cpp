/*
 * Multiplies 16-bit colour pixels in place by a matrix that derived classes build in m_matrix.
 * OnOpen decides whether the matrix is close enough to the identity to skip, Configure adds a skip
 * for other formats, and ProcessLines fetches the lines from its base before changing them. The
 * arithmetic is 32-bit fixed point with 1024 standing for 1.0, so coefficients are limited first
 * and results afterwards.
 */
#include "pipeline/stages/matrix_mult.h"

#include <algorithm>
#include <cmath>

namespace {

// A coefficient of at most this size keeps three products of 16-bit samples
// within 32 bits; profile matrices stay far below it.
constexpr LONG kCoefficientLimit = 10922;

struct FixedMatrix {
  LONG k[3][3];
};

// Elements beyond about 10.67 either way are cut to the limit. At the limit three full samples sum
// to 3 x 10922 x 65535 = 2147319810, just inside a signed 32-bit value.
FixedMatrix ToFixed(const Matrix3& matrix) {
  FixedMatrix f;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) f.k[i][j] = std::clamp(MatrixFixed(matrix.m[i][j]), -kCoefficientLimit, kCoefficientLimit);
  return f;
}

inline WORD Limit(LONG nSum) {
  if (nSum < 0) return 0;
  // 0x3FFFFFF is the largest sum that still shifts down to 65535; anything above would wrap in the
  // WORD.
  if (nSum > 0x3FFFFFF) return 65535;
  return static_cast<WORD>(nSum >> 10);
}

inline void MultiplyPixel(const FixedMatrix& f, WORD* p) {
  // All three samples are read before the first is written, as every output needs the original
  // values.
  const LONG r = p[0], g = p[1], b = p[2];
  p[0] = Limit(f.k[0][0] * r + f.k[0][1] * g + f.k[0][2] * b);
  p[1] = Limit(f.k[1][0] * r + f.k[1][1] * g + f.k[1][2] * b);
  p[2] = Limit(f.k[2][0] * r + f.k[2][1] * g + f.k[2][2] * b);
}

// The hot loop: nine multiplies a pixel, no branch but the clamps.
void MultiplyPixels(const FixedMatrix& f, WORD* p, size_t nPixels) {
  for (size_t i = 0; i < nPixels; ++i, p += 3) MultiplyPixel(f, p);
}

// Pixels whose three samples all lie below the top of the dark range get the
// matrix faded in: samples at or below its bottom stay, the rest move toward
// the matrixed value in proportion to their place in the range.
void MultiplyPixelsProtected(const FixedMatrix& f, WORD* p, size_t nPixels, LONG nLevel, LONG nWidth) {
  // Level 10 and width 4 give a range from 2048 to 3072.
  const LONG nTop = nLevel * 256 + nWidth * 128;
  const LONG nLow = nLevel * 256 - nWidth * 128;
  const LONG nSpan = nWidth * 256;
  for (size_t i = 0; i < nPixels; ++i, p += 3) {
    // One sample at or above the top is enough for the whole pixel to get the full matrix.
    if (!(p[0] < nTop && p[1] < nTop && p[2] < nTop)) {
      MultiplyPixel(f, p);
      continue;
    }
    const LONG in[3] = {p[0], p[1], p[2]};
    for (int c = 0; c < 3; ++c) {
      const LONG v = in[c];
      // The span test also keeps a zero width from reaching the division.
      if (v <= nLow || nSpan <= 0) continue;
      const LONG nSum = f.k[c][0] * in[0] + f.k[c][1] * in[1] + f.k[c][2] * in[2];
      // The weight runs from 0 at nLow to 1 at nTop. In the range 2048 .. 3072, a sample of 2560
      // with matrixed value 4096 becomes 2048 + 2048 x 512 / 1024 = 3072. The product can exceed
      // 32 bits, hence LONGLONG.
      const LONGLONG nFaded = nLow + (static_cast<LONGLONG>(nSum >> 10) - nLow) * (v - nLow) / nSpan;
      p[c] = static_cast<WORD>(std::clamp<LONGLONG>(nFaded, 0, 65535));
    }
  }
}

}  // namespace

void SetIdentityMatrix(Matrix3* pMatrix) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) pMatrix->m[i][j] = i == j ? 1.0 : 0.0;
}

void CopyMatrix(Matrix3* pDest, const Matrix3& source) { *pDest = source; }

void SetMatrixRows(Matrix3* pMatrix, double a, double b, double c) {
  for (auto& row : pMatrix->m) {
    row[0] = a;
    row[1] = b;
    row[2] = c;
  }
}

bool IsNearIdentity(const Matrix3& matrix) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double x = matrix.m[i][j];
      const bool bNear = i == j ? (x > 0.99 && x < 1.01) : (x > -0.01 && x < 0.01);
      if (!bNear) return false;
    }
  return true;
}

void SaturationMatrix(Matrix3* pMatrix, double s) {
  s = std::clamp(s, 0.0, 2.0);
  const double a = s - 1;
  // Each row sums to 1 up to rounding, so greys keep their level. For s = 0.5 the diagonal is
  // 0.667 and the rest 0.167; for s = 1.5 they are 1.25 and -0.125.
  const double dDiagonal = 1 + (s < 1 ? a * 2 / 3 : a * 0.5);
  const double dOther = s < 1 ? 0.3333333 - s / 3 : a * -0.25;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) pMatrix->m[i][j] = i == j ? dDiagonal : dOther;
}

LONG MatrixFixed(double dElement) {
  const double v = dElement * 1024 + 0.5;
  // Written as a negated test so that NaN, which fails every comparison, also ends here and gives
  // -2147483647 instead of an undefined conversion.
  if (!(v > -2147483648.0 && v < 2147483647.0)) return v > 0 ? 2147483647 : -2147483647;
  return static_cast<LONG>(v);  // truncation toward zero: -0.125 gives -127
}

TmatrixMult::TmatrixMult(RootSlot* pRoot) : TransformSW(pRoot) { SetIdentityMatrix(&m_matrix); }

bool TmatrixMult::IsIdentityMatrix() { return IsNearIdentity(m_matrix); }

StageStatus TmatrixMult::OnOpen() {
  m_bIdentity = IsIdentityMatrix();
  m_bBuilding = 0;
  m_bActive = !m_bIdentity;
  return kStatusOk;
}

StageStatus TmatrixMult::Configure() {
  // Only ever adds the skip; OnOpen has to run again to judge the matrix afresh.
  if (m_descInput.format != kFormatRgb16) m_bIdentity = 1;
  m_bActive = !m_bIdentity;
  m_nLines = 0;
  return kStatusOk;
}

StageStatus TmatrixMult::ProcessLines(LONG& nLines, LineBuffer* pBuffer) {
  const StageStatus st = TransformSW::ProcessLines(nLines, pBuffer);
  // The status is tested first, so the buffer is not touched after a failed read.
  if (st || m_bBuilding || m_bIdentity || !pBuffer->pData || m_descInput.width <= 0) return st;
  const LONG nHeld = std::min(nLines, pBuffer->LinesThatFit(m_descInput.bytesPerLine));
  const size_t nPixels = static_cast<size_t>(nHeld) * static_cast<size_t>(m_descInput.width);
  // Converted on each call, so coefficients changed between two calls apply from the next lines.
  const FixedMatrix f = ToFixed(m_matrix);
  WORD* pSamples = reinterpret_cast<WORD*>(pBuffer->pData);
  if (m_nProtectLevel == 0 && m_nProtectWidth == 0) MultiplyPixels(f, pSamples, nPixels);
  else MultiplyPixelsProtected(f, pSamples, nPixels, m_nProtectLevel, m_nProtectWidth);
  m_nLines += nHeld;
  return kStatusOk;
}

StageStatus TmatrixMult::MapSample(SampleRecord* pRecord) {
  const StageStatus stUpstream = TransformSW::MapSample(pRecord);
  if (!stUpstream || !pRecord || m_descInput.format != kFormatRgb16 || m_bIdentity) return stUpstream;
  // Uses the same coefficients and limits as the plain line loop, so the sample record gets the
  // same rounding.
  MultiplyPixel(ToFixed(m_matrix), pRecord->secondTriple);
  return stUpstream;
}
