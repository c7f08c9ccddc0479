/*
 * Shares two lookup tables between counted users: the constructor raises the count and fills in
 * whichever table is missing, Ensure tries again after a failure without counting twice, and the
 * last destructor frees both.
 */
#include "pipeline/stages/density_tables.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace {

// Engines run on threads of their own; the tables are made and freed under
// one lock, and read without it while a reference is held.
std::mutex g_lock;
int g_nUsers = 0;
WORD* g_pDensity = nullptr;
WORD* g_pLevel = nullptr;

WORD* MakeDensity() {
  WORD* p = new (std::nothrow) WORD[65536];
  if (!p) return nullptr;
  // Starts at 1 because the logarithm of 0 is infinite. The cap of 4 makes 65535 the largest
  // entry, as 4.0 * 65535 * 0.25.
  for (int v = 1; v < 65536; ++v) p[v] = static_cast<WORD>(std::min(-std::log10(v / 65535.0), 4.0) * 65535.0 * 0.25);
  p[0] = p[1];
  return p;
}

WORD* MakeLevel() {
  WORD* p = new (std::nothrow) WORD[65536];
  if (!p) return nullptr;
  for (int i = 0; i < 65536; ++i) p[i] = static_cast<WORD>(std::pow(10.0, -4.0 * i / 65535.0) * 65535.0);
  return p;
}

}  // namespace

CDensityTables::CDensityTables() {
  std::lock_guard<std::mutex> guard(g_lock);
  ++g_nUsers;
  if (!g_pDensity) g_pDensity = MakeDensity();
  if (!g_pLevel) g_pLevel = MakeLevel();
  m_pDensity = g_pDensity;
  m_pLevel = g_pLevel;
}

CDensityTables::~CDensityTables() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (--g_nUsers > 0) return;
  delete[] g_pDensity;
  delete[] g_pLevel;
  g_pDensity = nullptr;
  g_pLevel = nullptr;
}

bool CDensityTables::Ensure() {
  // Looks at this object's own pointers, so the lock is not needed yet.
  if (Ready()) return true;
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_pDensity) g_pDensity = MakeDensity();
  if (!g_pLevel) g_pLevel = MakeLevel();
  m_pDensity = g_pDensity;
  m_pLevel = g_pLevel;
  return Ready();
}
