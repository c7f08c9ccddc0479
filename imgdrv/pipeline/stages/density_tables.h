// The process-wide density tables: level to density and density to level
// (transmittance), 65,536 entries each, a density unit being 4 / 65535 of an
// optical density. Made together on first use and freed with the last user.
#pragma once

#include "win/types.h"

// One user's counted reference. Construction takes a reference and makes the
// tables when they do not exist yet; Ready tells whether they could be made.
class CDensityTables {
 public:
  CDensityTables();
  ~CDensityTables();
  CDensityTables(const CDensityTables&) = delete;
  CDensityTables& operator=(const CDensityTables&) = delete;

  // Makes the tables that are missing (after a failed allocation); false when
  // they still cannot be had.
  bool Ensure();
  bool Ready() const { return m_pDensity && m_pLevel; }
  // entry v = floor(min(-log10(v / 65535), 4) * 65535 / 4); entry 0 = entry 1.
  const WORD* Density() const { return m_pDensity; }
  // entry i = floor(10^(-4 i / 65535) * 65535).
  const WORD* Level() const { return m_pLevel; }

 private:
  const WORD* m_pDensity = nullptr;
  const WORD* m_pLevel = nullptr;
};
