/*
 * Holds an array of counts on the heap and works out means, percentiles and shares by walking it.
 * No result is cached, so a change made through Add, Remap or Bins shows in the next query. An
 * object without bins has a bin count of zero, which its loops and divisions rely on.
 */
#include "pipeline/stages/histogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pipeline/stages/tonemap.h"
#include "win/memory.h"

Histogram::Histogram(LONG nBins) {
  if (nBins <= 0) return;
  m_pBins = static_cast<LONG*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, static_cast<SIZE_T>(nBins) * sizeof(LONG)));
  // The count is set only once the memory is there, so a failed allocation behaves like an empty
  // histogram.
  if (m_pBins) m_nBinCount = nBins;
}

Histogram::~Histogram() { ReleaseBins(); }

void Histogram::ReleaseBins() {
  if (m_pBins) HeapFree(GetProcessHeap(), 0, m_pBins);
  m_pBins = nullptr;
  m_nBinCount = 0;
}

void Histogram::Clear() {
  if (m_pBins) std::memset(m_pBins, 0, static_cast<size_t>(m_nBinCount) * sizeof(LONG));
}

LONGLONG Histogram::Sum() const {
  // The total is 64 bits wide because 32-bit bins can add up to more than a LONG holds.
  LONGLONG llSum = 0;
  for (LONG i = 0; i < m_nBinCount; ++i) llSum += m_pBins[i];
  return llSum;
}

void Histogram::Remap(const Ttonemap& toneMap, const Histogram& source) {
  // The bins are cleared before the source is read, so the source must be another object.
  Clear();
  if (!m_nBinCount || !toneMap.Count()) return;
  // s: the power of two nearest to entries per bin (16 for 65,536 and 4,096).
  const LONG nRatio = toneMap.Count() / m_nBinCount;
  const int s = nRatio > 0 ? static_cast<int>(std::log2(static_cast<double>(nRatio)) + 0.5) : 0;
  for (LONG i = 0; i < m_nBinCount; ++i) {
    // With s = 4, bin 100 reads curve entry 1600; if that entry is 3200, the count moves to bin
    // 200. The limit keeps the index inside a shorter curve.
    const LONG nIndex = static_cast<LONG>(std::min<long long>((static_cast<long long>(i) << s) % 65536, toneMap.Count() - 1));
    Add(std::min<LONG>(toneMap[nIndex] >> s, m_nBinCount - 1), source.Bin(i));
  }
}

double Histogram::Mean() const {
  const LONGLONG llTotal = Sum();
  if (!llTotal) return 0.0;
  double dWeighted = 0.0;
  for (LONG i = 0; i < m_nBinCount; ++i) dWeighted += static_cast<double>(i) * m_pBins[i];
  return dWeighted / static_cast<double>(llTotal);
}

double Histogram::MeanScaled(double dRange) const { return m_nBinCount ? Mean() * dRange / m_nBinCount : 0.0; }

// Bins {1, 2, 3, 4} with p = 30 give a target of 3, which the running sum reaches at bin 1. If all
// counts are zero, the target is 0 and the first bin visited answers: bin 0 here, the last bin in
// HighPercentile.
LONG Histogram::LowPercentile(double p) const {
  if (!m_nBinCount) return 0;
  const double dTarget = static_cast<double>(Sum()) * p / 100.0;
  LONGLONG llRunning = 0;
  for (LONG i = 0; i < m_nBinCount; ++i) {
    llRunning += m_pBins[i];
    if (static_cast<double>(llRunning) >= dTarget) return i;
  }
  return m_nBinCount - 1;
}

LONG Histogram::HighPercentile(double p) const {
  if (!m_nBinCount) return 0;
  const double dTarget = static_cast<double>(Sum()) * p / 100.0;
  LONGLONG llRunning = 0;
  for (LONG i = m_nBinCount - 1; i >= 0; --i) {
    llRunning += m_pBins[i];
    if (static_cast<double>(llRunning) >= dTarget) return i;
  }
  return 0;
}

LONG Histogram::Scaled(LONG nBin, double dRange) const {
  // Bin 2048 of 4096 on a range of 255 gives 127.5, rounded to 128.
  return m_nBinCount ? static_cast<LONG>(nBin * dRange / m_nBinCount + 0.5) : 0;
}

LONG Histogram::LowPercentileScaled(double p, double dRange) const { return Scaled(LowPercentile(p), dRange); }
LONG Histogram::HighPercentileScaled(double p, double dRange) const { return Scaled(HighPercentile(p), dRange); }

double Histogram::PercentUpTo(LONG nBin) const {
  const LONGLONG llTotal = Sum();
  if (!m_nBinCount || !llTotal) return 0.0;
  // A bin below 0 still counts bin 0, and one past the end counts them all.
  const LONG nLast = std::clamp<LONG>(nBin, 0, m_nBinCount - 1);
  LONGLONG llPart = 0;
  for (LONG i = 0; i <= nLast; ++i) llPart += m_pBins[i];
  return 100.0 * static_cast<double>(llPart) / static_cast<double>(llTotal);
}

double Histogram::PercentUpToFraction(double dNumerator, double dDenominator) const {
  if (dDenominator == 0.0) return 0.0;  // no fraction of the range is named
  const double dBin = dNumerator / dDenominator * m_nBinCount + 0.5;
  if (!std::isfinite(dBin)) return 0.0;
  // The value is limited while still a double, because converting one outside the range of LONG is
  // undefined. One half of 4,096 bins gives 2048.5 and so bin 2048.
  return PercentUpTo(static_cast<LONG>(std::clamp(dBin, -1.0, static_cast<double>(m_nBinCount))));
}
