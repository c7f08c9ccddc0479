/*
 * Builds, combines and inverts lookup curves held in one heap array of 16-bit entries that the
 * object allocates and frees. Several generators draw through SetSegment, which works in fixed
 * point and ends in MarkChanged, so they set their own flags only after the last segment. The
 * flags record what is known of the entries: whether they are the identity, run one way, or still
 * match m_dGamma. Order is checked late, at the first InverseLookup after a change, and decides
 * between binary and linear search. A count of 0 means an empty map.
 */
#include "pipeline/stages/tonemap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "win/memory.h"

namespace {

// A gamma of 0 or below has no curve: such requests leave the map as it is.
bool UsableGamma(double g) { return g > 0.0 && std::isfinite(g); }

// Limits before narrowing, so a value out of range saturates instead of wrapping: 70000 with a
// limit of 65535 gives 65535, not 4464.
WORD ToEntry(long long v, LONG nMax) { return static_cast<WORD>(std::clamp<long long>(v, 0, nMax)); }

// The entries come back unfilled, and the caller frees them with HeapFree on the process heap.
// Null means a count of 0 or below, or a failed allocation.
WORD* AllocEntries(LONG nCount) {
  if (nCount <= 0) return nullptr;
  return static_cast<WORD*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(nCount) * sizeof(WORD)));
}

// Writes into pOut the inverse of pMap: for each value v the smallest index
// whose entry reaches v (entry >= v on a rising map, <= v on a falling one).
// The answer moves one way with v, so one sweep serves every value.
void InverseSweep(const WORD* pMap, LONG nCount, WORD* pOut) {
  const LONG nLast = nCount - 1;
  LONG i = 0;
  // The index is never reset between values. For {0, 2, 2, 3} the values 0 to 3 give 0, 1, 1, 3; a
  // value above the top entry gets the last index.
  if (pMap[0] < pMap[nLast]) {
    for (LONG v = 0; v < nCount; ++v) {
      while (i < nLast && pMap[i] < v) ++i;
      pOut[v] = static_cast<WORD>(i);
    }
  } else {
    // On a falling map the index grows as v shrinks, so v runs downward: {3, 2, 2, 0} gives 0 for
    // 3, 1 for 2, and 3 for both 1 and 0.
    for (LONG v = nLast; v >= 0; --v) {
      while (i < nLast && v < pMap[i]) ++i;
      pOut[v] = static_cast<WORD>(i);
    }
  }
}

}  // namespace

LONG LinearMap(double v, double a, double b, double c, double d) {
  if (a == b) return static_cast<LONG>(d);
  double w;
  // Both directions are tested so that a may lie above b: with 10..0 mapped onto 0..100, 12 gives
  // 0 and 2.5 gives 75.
  if ((a < b && v < a) || (a > b && v > a)) w = c;
  else if ((a < b && v > b) || (a > b && v < b)) w = d;
  else w = (v - a) / (b - a) * (d - c) + c;
  // Adding 0.499 before truncation sends an exact half toward zero: 2.5 becomes 2, 2.6 becomes 3.
  return static_cast<LONG>(w >= 0 ? w + 0.499 : w - 0.499);
}

Ttonemap::Ttonemap(LONG nCount, LONG nType)
    : m_nCount(0),
      m_pEntries(AllocEntries(nCount)),
      m_nType(nType),
      m_bCurveValid(0),
      m_bIdentity(0),
      m_dGamma(1.0),
      m_bMonotonic(0),
      m_bOrderDirty(0) {
  // The count stays 0 when allocation fails, and the other methods rely on that to keep away from
  // the null array.
  if (!m_pEntries) return;
  m_nCount = nCount;
  if (nType == kTypeSRGB) SetSRGB();
  else if (nType == kTypeSRGB2) SetSRGB2();
  else SetIdentity();
}

Ttonemap::~Ttonemap() {
  if (m_pEntries) HeapFree(GetProcessHeap(), 0, m_pEntries);
}

// For writers that know nothing about the new shape: no property is assumed, and the order is
// worked out when an inverse lookup next needs it.
void Ttonemap::MarkChanged() {
  m_bIdentity = 0;
  m_bMonotonic = 0;
  m_bCurveValid = 0;
  m_bOrderDirty = 1;
}

