// The resolution lists of the scan's source: the pairs offered to the
// minidriver and the pair a scan is made at.
#include <algorithm>
#include <utility>
#include <vector>

#include "scan/KQScan.h"

namespace {

constexpr int kMaxListEntries = 30;

// Caps a reported count at the entries a walk may index: 12 stays 12, 40 becomes 30.
int Used(WORD count) { return std::min<int>(count, kMaxListEntries); }

// An entry that cannot step (multiplier 1, or a start pair with a 0) counts
// as its start pair alone instead of stepping for ever.
bool SteppingEntry(const RESOLUTION_DISCRETE_ENTRY& e) {
  // A multiplier of 0 fails this test as well. A 0 in the start pair would stay 0 however often it
  // is multiplied.
  return e.wMultiplier > 1 && e.wXRes != 0 && e.wYRes != 0;
}

// Each axis is multiplied and held at its own maximum, so the steps end on the maximum pair
// exactly. From 100 with multiplier 2 and maximum 600 they run 100, 200, 400, 600, the last one
// cut down from 800. From there on the pair no longer changes, so the callers have to stop by
// themselves.
std::pair<LONG, LONG> NextPair(const RESOLUTION_DISCRETE_ENTRY& e, LONG a, LONG b) {
  return {std::min<LONG>(a * e.wMultiplier, e.wMaxXRes), std::min<LONG>(b * e.wMultiplier, e.wMaxYRes)};
}

// Serves the log text alone; a value with several mode bits set comes out as "Unknown".
const char* ModeName(DWORD dwMode) {
  switch (dwMode) {
    case T_COLOR: return "T_COLOR";
    case T_GREYSCALE: return "T_GREYSCALE";
    case T_BW: return "T_BW";
    case T_COLOR_S3L: return "T_COLOR_S3L";
    case T_COLOR_S3L_RAW: return "T_COLOR_S3L_RAW";
    default: return "Unknown";
  }
}

// Which entries a walk accepts: any with a depth when no scan parameters are
// built yet, otherwise those allowing the scan's mode and depth.
struct Filter {
  // True once m_scanParams has an X resolution. firstScanInit clears the parameters and
  // setupScanParam fills them, so questions asked in between are answered without regard to mode
  // or depth.
  bool bFiltered;
  DWORD dwMode;
  BYTE byDepth;

  // The depth bytes before the first 0 that match.
  int MatchingDepths(const BYTE (&depths)[8]) const {
    // For depths 8, 16, 0 the result is 1 when the scan uses 16 bits, and 2 when nothing is
    // filtered.
    int n = 0;
    for (BYTE d : depths) {
      if (!d) break;
      if (!bFiltered || d == byDepth) ++n;
    }
    return n;
  }
  bool Accepts(DWORD dwModes, const BYTE (&depths)[8]) const {
    if (!bFiltered) return depths[0] != 0;
    return (dwModes & dwMode) != 0 && MatchingDepths(depths) > 0;
  }
};

}  // namespace

// Offers the discrete pairs of the current source; continuous ranges are not listed. The newer
// interface is preferred to the legacy one, and with neither of them both counts become 0.
void CKQScan::getResolutionList(GEOM_CONTROL* g) {
  if (!g) return;
  const WORD method = SourceMethod();
  std::vector<std::pair<LONG, LONG>> pairs;
  if (m_pResolution) {
    const RESOLUTION_CAPABILITIES& block = m_resLists[method];
    for (int i = 0; i < Used(block.wDiscreteCount); ++i) {
      const RESOLUTION_DISCRETE_ENTRY& e = block.Discrete[i];
      if (!SteppingEntry(e)) {
        pairs.emplace_back(e.wXRes, e.wYRes);
        continue;
      }
      LONG x = e.wXRes, y = e.wYRes;
      // The condition turns away an entry that starts above its own maximum. NextPair never
      // exceeds the maximum, so a walk that has begun ends at the break below.
      while (x <= e.wMaxXRes && y <= e.wMaxYRes) {
        pairs.emplace_back(x, y);
        if (x == e.wMaxXRes && y == e.wMaxYRes) break;
        std::tie(x, y) = NextPair(e, x, y);
      }
    }
    // Entries may overlap and yield the same pair twice. unique drops only neighbouring
    // duplicates, so the sort has to come first.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  } else if (m_pResCCD) {
    const RESCCD_CAPABILITIES& list = m_legacyResLists[method];
    for (int i = 0; i < Used(list.wDiscreteResCount); ++i) {
      pairs.emplace_back(list.wDiscreteRes[i].wXRes, list.wDiscreteRes[i].wYRes);
    }
  }
  // The output arrays hold kGeomResolutions pairs. After the sort above, a longer list loses its
  // highest pairs; the legacy list is not sorted and loses its last ones.
  const int n = std::min<int>(static_cast<int>(pairs.size()), kGeomResolutions);
  for (int i = 0; i < n; ++i) {
    g->xRes[i] = pairs[static_cast<size_t>(i)].first;
    g->yRes[i] = pairs[static_cast<size_t>(i)].second;
  }
  g->xResCount = g->yResCount = n;
}

