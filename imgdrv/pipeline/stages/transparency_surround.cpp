/*
 * Shifts pixels in density, converting levels to densities and back through lookup tables; without
 * those tables or a full-size map the pixel stays unchanged.
 */
#include "pipeline/stages/transparency_surround.h"

#include <algorithm>
#include <cmath>

void TtransparencySurround::SetDensities(LONG nFirst, LONG nSecond, LONG nThird) {
  const LONG a[3] = {nFirst, nSecond, nThird};
  // A level of 6554 gives 16383. The lower limit of 1 avoids the logarithm of 0.
  for (int i = 0; i < 3; ++i)
    m_anRef[i] = static_cast<LONG>(std::log10(std::clamp<LONG>(a[i], 1, 65535) / 65535.0) * -65535 * 0.25);
}

void TtransparencySurround::Neutralize(const Ttonemap& map, WORD* pFirst, WORD* pSecond, WORD* pThird) const {
  const WORD* pDensity = m_tables.Density();
  const WORD* pLevel = m_tables.Level();
  if (!pDensity || !pLevel || !map.CoversSamples()) return;
  WORD* p[3] = {pFirst, pSecond, pThird};
  LONG d[3];
  for (int i = 0; i < 3; ++i) d[i] = std::clamp<LONG>(pDensity[*p[i]] - m_anRef[i], 0, 65535);
  int j = 0;
  if (d[1] < d[j]) j = 1;
  if (d[2] < d[j]) j = 2;
  // One shift serves all three channels: densities 100, 300, 500 with map[100] = 150 become 150,
  // 350, 550.
  const LONG nMove = static_cast<LONG>(map[d[j]]) - d[j];
  for (int i = 0; i < 3; ++i) *p[i] = pLevel[std::clamp<LONG>(d[i] + nMove, 0, 65535)];
}
