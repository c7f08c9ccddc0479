/*
 * Corrects 16-bit colour pixels by converting them to densities, shifting each channel by its
 * differences to the others, converting back and mixing the levels with a matrix. TinterImage
 * holds the coefficients and tables and does the arithmetic for one pixel; TpaperInterImage owns
 * one such record and runs it over the lines in place. Coefficients are fixed-point numbers in
 * which 1024 stands for 1.0.
 */
#include "pipeline/stages/inter_image.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pipeline/engine/keys.h"
#include "pipeline/stages/matrix_mult.h"

namespace {

// The density change of a channel of density x against another of density
// y: the first coefficient serves when the other is lighter (lower density).
inline LONG Term(LONG x, LONG y, LONG kLower, LONG kHigher) {
  // With x = 3000, y = 1000 and kLower = 512 the result is 2000 * 512 / 1024 = 1000; with x and y
  // exchanged and kHigher = 512 it is -1000. The product is 64 bits wide because a density
  // difference times a coefficient can exceed a LONG.
  return y < x ? static_cast<LONG>((static_cast<LONGLONG>(x - y) * kLower) >> 10)
               : -static_cast<LONG>((static_cast<LONGLONG>(y - x) * kHigher) >> 10);
}

}  // namespace

TinterImage::TinterImage(RootSlot* pRoot) : TransformSW(pRoot) { LoadCoefficients(); }

void TinterImage::LoadCoefficients() {
  if (Get(kNegMatrix6x3)) {
    double k[18];
    GetMatrix18(kNegMatrix6x3, k);
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 6; ++j) m_k[c][j] = MatrixFixed(k[c * 6 + j]);
  }
  if (const LONGLONG llRecord = Get(kNegMatrix3x3)) {
    double m[9];
    std::memcpy(m, reinterpret_cast<const void*>(static_cast<LONG_PTR>(llRecord)), sizeof(m));
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 3; ++j) m_m[c][j] = MatrixFixed(m[c * 3 + j]);
  }
}

void TinterImage::Correct(WORD* pPixel) const {
  const WORD* D = m_tables.Density();
  const WORD* L = m_tables.Level();
  // The density tables must be ready before this point, which OnOpen ensures through TablesReady.
  // The three densities are read first, so each channel is corrected from the unchanged values of
  // the others.
  const LONG A = D[pPixel[0]], B = D[pPixel[1]], C = D[pPixel[2]];
  const LONG aDensity[3] = {
      A + Term(A, B, m_k[0][0], m_k[0][1]) + Term(A, C, m_k[0][2], m_k[0][3]) + Term(2 * A, B + C, m_k[0][4], m_k[0][5]),
      B + Term(B, A, m_k[1][0], m_k[1][1]) + Term(B, C, m_k[1][2], m_k[1][3]) + Term(2 * B, A + C, m_k[1][4], m_k[1][5]),
      C + Term(C, A, m_k[2][0], m_k[2][1]) + Term(C, B, m_k[2][2], m_k[2][3]) + Term(2 * C, A + B, m_k[2][4], m_k[2][5]),
  };
  LONGLONG x[3];
  // The corrected density is an index into the level table, so it has to be brought back to 0 to
  // 65535.
  for (int c = 0; c < 3; ++c) x[c] = L[std::clamp<LONG>(aDensity[c], 0, 65535)];
  for (int c = 0; c < 3; ++c) {
    const LONGLONG nSum = m_m[c][0] * x[0] + m_m[c][1] * x[1] + m_m[c][2] * x[2];
    // The 64-bit sum is scaled back by 1024 and limited to a WORD; with the identity matrix a
    // level x gives x * 1024 >> 10 = x.
    pPixel[c] = nSum < 0 ? 0 : static_cast<WORD>(std::min<LONGLONG>(nSum >> 10, 65535));
  }
}

TpaperInterImage::TpaperInterImage(RootSlot* pRoot) : TransformSW(pRoot) {}

TpaperInterImage::~TpaperInterImage() = default;

StageStatus TpaperInterImage::OnOpen() {
  // The record is made at the first open and kept for later ones.
  if (!m_pRecord) m_pRecord.reset(new (std::nothrow) TinterImage(m_pRoot));
  if (!m_pRecord) return kStatusFailure;
  if (!m_pRecord->TablesReady()) return kStatusFailure;
  // A profile loaded after the record was made still reaches it.
  m_pRecord->LoadCoefficients();
  m_bActive = 1;
  return kStatusOk;
}

StageStatus TpaperInterImage::ProcessLines(LONG& nLines, LineBuffer* pBuffer) {
  const StageStatus st = TransformSW::ProcessLines(nLines, pBuffer);
  // While held, or for formats other than 9, the lines go on unchanged with the base class's
  // status.
  if (st || m_bHold || !m_bActive || !m_pRecord || !pBuffer->pData || m_descInput.format != kFormatRgb16 || nLines <= 0)
    return st;
  const LONG nHeld = std::min(nLines, pBuffer->LinesThatFit(m_descInput.bytesPerLine));
  const size_t nPixels = static_cast<size_t>(nHeld) * static_cast<size_t>(std::max<LONG>(m_descInput.width, 0));
  WORD* p = reinterpret_cast<WORD*>(pBuffer->pData);
  // The pixels are walked as one run across line ends, which works because format 9 has no
  // padding: a line is exactly 6 bytes times the width.
  for (size_t i = 0; i < nPixels; ++i, p += 3) m_pRecord->Correct(p);
  return kStatusOk;
}

StageStatus TpaperInterImage::MapSample(SampleRecord* pRecord) {
  const StageStatus stUpstream = TransformSW::MapSample(pRecord);
  if (!stUpstream || !pRecord || !m_bActive || !m_pRecord || m_descInput.format != kFormatRgb16) return stUpstream;
  m_pRecord->Correct(pRecord->secondTriple);
  return stUpstream;
}
