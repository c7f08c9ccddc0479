/*
 * Blurs each sample with its eight neighbours of the same channel, using the middle three of the
 * five rows it is handed. Configure settles from layout, format and switch whether the stage
 * passes lines through.
 */
#include "pipeline/stages/descreen.h"

#include <algorithm>
#include <cstring>

#include "pipeline/engine/keys.h"

// kDescreenValue reads 0 and ignores puts: Transform's GetValue and PutValue.
Tdescreen::Tdescreen(RootSlot* pRoot) : Tbuf5(pRoot) { Provide(kDescreenValue); }

Tdescreen::~Tdescreen() { Unprovide(kDescreenValue); }

StageStatus Tdescreen::Configure() {
  m_bPassThrough = m_descInput.layout != kLayoutWorking || m_descInput.format == kFormatBilevel ||
                   m_descInput.format == kFormatBilevel2 || !m_bEnabled;
  return Tbuf5::Configure();
}

int Tdescreen::FilterLine(WORD* pOut, WORD*, WORD* pRow1, WORD* pRow2, WORD* pRow3, WORD*) {
  if (m_descInput.layout != kLayoutWorking) return 1;
  const size_t s = m_descInput.channels;
  const size_t nSamples = static_cast<size_t>(std::max<LONG>(m_descInput.width, 0)) * s;
  std::memcpy(pOut, pRow2, nSamples * sizeof(WORD));  // the first and the last pixel stay
  if (nSamples < 3 * s || !pRow1 || !pRow3) return 1;
  const WORD *u = pRow1, *c = pRow2, *d = pRow3;
  for (size_t x = s; x < nSamples - s; ++x) {
    // Stepping by s stays within one channel. The weights 4, 2 and 1 add up to 16, which the shift
    // by 4 divides out; 16 * 65535 fits a ULONG.
    const ULONG nSum = 4u * c[x] + 2u * (u[x] + d[x] + c[x - s] + c[x + s]) + u[x - s] + u[x + s] + d[x - s] + d[x + s];
    pOut[x] = static_cast<WORD>(nSum >> 4);
  }
  return 1;
}
