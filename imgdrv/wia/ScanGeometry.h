// The arithmetic that turns the scan engine's limits into WIA terms, apart
// from the engine so that it can be held against its examples.
#pragma once

#include <vector>

#include "win/types.h"

// 1/300 inch to pixels at the resolution, in the engine's 32-bit steps
// (each division truncating).
LONG EngineUnitsToPixels(DWORD dwEngine, LONG lResolution);
// A minimum extent: never below a tenth of an inch.
LONG MinimumExtent(DWORD dwEngine, LONG lResolution);

// The two ascending engine lists merged, each value once, those within
// lLow..lHigh kept; the quality resolution is the first merged value above
// the default (the default when there is none).
void MergeResolutions(const LONG* pX, LONG nX, const LONG* pY, LONG nY, LONG lLow, LONG lHigh, LONG lDefault,
                      std::vector<LONG>* pList, LONG* plQuality);
