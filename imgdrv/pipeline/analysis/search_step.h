// The parabola step of the line searches: where the parabola through the
// costs at 0, 1 and 2 steps has its minimum, in steps.
#pragma once

#include <algorithm>
#include <cmath>

// t = (4 c1 - 3 c0 - c2) / (4 c1 - 2 c0 - 2 c2). A flat or inverted triple
// has no minimum between the probes: the middle probe, the best one seen,
// is kept, and t never leaves the probed span.
inline double ParabolaStep(double c0, double c1, double c2) {
  const double dDen = 4 * c1 - 2 * c0 - 2 * c2;
  if (!(dDen < 0)) return 1.0;
  const double t = (4 * c1 - 3 * c0 - c2) / dDen;
  return std::isfinite(t) ? std::clamp(t, 0.0, 2.0) : 1.0;
}
