// The slide's neutralisation in density: each pixel's densities lose the
// reference densities of the film, and the neutral part of the pixel goes
// through a tone map while its hue is kept.
#pragma once

#include "pipeline/stages/density_tables.h"
#include "pipeline/stages/tonemap.h"

class TtransparencySurround {
 public:
  TtransparencySurround() = default;

  bool Ready() { return m_tables.Ensure(); }
  // Each reference := log10(level / 65535) x -65535 / 4, truncated (a level
  // of 0 counts as 1).
  void SetDensities(LONG nFirst, LONG nSecond, LONG nThird);
  LONG Reference(int i) const { return m_anRef[i]; }
  // In place: the channel of least remaining density m goes to M[m], the
  // other two keep their distance to it. M is indexed by density.
  void Neutralize(const Ttonemap& map, WORD* pFirst, WORD* pSecond, WORD* pThird) const;
  const CDensityTables& Tables() const { return m_tables; }

 private:
  CDensityTables m_tables;
  LONG m_anRef[3] = {65535, 65535, 65535};
};