// Finds the pair a scan is really made at for the requested one. The answer is the return value, 1
// for found and 0 for not found; hrOp stays S_OK either way. *pInfo is zeroed first, so a miss
// leaves no old values in it.
BYTE CKQScan::GetResInfo(GEOM_CONTROL* g, RES_INFO* pInfo) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::GetResInfo", &hrOp);
  if (!pInfo) return 0;
  *pInfo = {};
  if (!g) return 0;
  if (m_pResolution) return WalkResolution(g->scanResX, g->scanResY, pInfo);
  if (m_pResCCD) return WalkLegacyResolution(g->scanResX, g->scanResY, pInfo);
  return 0;
}

// Continuous ranges are tried first, as they can serve the request unchanged. The discrete entries
// then round it up: the first acceptable entry in list order wins, even if a later one lies
// closer.
BYTE CKQScan::WalkResolution(LONG x, LONG y, RES_INFO* pInfo) {
  CLog& log = *m_pLog;
  log.PrintfAt(0x40, "*** Walking IResolution lists ***");
  const RESOLUTION_CAPABILITIES& block = m_resLists[SourceMethod()];
  const Filter filter{m_scanParams.wXResolution != 0, m_scanParams.dwScanMode, m_scanParams.byBitsPerChannel};
  if (filter.bFiltered) {
    log.PrintfAt(0x40, "IResolution: validating res %d,%d for mode %s at %d bitdepth", x, y,
                 ModeName(filter.dwMode), filter.byDepth);
  }
  auto answer = [&](LONG a, LONG b, BYTE ccd) {
    pInfo->wXRes = static_cast<WORD>(a);
    pInfo->wYRes = static_cast<WORD>(b);
    pInfo->byNumCCD = ccd;
    return BYTE{1};
  };

  for (int i = 0; i < Used(block.wContinuousCount); ++i) {
    const RESOLUTION_CONTINUOUS_ENTRY& e = block.Continuous[i];
    // Limits are inclusive, and an entry with bXYSame refuses a request such as 300 by 600.
    if ((e.bXYSame && x != y) || x < e.wMinXRes || x > e.wMaxXRes || y < e.wMinYRes || y > e.wMaxYRes) continue;
    log.PrintfAt(0x40, "Cont Res Match list element %d", i);
    if (!filter.Accepts(e.dwScanModes, e.byBitDepths)) continue;
    log.PrintfAt(0x40, "Exact Cont Res Match element %d", i);
    return answer(x, y, e.byNumCCD);
  }

  // One step past the last entry the last entry serves again, for the
  // end-of-list rules.
  const int count = block.wDiscreteCount;
  // With 3 entries i runs from 0 to 3, and i = 3 looks at element 2 again. The limit of 30 steps
  // also holds here, so a list of 30 entries gets no such extra pass.
  for (int i = 0; count > 0 && i <= count && i < kMaxListEntries; ++i) {
    const bool bPastEnd = i == count;
    const int idx = bPastEnd ? count - 1 : i;
    const RESOLUTION_DISCRETE_ENTRY& e = block.Discrete[idx];
    // Entries with multiplier 0 offer their start pair while the list is walked. On the extra pass
    // the last one gives its maximum pair, whatever was requested and without asking the filter.
    if (e.wMultiplier == 0) {
      if (bPastEnd) {
        log.PrintfAt(0x40, "Discrete Res, end of list, using element %d", idx);
        return answer(e.wMaxXRes, e.wMaxYRes, e.byNumCCD);
      }
      if (e.wXRes < x || e.wYRes < y) continue;
      log.PrintfAt(0x40, "Discrete Res Match list element %d", idx);
      if (!filter.Accepts(e.dwScanModes, e.byBitDepths)) continue;
      log.PrintfAt(0x40, "Exact discrete Res Match list element %d", idx);
      return answer(e.wXRes, e.wYRes, e.byNumCCD);
    }
    // Ensures that the loop below ends: the start pair is not above the maximum and the maximum
    // covers the request, so a stepping entry reaches a covering pair at the latest there. It
    // applies to the extra pass too, so a request above the last entry's maximum finds nothing in
    // it.
    if (x > e.wMaxXRes || y > e.wMaxYRes || e.wXRes > e.wMaxXRes || e.wYRes > e.wMaxYRes) continue;
    const bool bStepping = SteppingEntry(e);
    LONG a = e.wXRes, b = e.wYRes;
    for (;;) {
      // Must stand before the filter test, which would refuse the entry again. Take steps 75, 150,
      // 300, 600 and a mode the entry lacks: a request for 500 gets 600 on the extra pass, while
      // one for 250 stops at 300, is refused there and gets nothing.
      if (a == e.wMaxXRes && b == e.wMaxYRes && bPastEnd) {
        log.PrintfAt(0x40, "Discrete Res multiplier, end of list, using element %d (%d,%d)", idx, a, b);
        return answer(a, b, e.byNumCCD);
      }
      log.PrintfAt(0x40, "Discrete Res multiplier, trying (%d,%d)", a, b);
      if (a >= x && b >= y) {
        log.PrintfAt(0x40, "Discrete Res (multiplier) Match list element %d, (%d,%d)", idx, a, b);
        // Mode and depths belong to the whole entry, so its larger pairs would be refused as well.
        if (!filter.Accepts(e.dwScanModes, e.byBitDepths)) break;
        // Repeats the log line for each matching depth; the answer does not depend on it.
        for (int n = filter.MatchingDepths(e.byBitDepths); n > 0; --n) {
          log.PrintfAt(0x40, "Exact Discrete Res (multiplier) Match list element %d, (%d, %d)", idx, a, b);
        }
        return answer(a, b, e.byNumCCD);
      }
      if (!bStepping) break;
      std::tie(a, b) = NextPair(e, a, b);
    }
  }
  return 0;
}

