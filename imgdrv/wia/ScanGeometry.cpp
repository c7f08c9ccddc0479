/*
 * Converts engine lengths to pixels and merges the two axes' resolution lists in one ascending
 * pass, using integer steps whose truncation is part of the result.
 */
#include "ScanGeometry.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr LONG kSentinelResolution = 123456789;

}  // namespace

LONG EngineUnitsToPixels(DWORD dwEngine, LONG lResolution) {
  // 2550 units at 200 dpi: 2550000 / 300 = 8500, times 200 / 1000 = 1700 pixels.
  return static_cast<LONG>(static_cast<int32_t>(dwEngine) * 1000 / 300 * lResolution / 1000);
}

LONG MinimumExtent(DWORD dwEngine, LONG lResolution) {
  return std::max(EngineUnitsToPixels(dwEngine, lResolution), static_cast<LONG>(lResolution * 0.1));
}

void MergeResolutions(const LONG* pX, LONG nX, const LONG* pY, LONG nY, LONG lLow, LONG lHigh, LONG lDefault,
                      std::vector<LONG>* pList, LONG* plQuality) {
  pList->clear();
  LONG lQuality = 0;
  for (LONG i = 0, j = 0;;) {
    const LONG x = i < nX ? pX[i] : kSentinelResolution;
    const LONG y = j < nY ? pY[j] : kSentinelResolution;
    const LONG v = std::min(x, y);
    if (v == kSentinelResolution) break;
    // Both indexes advance on a shared value, so {100, 200} and {200, 300} give 100, 200, 300.
    i += x == v;
    j += y == v;
    if (v >= lLow && v <= lHigh) pList->push_back(v);
    if (lQuality == 0 && v > lDefault) lQuality = v;
  }
  *plQuality = lQuality ? lQuality : lDefault;
}
