// Reals on the blackboard travel as signed 16.16 fixed point.
#pragma once

#include <cmath>

#include "win/types.h"

// x * 65536 + 0.5, truncated toward zero. Values beyond the 32-bit range
// saturate and NaN gives 0, so a wild double never becomes undefined behaviour.
inline LONG DoubleToFixed(double x) {
  const double v = x * 65536.0 + 0.5;
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<LONG>(v);
}

inline double FixedToDouble(LONG n) { return n * (1.0 / 65536.0); }
inline float FixedToFloat(LONG n) { return static_cast<float>(n) * (1.0f / 65536.0f); }