// The same search on the older lists, which is made without any test of mode or depth.
BYTE CKQScan::WalkLegacyResolution(LONG x, LONG y, RES_INFO* pInfo) {
  CLog& log = *m_pLog;
  log.PrintfAt(0x40, "*** Walking IResCCD lists ***");
  const RESCCD_CAPABILITIES& list = m_legacyResLists[SourceMethod()];
  for (int i = 0; i < Used(list.wContinuousResCount); ++i) {
    const RESCCD_CONTINUOUS& e = list.wContinuousRes[i];
    if ((e.bXYSame && x != y) || x < e.wMinXRes || x > e.wMaxXRes || y < e.wMinYRes || y > e.wMaxYRes) continue;
    log.PrintfAt(0x40, "Cont Res Match list element %d", i);
    *pInfo = {static_cast<WORD>(x), static_cast<WORD>(y), e.byNumCCD};
    return 1;
  }
  const int count = list.wDiscreteResCount;
  // Without this, an empty list would meet i == count at 0 and read element -1.
  if (count == 0) return 0;
  for (int i = 0; i < kMaxListEntries; ++i) {
    // Tested before the element is read. No entry covered the request, so the last one serves,
    // even if it is smaller than what was asked for.
    if (i == count) {
      log.PrintfAt(0x40, "Discrete Res, end of list, using element %d", i - 1);
      const RESCCD_DISCRETE& last = list.wDiscreteRes[i - 1];
      *pInfo = {last.wXRes, last.wYRes, static_cast<BYTE>(last.byNumCCD)};
      return 1;
    }
    const RESCCD_DISCRETE& e = list.wDiscreteRes[i];
    if (e.wXRes >= x && e.wYRes >= y) {
      log.PrintfAt(0x40, "Discrete Res Match list element %d", i);
      *pInfo = {e.wXRes, e.wYRes, static_cast<BYTE>(e.byNumCCD)};
      return 1;
    }
  }
  return 0;
}
