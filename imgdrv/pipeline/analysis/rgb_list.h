// The bounded colour lists of the automatic analysis: the brightest and the
// darkest colours of an image, kept sorted by channel sum.
#pragma once

#include "win/types.h"

class TrgbList {
 public:
  // One slot: the first word is never read; then red, green, blue.
  struct ENTRY {
    WORD reserved;
    WORD red;
    WORD green;
    WORD blue;
  };

  explicit TrgbList(LONG nCapacity);
  virtual ~TrgbList();
  TrgbList(const TrgbList&) = delete;
  TrgbList& operator=(const TrgbList&) = delete;

  // The channel means over the filled entries (0 for an empty list); the count.
  virtual LONG Mean(double* pRed, double* pGreen, double* pBlue) const;
  virtual void Reset();
  virtual LONG Count() const { return m_nCount; }
  virtual void Insert(WORD r, WORD g, WORD b) = 0;

  LONG Threshold() const { return m_nThreshold; }
  LONG Capacity() const { return m_nCapacity; }
  const ENTRY& At(LONG i) const { return m_pEntries[i]; }

 protected:
  static LONG Sum(const ENTRY& e) { return e.red + e.green + e.blue; }
  // Moves slots i .. capacity - 2 one down and stores the colour in slot i.
  void StoreAt(LONG i, WORD r, WORD g, WORD b);

  ENTRY* m_pEntries;
  LONG m_nCapacity;
  LONG m_nCount = 0;
  LONG m_nThreshold = 0;
};

// Brightest first; the threshold is the sum of the last slot (0 until full).
// Callers insert only colours whose sum beats the threshold.
class TrgbMaxList : public TrgbList {
 public:
  using TrgbList::TrgbList;
  void Insert(WORD r, WORD g, WORD b) override;
  // Channel values above the cap are not taken (none above 65535 here).
  bool Takes(WORD r, WORD g, WORD b) const {
    return r <= m_wCap && g <= m_wCap && b <= m_wCap && r + g + b > m_nThreshold;
  }

 protected:
  WORD m_wCap = 65535;
};

// A brightest list that leaves out colours near clipping.
class TrgbMaxNoclipList : public TrgbMaxList {
 public:
  TrgbMaxNoclipList(LONG nCapacity, WORD wCap) : TrgbMaxList(nCapacity) { m_wCap = wCap; }
  WORD Cap() const { return m_wCap; }
};

// Darkest first. An empty slot counts as fill + 1 in every channel, so the
// list takes every colour until it is full, then only darker ones.
class TrgbMinList : public TrgbList {
 public:
  TrgbMinList(LONG nCapacity, LONG nFill);
  void Reset() override;
  void Insert(WORD r, WORD g, WORD b) override;
  // Inline: it runs for every pixel of an analysis pass.
  void Offer(WORD r, WORD g, WORD b) {
    if (r + g + b < m_nThreshold) Insert(r, g, b);
  }

 private:
  LONG EmptySum() const { return 3 * (m_nFill + 1); }
  LONG m_nFill;
};
