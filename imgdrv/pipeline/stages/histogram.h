// The counting class of the automatic colour analysis: 32-bit bins with the
// statistics the analysers ask for.
#pragma once

#include "win/types.h"

class Ttonemap;

class Histogram {
 public:
  // n cleared bins; none when no memory could be had.
  explicit Histogram(LONG nBins = 4096);
  ~Histogram();
  Histogram(const Histogram&) = delete;
  Histogram& operator=(const Histogram&) = delete;

  void ReleaseBins();
  void Clear();
  LONG Bin(LONG i) const { return i >= 0 && i < m_nBinCount ? m_pBins[i] : 0; }
  void Add(LONG i, LONG nCount = 1) {
    if (i >= 0 && i < m_nBinCount) m_pBins[i] += nCount;
  }
  LONGLONG Sum() const;
  // This histogram := the source moved through the tone curve.
  void Remap(const Ttonemap& toneMap, const Histogram& source);

  double Mean() const;
  double MeanScaled(double dRange) const;
  // The bin at which the running sum from the dark end (LowPercentile) or the
  // bright end (HighPercentile) first reaches p percent of the total.
  LONG LowPercentile(double p) const;
  LONG LowPercentileScaled(double p, double dRange) const;
  LONG HighPercentile(double p) const;
  LONG HighPercentileScaled(double p, double dRange) const;
  // The share, in percent, of the counts in bins 0 .. nBin.
  double PercentUpTo(LONG nBin) const;
  double PercentUpToFraction(double dNumerator, double dDenominator) const;

  LONG BinCount() const { return m_nBinCount; }
  LONG* Bins() { return m_pBins; }
  const LONG* Bins() const { return m_pBins; }

 private:
  LONG Scaled(LONG nBin, double dRange) const;

  LONG m_nBinCount = 0;
  LONG* m_pBins = nullptr;
};
