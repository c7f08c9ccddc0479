// The bounded Laplacian response of the soften and sharpen filters: for a
// second difference L (4c minus the four neighbours) the amount added to c.
#pragma once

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
