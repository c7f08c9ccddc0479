/*
 * Builds a 256-entry contrast curve, black up to 10 and white from 170 with a 1/2.2 power between,
 * and stores three copies, so the buffer must hold 768 bytes.
 */
#include <cmath>
#include <cstring>

#include "ScanHelpers.h"

void BuildDefaultGamma(BYTE* pbyTable) {
  for (int i = 0; i < 256; ++i) {
    float v = 0;
    // Input 90 gives 80 * 255 / 160 = 127.5, which the power step lifts to 186.
    if (i > 170)
      v = 255;
    else if (i >= 10)
      v = static_cast<float>((i - 10) * 255.0 / 160.0);
    pbyTable[i] = static_cast<BYTE>(std::pow(v / 255.0, 0.4545454446934474) * 255.0);
  }
  std::memcpy(pbyTable + 256, pbyTable, 256);
  std::memcpy(pbyTable + 512, pbyTable, 256);
}
