// The minidriver's set-up of one page, in its order, over any scanner
// object: properties, geometry, image type, then the second and final
// initialisation.
#pragma once

#include <gtest/gtest.h>

#include "scan/KQScan.h"

namespace enginetest {

struct PAGE_SETUP {
  SCAN_PROPS props{};
  IMAGE_INFO type{0, 8, 0};
  LONG dpi = 300;
  LONG extentX = 0, extentY = 0;  // 1/300 inch; 0: the source's largest
};

struct PREPARED_PAGE {
  HRESULT hr = E_FAIL;  // of the first step that failed, else of finalScanInit
  GEOM_CONTROL geom{};
  DWORD dwWidth = 0, dwHeight = 0, dwBytesPerLine = 0;
};

inline PREPARED_PAGE PreparePage(CKQScan& engine, PAGE_SETUP s) {
  PREPARED_PAGE page;
  GEOM_CONTROL& g = page.geom;
  if (FAILED(page.hr = engine.firstScanInit(&s.props)) || FAILED(page.hr = engine.getGeomControl(&g))) return page;
  g.reqResX = g.reqResY = s.dpi;
  g.reqExtentX = (s.extentX ? s.extentX : g.maxExtentX) * s.dpi / 300;
  g.reqExtentY = (s.extentY ? s.extentY : g.maxExtentY) * s.dpi / 300;
  g.reqWidth = g.scanWidth = g.reqExtentX;
  g.reqHeight = g.scanHeight = g.reqExtentY;
  BYTE bDownScale = 0;
  DWORD dwCCD = 0;
  if (FAILED(page.hr = engine.initGeom2(&g, 0, &bDownScale, &dwCCD)) || FAILED(page.hr = engine.initImtyp(&s.type)) ||
      FAILED(page.hr = engine.secondScanInit(&page.dwWidth, &page.dwHeight, &page.dwBytesPerLine))) {
    return page;
  }
  page.hr = engine.finalScanInit();
  return page;
}

// Reads the page with requests of dwRequest bytes until a call delivers
// fewer; the bytes, or the first failure in *phr.
inline std::vector<BYTE> ReadPage(CKQScan& engine, DWORD dwRequest, DWORD dwBytesPerLine, HRESULT* phr,
                                  std::vector<DWORD>* pCounts = nullptr) {
  std::vector<BYTE> page;
  std::vector<BYTE> buffer(dwRequest);
  WORD wMarker = 2;
  for (;;) {
    DWORD dwCount = dwRequest;
    *phr = engine.scan(wMarker, buffer.data(), dwRequest, &dwCount, dwBytesPerLine);
    wMarker = 0;
    if (FAILED(*phr)) return page;
    if (pCounts) pCounts->push_back(dwCount);
    page.insert(page.end(), buffer.begin(), buffer.begin() + dwCount);
    if (dwCount < dwRequest) return page;
  }
}

}  // namespace enginetest
