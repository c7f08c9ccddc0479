// The engine's tone curve: unsigned 16-bit outputs indexed by a 16-bit input
// (normally 65,536 entries), with generators for the standard curves,
// composition, resampling and inversion.
#pragma once

#include "win/types.h"

// v mapped from a..b onto c..d, the end values outside the range, rounded by
// +-0.499; d when a = b.
LONG LinearMap(double v, double a, double b, double c, double d);

class Ttonemap {
 public:
  // Types: 1 power curve, 2 power curve with exact first entries, 3 the fixed
  // sRGB curve, 4 the fixed second sRGB-like curve; any other is a power curve
  // with a straight part near black.
  enum : LONG { kTypePlain = 1, kTypeExactStart = 2, kTypeSRGB = 3, kTypeSRGB2 = 4 };

  explicit Ttonemap(LONG nCount = 65536, LONG nType = kTypePlain);
  virtual ~Ttonemap();
  Ttonemap(const Ttonemap&) = delete;
  Ttonemap& operator=(const Ttonemap&) = delete;

  // SetGamma, then a straight segment from the origin to the first entry
  // whose average slope is at most dSlope; the type becomes 1.
  virtual void SetGammaWithToe(double dGamma, double dSlope);
  // entry i = ((i / n)^(1/g)) * n drawn as straight segments; identity for
  // 0.99 <= g <= 1.01; nothing for type 3 or when the curve is already current.
  virtual void SetGamma(double dGamma);
  // A further power 1/g applied to the values (sampled at 257 points).
  virtual void ComposeGamma(double dGamma);
  // The piecewise-linear curve through n rising (input, output) pairs, held
  // flat before the first and after the last.
  virtual void SetFromPoints(const WORD* pPoints, LONG n);

  void SetIdentity();
  void SetSegment(LONG x0, LONG y0, LONG x1, LONG y1, bool bClamp);
  void SetLevels(LONG nLow, LONG nHigh);
  void Scale(double dFactor);
  void SetSRGB();
  void SetSRGB2();
  // The smallest index whose entry reaches v, at most count - 1.
  LONG InverseLookup(LONG v);
  LONG InverseLookupBinary(LONG v) const;
  void CheckMonotonic();
  void ResampleFrom(const Ttonemap& other);
  void CopyFrom(const Ttonemap& other) { ResampleFrom(other); }
  void Remap(double a, double b, double c, double d);
  // This map becomes `other` applied after it.
  void Compose(const Ttonemap& other);
  // entry i := other's InverseLookup(i); other may be this map.
  void Invert(Ttonemap& other);
  // (count - 1) * 10^(-x), limited to 0 .. count - 1 and truncated.
  LONG DensityToIndex(double x) const;

  LONG Count() const { return m_nCount; }
  const WORD* Entries() const { return m_pEntries; }
  WORD* Entries() { return m_pEntries; }
  WORD operator[](LONG i) const { return m_pEntries[i]; }
  LONG Type() const { return m_nType; }
  double Gamma() const { return m_dGamma; }
  bool IsIdentity() const { return m_bIdentity; }
  bool IsMonotonic() const { return m_bMonotonic; }
  bool IsCurveValid() const { return m_bCurveValid; }
  // Whether the map can look up every 16-bit sample.
  bool CoversSamples() const { return m_nCount >= 65536; }

 protected:
  void MarkChanged();
  void SetSRGBCurve(double dBreak, double dSlope, double dFactor, double dOffset);

  LONG m_nCount;
  WORD* m_pEntries;
  LONG m_nType;
  BYTE m_bCurveValid;
  BYTE m_bIdentity;
  double m_dGamma;
  BYTE m_bMonotonic;
  BYTE m_bOrderDirty;
};
