#include "ServiceData.h"

#include <cstdint>
#include <initializer_list>

namespace {

// a - b in signed 32-bit arithmetic, wrapping as the counters do.
int32_t Since(LONG a, LONG b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

// The 5130 reports feeder trouble as code 24, the other models as 4 or 6.
int MatchingErrors(const SERVICE_DATA& d) {
  int n = 0;
  for (DWORD e : {d.dwError1, d.dwError2, d.dwError3}) n += d.b5130 ? e == 24 : (e == 4 || e == 6);
  return n;
}

}  // namespace

SERVICE_ADVICE AdviseService(const SERVICE_DATA& d) {
  const int32_t S = Since(d.nAdfPages, d.nPagesAtClean);
  const int32_t R = Since(d.nAdfPages, d.nPagesAtRoller);
  // Pages per thousand jams, in single precision.
  const float r = d.nJams != 0 ? static_cast<float>(static_cast<uint32_t>(d.nAdfPages) * 1000.0 / d.nJams) : 0.0f;
  const bool bothErrors4 = d.dwError1 == 4 && d.dwError2 == 4;

  SERVICE_ADVICE advice;
  advice.bClean = S >= 25000 || (S >= 10000 && r > 1.5f);
  if (d.b5130)
    advice.bClean = advice.bClean || (S >= 2000 && bothErrors4 && d.dwError1Pages - d.dwError2Pages < 1000 &&
                                      static_cast<uint32_t>(d.nAdfPages) - d.dwError1Pages < 500);
  else
    advice.bClean = advice.bClean || (S >= 5000 && bothErrors4);

  const int E = MatchingErrors(d);
  advice.bReplace = R >= 75000 || (R >= 25000 && S <= 10000 && E > 1 && r > 5.0f) ||
                    (R >= 10000 && S <= 5000 && E == 3 && r > 10.0f);
  return advice;
}
