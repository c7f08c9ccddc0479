// The channel-order conversions at the two ends of the chain: the scanner's
// 8-bit BGR pixels widened to the working RGB samples, and the working
// samples narrowed to the 8-bit BGR pixels of a bitmap. SSSE3 byte shuffles
// do whole blocks where the processor has them unless bPortable asks for the
// plain loops (their reference); the plain loops do the rest.
#pragma once

#include <cstddef>

#include "win/types.h"

// d[3p + k] = s[3p + 2 - k] << 8.
void WidenBgr8(const BYTE* s, WORD* d, size_t nPixels, bool bPortable = false);
// d[3p + k] = s[3p + 2 - k] >> 8.
void NarrowToBgr8(const WORD* s, BYTE* d, size_t nPixels, bool bPortable = false);
