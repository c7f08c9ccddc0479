#include "pipeline/stages/response_table.h"

#include <algorithm>
#include <cmath>
#include <new>

double BuildResponseTable(double p, bool bScaleSet, double dScale, std::vector<LONG>* pTable, bool* pbOk) {
  double k = std::pow(std::fabs(p) / 100.0, 1.5);
  if (p < 0) k = -0.5 * k;
  if (bScaleSet && dScale > 0) k *= std::sqrt(dScale);
  *pbOk = false;
  try {
    pTable->assign(kResponseEntries, 0);
  } catch (const std::bad_alloc&) {
    return k;
  }
  const double dMagnitude = std::fabs(k);
  const LONG nSign = k < 0 ? -1 : 1;
  LONG* t = pTable->data();
  for (LONG i = 0; i < kResponseCentre; ++i) {
    const LONG nEntry = static_cast<LONG>(std::min(std::floor(i * dMagnitude), 16384.0));
    t[kResponseCentre + i] = nSign * nEntry;
    t[kResponseCentre - 1 - i] = -nSign * nEntry;
  }
  *pbOk = true;
  return k;
}
