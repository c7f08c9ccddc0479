/*
 * Keeps a fixed number of colours in order of channel sum. Insert finds the slot, StoreAt shifts
 * the later entries and drops the last one when the list is full, and the new threshold tells
 * callers which sums can still enter.
 */
#include "pipeline/analysis/rgb_list.h"

#include <algorithm>
#include <new>

// A failed allocation leaves capacity 0, so StoreAt then ignores every colour.
TrgbList::TrgbList(LONG nCapacity)
    : m_pEntries(new (std::nothrow) ENTRY[std::max<LONG>(nCapacity, 0)]()), m_nCapacity(m_pEntries ? std::max<LONG>(nCapacity, 0) : 0) {}

TrgbList::~TrgbList() { delete[] m_pEntries; }

LONG TrgbList::Mean(double* pRed, double* pGreen, double* pBlue) const {
  double r = 0, g = 0, b = 0;
  for (LONG i = 0; i < m_nCount; ++i) {
    r += m_pEntries[i].red;
    g += m_pEntries[i].green;
    b += m_pEntries[i].blue;
  }
  // An empty list has no mean; 0 keeps the callers' arithmetic defined.
  const double n = m_nCount ? m_nCount : 1;
  if (pRed) *pRed = r / n;
  if (pGreen) *pGreen = g / n;
  if (pBlue) *pBlue = b / n;
  return m_nCount;
}

void TrgbList::Reset() {
  m_nCount = 0;
  m_nThreshold = 0;
  // TrgbMaxList reads its threshold from the last slot even before the list is full, so unused
  // slots must sum to 0.
  std::fill(m_pEntries, m_pEntries + m_nCapacity, ENTRY{});
}

void TrgbList::StoreAt(LONG i, WORD r, WORD g, WORD b) {
  if (i < 0 || i >= m_nCapacity) return;
  // Only the filled slots move; the empty ones past them hold nothing.
  const LONG nMoved = std::min(m_nCount, m_nCapacity - 1);
  if (i < nMoved) std::copy_backward(m_pEntries + i, m_pEntries + nMoved, m_pEntries + nMoved + 1);
  m_pEntries[i] = ENTRY{0, r, g, b};
  if (m_nCount < m_nCapacity) ++m_nCount;
}

void TrgbMaxList::Insert(WORD r, WORD g, WORD b) {
  const LONG s = r + g + b;
  LONG i = 0;
  while (i < m_nCount && Sum(m_pEntries[i]) >= s) ++i;
  StoreAt(i, r, g, b);
  if (m_nCapacity) m_nThreshold = Sum(m_pEntries[m_nCapacity - 1]);
}

// The base constructor leaves threshold 0, which no sum is below; with fill 65535, Reset makes it
// 196608, above the largest sum of 196605.
TrgbMinList::TrgbMinList(LONG nCapacity, LONG nFill) : TrgbList(nCapacity), m_nFill(nFill) { TrgbMinList::Reset(); }

void TrgbMinList::Reset() {
  TrgbList::Reset();
  m_nThreshold = EmptySum();
}

void TrgbMinList::Insert(WORD r, WORD g, WORD b) {
  const LONG s = r + g + b;
  LONG i = 0;
  while (i < m_nCount && Sum(m_pEntries[i]) <= s) ++i;
  StoreAt(i, r, g, b);
  m_nThreshold = m_nCount == m_nCapacity && m_nCapacity ? Sum(m_pEntries[m_nCapacity - 1]) : EmptySum();
}