void Ttonemap::SetIdentity() {
  if (!m_nCount || m_bIdentity) return;
  for (LONG i = 0; i < m_nCount; ++i) m_pEntries[i] = static_cast<WORD>(std::min<LONG>(i, 65535));
  m_bIdentity = 1;
  m_bMonotonic = 1;
  m_bOrderDirty = 0;
  m_bCurveValid = 0;
}

void Ttonemap::SetSegment(LONG x0, LONG y0, LONG x1, LONG y1, bool bClamp) {
  if (!m_nCount) return;
  // Clamping to count - 1 keeps the outputs usable as indices into a map of the same size.
  const LONG nMax = bClamp ? m_nCount - 1 : 65535;
  if (x0 == x1) {
    if (x0 >= 0 && x0 < m_nCount) m_pEntries[x0] = ToEntry(y0, nMax);
  } else {
    if (x0 > x1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    // 64 bits, so a full-range rise over a long run cannot overflow.
    const long long llSlope = (static_cast<long long>(y1) - y0) * 32768 / (static_cast<long long>(x1) - x0);
    const LONG xStart = std::max<LONG>(x0, 0);
    const LONG xEnd = std::min<LONG>(x1, m_nCount - 1);
    // Starts at the height the line has at the first index inside the map. From (-2, 0) to (2, 8)
    // the slope is 2, so entry 0 gets 4. The accumulator carries 15 fractional bits, dropped by
    // the shift.
    long long llAcc = static_cast<long long>(y0) * 32768 + llSlope * (static_cast<long long>(xStart) - x0);
    for (LONG x = xStart; x <= xEnd; ++x, llAcc += llSlope) m_pEntries[x] = ToEntry(llAcc >> 15, nMax);
  }
  MarkChanged();
}

void Ttonemap::SetLevels(LONG nLow, LONG nHigh) {
  const LONG nTop = m_nCount - 1;
  SetSegment(0, 0, nLow, 0, true);
  SetSegment(nLow, 0, nHigh, nTop, true);
  // Also rewrites entry nHigh, where the truncated slope of the ramp can end one low: with 256
  // entries and levels 0 and 200 the ramp reaches 254 there, and this makes it 255.
  SetSegment(nHigh, nTop, nTop, nTop, true);
}

void Ttonemap::Scale(double dFactor) {
  if (!m_nCount || !std::isfinite(dFactor)) return;
  for (LONG i = 0; i < m_nCount; ++i)
    m_pEntries[i] = ToEntry(static_cast<long long>(std::max(0.0, m_pEntries[i] * dFactor + 0.5)), m_nCount - 1);
  MarkChanged();
}

void Ttonemap::SetSRGBCurve(double dBreak, double dSlope, double dFactor, double dOffset) {
  if (!m_nCount) return;
  const double n1 = m_nCount - 1;
  for (LONG i = 0; i < m_nCount; ++i) {
    const double t = n1 > 0 ? i / n1 : 0.0;
    // Straight up to dBreak, a power curve above it. At t = 1 both callers' constants give 1
    // (1.055 - 0.055 and 1.08 - 0.08), and the minimum stops rounding from going past the top
    // entry.
    const double v = t <= dBreak ? t * dSlope * n1 : std::min((std::pow(t, 1.0 / 2.4) * dFactor - dOffset) * n1, n1);
    m_pEntries[i] = static_cast<WORD>(static_cast<LONG>(v + 0.5));
  }
  m_bCurveValid = 1;
  m_bMonotonic = 1;
  m_bOrderDirty = 0;
  m_bIdentity = 0;
  m_dGamma = 2.2;
}

void Ttonemap::SetSRGB() { SetSRGBCurve(0.00304, 12.92, 1.055, 0.055); }
void Ttonemap::SetSRGB2() { SetSRGBCurve(0.007063, 6.967735, 1.08, 0.08); }

void Ttonemap::SetGamma(double dGamma) {
  if (m_nCount < 2 || m_nType == kTypeSRGB || !UsableGamma(dGamma)) return;
  if (dGamma >= 0.99 && dGamma <= 1.01) {
    SetIdentity();
    // Set after SetIdentity, which clears m_bCurveValid and does not touch the gamma.
    m_dGamma = dGamma;
    m_bCurveValid = 1;
    return;
  }
  if (m_bCurveValid && std::fabs(m_dGamma - dGamma) < 0.001) return;
  m_dGamma = dGamma;
  const LONG n = m_nCount;
  const double n1 = n - 1;
  const bool bPlain = m_nType == kTypePlain || m_nType == kTypeExactStart;
  const LONG k0 = bPlain ? 0 : static_cast<LONG>(n * 0.018);
  // Raises the contrast of the power part while keeping its end at 1, since 1 * (1 + a) - a = 1.
  // For a gamma of 2 it is about 0.071; for gammas up to 1 it is 0.
  const double a = !bPlain && dGamma > 1 ? 0.041340895 * (std::exp(dGamma - 1) - 1) : 0.0;
  const LONG nStep = m_nType == kTypeExactStart ? 2 : std::max<LONG>(n / 256, 1);
  const double dPower = 1.0 / dGamma;
  auto curve = [&](LONG f) {
    return static_cast<LONG>((std::pow(f / n1, dPower) * (1 + a) - a) * n1 + 0.5);
  };
  // The curve is computed every nStep entries and joined by straight lines. With 65536 entries the
  // step is 256 and the curved part of the toe types starts at 1179. The last piece is cut at the
  // final index and value.
  for (LONG f = k0; f < n; f += nStep) {
    const LONG f1 = std::min<LONG>(f + nStep, n - 1);
    SetSegment(f, curve(f), f1, std::min<LONG>(curve(f + nStep), n - 1), true);
  }
  // Entry 1 would otherwise be the midpoint of a line from 0 to 2. This has to follow the loop,
  // which writes the same entries.
  if (m_nType == kTypeExactStart) {
    for (LONG i = 0; i < 2 && i < n; ++i)
      m_pEntries[i] = ToEntry(static_cast<long long>(std::pow(i / n1, dPower) * n1 + 0.5), n - 1);
  }
  // Needs the finished entry k0 as its end point. Where k0 is 0 it only sets entry 0 to 0.
  SetSegment(0, 0, k0, m_pEntries[k0], true);
  m_bMonotonic = 1;
  m_bIdentity = 0;
  m_bOrderDirty = 0;
  m_bCurveValid = 1;
}

void Ttonemap::SetGammaWithToe(double dGamma, double dSlope) {
  if (!UsableGamma(dGamma)) return;
  // The type changes first: SetGamma refuses the fixed sRGB type, and other types would add a
  // straight part of their own.
  m_nType = kTypePlain;
  SetGamma(dGamma);
  if (m_nCount < 2) return;
  LONG i = 1;
  while (i < m_nCount - 1 && static_cast<double>(m_pEntries[i]) / i > dSlope) ++i;
  SetSegment(0, 0, i, m_pEntries[i], true);
}

void Ttonemap::ComposeGamma(double dGamma) {
  if (!m_nCount || !UsableGamma(dGamma) || (dGamma >= 0.99 && dGamma <= 1.01)) return;
  if (m_bIdentity) {
    SetGamma(dGamma);
    return;
  }
  const LONG n = m_nCount - 1;
  const LONG nStep = std::max<LONG>(m_nCount / 256, 1);
  const double dPower = 1.0 / dGamma;
  // Sample points 0, step, 2 step, ... and the last entry: at most 513 of them.
  LONG aPos[514];
  LONG aValue[514];
  int nPoints = 0;
  for (LONG p = 0; p < n && nPoints < 513; p += nStep) aPos[nPoints++] = p;
  aPos[nPoints++] = n;
  // The entry's value, not its index, is raised to the power: with 65536 entries and a gamma of 2,
  // 16384 becomes 32768. All points are read before any entry is overwritten.
  for (int k = 0; k < nPoints; ++k) {
    const double t = n > 0 ? m_pEntries[aPos[k]] / static_cast<double>(n) : 0.0;
    aValue[k] = std::min<LONG>(static_cast<LONG>(std::pow(t, dPower) * n + 0.5), n);
  }
  LONG nFilledTo = -1;
  for (int k = 0; k + 1 < nPoints; ++k) {
    const LONG h = aPos[k];
    const LONG nWidth = aPos[k + 1] - h;
    const long long llSlope = (static_cast<long long>(aValue[k + 1]) - aValue[k]) * 4096 / nWidth;
    // Each piece restarts from its own computed value, so the truncation of the slope does not
    // build up across pieces.
    long long llAcc = 0;
    const LONG nEnd = std::min<LONG>(h + nStep - 1, n);
    for (LONG e = h; e <= nEnd; ++e, llAcc += llSlope) m_pEntries[e] = ToEntry(aValue[k] + (llAcc >> 12), 65535);
    nFilledTo = nEnd;
  }
  // With a step of 1 each piece covers only its own start, which leaves the last entry unwritten
  // until here.
  if (nFilledTo < n) m_pEntries[n] = ToEntry(aValue[nPoints - 1], 65535);
  m_bIdentity = 0;
  m_bOrderDirty = 0;
  m_bCurveValid = 0;
}

void Ttonemap::SetFromPoints(const WORD* pPoints, LONG n) {
  if (!m_nCount || !pPoints || n <= 0) return;
  for (LONG j = 0; j + 1 < n; ++j)
    SetSegment(pPoints[2 * j], pPoints[2 * j + 1], pPoints[2 * j + 2], pPoints[2 * j + 3], true);
  const LONG nFirst = pPoints[0];
  const WORD wFirst = ToEntry(pPoints[1], m_nCount - 1);
  // Pairs (10, 0) and (20, 100) in a map of 256 give 0 below index 10, 50 at 15 and 100 from 20
  // on. A single pair draws no segment and makes the whole map flat.
  for (LONG i = 0; i < std::min(nFirst, m_nCount); ++i) m_pEntries[i] = wFirst;
  const LONG nLastX = pPoints[2 * (n - 1)];
  const WORD wLast = ToEntry(pPoints[2 * (n - 1) + 1], m_nCount - 1);
  for (LONG i = nLastX; i < m_nCount; ++i) m_pEntries[i] = wLast;
  m_bIdentity = 0;
  m_bCurveValid = 0;
  m_bMonotonic = 0;
  m_bOrderDirty = 1;
}

void Ttonemap::CheckMonotonic() {
  m_bOrderDirty = 0;
  m_bMonotonic = 1;
  if (m_nCount < 2) return;
  // The ends decide the direction, and equal ends count as falling: a flat map passes, {0, 5, 0}
  // does not. Equal neighbours are allowed.
  const bool bRising = m_pEntries[0] < m_pEntries[m_nCount - 1];
  for (LONG i = 1; i < m_nCount; ++i) {
    if (bRising ? m_pEntries[i] < m_pEntries[i - 1] : m_pEntries[i] > m_pEntries[i - 1]) {
      m_bMonotonic = 0;
      return;
    }
  }
}

// Valid only for entries that run one way, because the search halves the range. {0, 10, 20, 30}
// gives 2 for 15; 40 is reached by no entry and gives the last index, 3.
LONG Ttonemap::InverseLookupBinary(LONG v) const {
  if (!m_nCount) return 0;
  const WORD* pBegin = m_pEntries;
  const WORD* pEnd = pBegin + m_nCount;
  const WORD* pFound = m_pEntries[0] < m_pEntries[m_nCount - 1]
                           ? std::partition_point(pBegin, pEnd, [v](WORD e) { return e < v; })
                           : std::partition_point(pBegin, pEnd, [v](WORD e) { return v < e; });
  return std::min<LONG>(static_cast<LONG>(pFound - m_pEntries), m_nCount - 1);
}

LONG Ttonemap::InverseLookup(LONG v) {
  if (!m_nCount) return 0;
  if (m_bOrderDirty) CheckMonotonic();
  if (m_bMonotonic) return InverseLookupBinary(v);
  const LONG nLast = m_nCount - 1;
  LONG i = 0;
  if (m_pEntries[0] < m_pEntries[nLast]) {
    while (i < nLast && m_pEntries[i] < v) ++i;
  } else {
    while (i < nLast && v < m_pEntries[i]) ++i;
  }
  return i;
}

void Ttonemap::ResampleFrom(const Ttonemap& other) {
  m_bCurveValid = 0;
  const LONG n = other.m_nCount;
  const LONG N = m_nCount;
  if (&other == this || !n || !N) return;
  if (n == N) {
    std::memcpy(m_pEntries, other.m_pEntries, static_cast<size_t>(N) * sizeof(WORD));
    bool bIdentity = true;
    for (LONG i = 0; i < N && bIdentity; ++i) bIdentity = m_pEntries[i] == i;
    m_bIdentity = bIdentity;
    m_bOrderDirty = 1;
  } else if (n < N) {
    auto scaled = [&](LONG x) { return LinearMap(x, 0, n, 0, N); };
    // Index and value are both stretched: from 256 to 65536 entries, entry 10 with value 20
    // becomes the point (2560, 5120).
    for (LONG j = 0; j + 1 < n; ++j)
      SetSegment(scaled(j), scaled(other.m_pEntries[j]), scaled(j + 1), scaled(other.m_pEntries[j + 1]), true);
    m_bIdentity = 0;
  } else {
    for (LONG i = 0; i + 1 < N; ++i) {
      // Shrinking picks single source entries without averaging: from 65536 to 256 entries, entry
      // 10 reads source entry 2560 and scales its value down by 256.
      const LONG nSource = std::clamp<LONG>(LinearMap(i, 0, N, 0, n), 0, n - 1);
      m_pEntries[i] = ToEntry(LinearMap(other.m_pEntries[nSource], 0, n, 0, N), 65535);
    }
    m_bIdentity = 0;
    m_bOrderDirty = 1;
  }
  m_bCurveValid = 0;
}

void Ttonemap::Remap(double a, double b, double c, double d) {
  for (LONG i = 0; i < m_nCount; ++i) {
    const WORD wNew = ToEntry(LinearMap(m_pEntries[i], a, b, c, d), 65535);
    if (wNew != m_pEntries[i]) m_bIdentity = 0;
    m_pEntries[i] = wNew;
  }
  m_bCurveValid = 0;
  m_bOrderDirty = 1;
}

void Ttonemap::Compose(const Ttonemap& other) {
  if (other.m_bIdentity) return;
  if (other.m_nCount != m_nCount || !m_nCount) {
    m_bCurveValid = 0;
    return;
  }
  // Another map applied after the identity is just that map, so a copy is enough.
  if (m_bIdentity) {
    ResampleFrom(other);
    return;
  }
  if (&other == this) {
    // Composing a map with itself needs the old entries throughout, while the loop overwrites them
    // as it goes.
    WORD* pCopy = AllocEntries(m_nCount);
    if (!pCopy) return;
    std::memcpy(pCopy, m_pEntries, static_cast<size_t>(m_nCount) * sizeof(WORD));
    for (LONG i = 0; i < m_nCount; ++i) m_pEntries[i] = pCopy[std::min<LONG>(m_pEntries[i], m_nCount - 1)];
    HeapFree(GetProcessHeap(), 0, pCopy);
  } else {
    for (LONG i = 0; i < m_nCount; ++i) m_pEntries[i] = other.m_pEntries[std::min<LONG>(m_pEntries[i], m_nCount - 1)];
  }
  MarkChanged();
}

void Ttonemap::Invert(Ttonemap& other) {
  if (other.m_nCount != m_nCount || !m_nCount) return;
  if (&other == this) {
    // The sweep reads the source while it writes, so inverting in place goes through a second
    // array. If that cannot be allocated, the map stays unchanged.
    WORD* pOut = AllocEntries(m_nCount);
    if (!pOut) return;
    InverseSweep(m_pEntries, m_nCount, pOut);
    std::memcpy(m_pEntries, pOut, static_cast<size_t>(m_nCount) * sizeof(WORD));
    HeapFree(GetProcessHeap(), 0, pOut);
  } else {
    InverseSweep(other.m_pEntries, m_nCount, m_pEntries);
  }
  MarkChanged();
}

LONG Ttonemap::DensityToIndex(double x) const {
  if (!m_nCount) return 0;
  const double v = (m_nCount - 1) * std::pow(10.0, -x);
  // Written as a negation so that NaN also ends here. With 65536 entries a density of 1 gives
  // 6553, and a negative density is held at the last index.
  if (!(v > 0)) return 0;
  return static_cast<LONG>(std::min(v, static_cast<double>(m_nCount - 1)));
}
