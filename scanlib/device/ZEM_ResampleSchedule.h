// The schedule of the horizontal area-average (internal to the line operations).
#pragma once

#include <cstdint>
#include <vector>

#include "win/types.h"

// The area-averaging of one line, worked out once per geometry: for every
// output pixel a run of the same number of consecutive source pixels from a
// start and a weight for each (0 for those it does not use), so the sample
// loop reads at fixed distances, with no branch and no division but the one
// multiply of FastDivider.
struct XSchedule {
  DWORD dwDstRes = 0, dwSrcRes = 0, dwDstPixels = 0, dwSrcPixels = 0, dwChannels = 0;
  DWORD dwTerms = 0;                  // source pixels per output pixel
  std::vector<std::uint32_t> start;   // [k]: first sample of the run
  std::vector<std::uint32_t> weight;  // [k * dwTerms + t]: weight of the run's pixel t
};

// Resamples the leading part of an 8-bit line sixteen samples at a time, and
// the rest sample by sample, when the processor has byte shuffles and the
// geometry suits them (downsampling, sums that fit 16 bits); FALSE leaves the
// line untouched for the general loop. May run in place.
BOOL ResampleX8Shuffled(BYTE* pDst, const BYTE* pSrc, const XSchedule& s);
