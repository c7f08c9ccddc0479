// The bounded Laplacian response of the soften and sharpen filters: for a
// second difference L (4c minus the four neighbours) the amount added to c.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "win/types.h"

// Index L + kResponseCentre for L in -65536 .. 65535.
inline constexpr LONG kResponseEntries = 131072;
inline constexpr LONG kResponseCentre = 65536;

// k = (|p| / 100)^1.5 (-0.5 k for a negative p), times sqrt(scale) when
// bScaleSet; entry for L >= 0 = min(floor(L |k|), 16384), for L < 0 the
// negated entry of -L - 1; all negated for k < 0. Returns k; false through
// pbOk when the memory could not be had.
double BuildResponseTable(double p, bool bScaleSet, double dScale, std::vector<LONG>* pTable, bool* pbOk);

// The entry for L (-65536 .. 65535) of the table built for factor k.
inline LONG LaplacianResponse(LONG L, double k) {
  const LONG i = L < 0 ? -L - 1 : L;
  const LONG nEntry = static_cast<LONG>(std::min(std::floor(i * std::fabs(k)), 16384.0));
  return (L < 0) != (k < 0) ? -nEntry : nEntry;
}

// Whether the vector kernels compute the table's values for factor k: every
// finite k (a product that overflows still floors and bounds the same way).
inline bool ResponseComputable(double k) { return std::isfinite(k); }

// pOut[j] = the response to pL[j] (each in -65535 .. 65535) in AVX2; false,
// with nothing written, without AVX2 or for a factor not computable.
bool LaplacianResponsesAvx2(const LONG* pL, LONG n, double k, LONG* pOut);
