// The limits of the scan's source, and the page geometry in the scanner's
// units.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "scan/KQScan.h"
#include "scan/ScanDumps.h"

// Answers what the chosen source can scan and turns a page request into scanner units. The source
// flags in m_scanProps select the adapter, the feeder or the flatbed, and one shared query reads
// each limit from that source's capability record. getGeomControl fills a GEOM_CONTROL with those
// limits; initGeom then relies on them to crop and clamp the request, picks a supported resolution
// and keeps the result in m_geom. That copy is what getScanGeom returns and what the image type
// step compares resolutions with, so the geometry has to be set first.
WORD CKQScan::SourceMethod() const {
  if (m_scanProps.useXPA) return m_scanProps.photoNegative ? T_SCAN_XPA_NEGATIVE : T_SCAN_XPA_POSITIVE;
  return m_scanProps.useADF ? T_SCAN_ADF : T_SCAN_FLATBED;
}

// Shared body of the seven limit methods, which differ only in the name and the Limit they pass.
// Adapter and feeder together are refused, and with neither flag set the flatbed record answers.
// *pdw is written only on success.
HRESULT CKQScan::QueryLimit(const char* pszName, Limit which, BYTE bXPA, WORD wTemplate, BYTE bADF, DWORD* pdw) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace(pszName, &hrOp);
  if (bXPA && bADF) return hrOp = E_INVALIDARG;
  if (!pdw) return hrOp = E_POINTER;
  const bool bExtent = which == Limit::MaxX || which == Limit::MaxY || which == Limit::MinX || which == Limit::MinY;
  DWORD value = 0;
  if (bExtent && bXPA && m_pXPA3) {
    // With m_pXPA3 the extents belong to a template, so the index is checked before the array is
    // read. For wNumTemplates 3, indexes 0 to 2 pass and 3 gives E_INVALIDARG.
    if (wTemplate >= m_xpa3Caps.wNumTemplates) return hrOp = E_INVALIDARG;
    if (!m_pTemplates) return hrOp = E_FAIL;  // the template records could not be kept
    const XPA_TEMPLATE& t = m_pTemplates[wTemplate];
    value = which == Limit::MaxX ? t.dwMaximumWidth
            : which == Limit::MaxY ? t.dwMaximumHeight
            : which == Limit::MinX ? t.dwMinimumWidth
                                   : t.dwMinimumHeight;
  } else if (bExtent && bXPA) {
    value = which == Limit::MaxX ? m_xpaCaps.dwMaximumWidth
            : which == Limit::MaxY ? m_xpaCaps.dwMaximumHeight
            : which == Limit::MinX ? m_xpaCaps.dwMinimumWidth
                                   : m_xpaCaps.dwMinimumHeight;
  } else if (bExtent && bADF) {
    // The feeder has separate extents for one-sided and duplex scans, so the current duplex
    // setting must be known before a field can be picked.
    BYTE bDuplex = 0;
    HRESULT hr = getDuplexEnabled(&bDuplex);
    if (FAILED(hr)) return hrOp = hr;
    const ADF2_CAPABILITIES& a = m_adf2Caps;
    if (which == Limit::MaxX) value = bDuplex ? a.dwDuplexMaximumWidth : a.dwMaximumWidth;
    if (which == Limit::MinX) value = bDuplex ? a.dwDuplexMinimumWidth : a.dwMinimumWidth;
    if (which == Limit::MinY) value = bDuplex ? a.dwDuplexMinimumHeight : a.dwMinimumHeight;
    if (which == Limit::MaxY) {
      // A nonzero m_dwFedLength replaces both the one-sided and the duplex maximum height; 0 means
      // that no length is set.
      value = m_dwFedLength ? m_dwFedLength : bDuplex ? a.dwDuplexMaximumHeight : a.dwMaximumHeight;
    }
  } else if (bExtent) {
    const SCANNER_CAPABILITIES& c = m_scannerCaps;
    value = which == Limit::MaxX ? c.dwMaximumWidth
            : which == Limit::MaxY ? c.dwMaximumHeight
            : which == Limit::MinX ? c.dwMinimumWidth
                                   : c.dwMinimumHeight;
  } else {
    // The resolution limits have no template: the adapter record serves
    // with or without templates.
    const WORD wMin = bXPA ? m_xpaCaps.wMinimumResolution : bADF ? m_adf2Caps.wMinimumResolution
                                                                 : m_scannerCaps.wMinimumResolution;
    const WORD wMaxX = bXPA ? m_xpaCaps.wMaximumXResolution : bADF ? m_adf2Caps.wMaximumXResolution
                                                                   : m_scannerCaps.wMaximumXResolution;
    const WORD wMaxY = bXPA ? m_xpaCaps.wMaximumYResolution : bADF ? m_adf2Caps.wMaximumYResolution
                                                                   : m_scannerCaps.wMaximumYResolution;
    value = which == Limit::MinRes ? wMin : which == Limit::MaxResX ? wMaxX : wMaxY;
  }
  *pdw = value;
  // Indexed by the numeric value of the Limit, so these texts must stay in the order of its
  // enumerators.
  static constexpr const char* kFormats[] = {"Max X Extent: %d",   "Max Y Extent: %d",     "Min X Extent: %d",
                                             "Min Y Extent: %d",   "Min Resolution: %d",   "Max Resolution X: %d",
                                             "Max Resolution Y: %d"};
  m_pLog->PrintfAt(0x40, kFormats[static_cast<int>(which)], value);
  return hrOp;
}

HRESULT CKQScan::maxExtentX(BYTE bXPA, WORD wTemplate, BYTE bADF, DWORD* pdw) {
  return QueryLimit("CKQScan::maxExtentX", Limit::MaxX, bXPA, wTemplate, bADF, pdw);
}
HRESULT CKQScan::minExtentY(BYTE bXPA, WORD wTemplate, BYTE bADF, DWORD* pdw) {
  return QueryLimit("CKQScan::minExtentY", Limit::MinY, bXPA, wTemplate, bADF, pdw);
}
HRESULT CKQScan::minExtentX(BYTE bXPA, WORD wTemplate, BYTE bADF, DWORD* pdw) {
  return QueryLimit("CKQScan::minExtentX", Limit::MinX, bXPA, wTemplate, bADF, pdw);
}
HRESULT CKQScan::maxExtentY(BYTE bXPA, WORD wTemplate, BYTE bADF, DWORD* pdw) {
  return QueryLimit("CKQScan::maxExtentY", Limit::MaxY, bXPA, wTemplate, bADF, pdw);
}
HRESULT CKQScan::minResolution(BYTE bXPA, BYTE bADF, DWORD* pdw) {
  return QueryLimit("CKQScan::minResolution", Limit::MinRes, bXPA, 0, bADF, pdw);
}
HRESULT CKQScan::maxResolutionX(BYTE bXPA, BYTE bADF, DWORD* pdw) {
  return QueryLimit("CKQScan::maxResolutionX", Limit::MaxResX, bXPA, 0, bADF, pdw);
}
HRESULT CKQScan::maxResolutionY(BYTE bXPA, BYTE bADF, DWORD* pdw) {
  return QueryLimit("CKQScan::maxResolutionY", Limit::MaxResY, bXPA, 0, bADF, pdw);
}

// Needs an opened scanner and scan properties already set, because the properties name the source
// whose limits are read. The first limit that fails ends the call, leaving the fields after it as
// they were.
HRESULT CKQScan::getGeomControl(GEOM_CONTROL* g) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getGeomControl", &hrOp);
  if (!m_bOpened || !m_bScanPropsSet) return hrOp = E_FAIL;
  if (!g) return hrOp = E_POINTER;
  const BYTE bXPA = m_scanProps.useXPA, bADF = m_scanProps.useADF;
  g->scanOriginX = g->scanOriginY = 0;
  m_pLog->PrintfAt(0x40, "CKQScan::getGeomControl  useXPA %d useADF %d", bXPA, bADF);
  DWORD dw = 0;
  // Template 0 supplies the adapter's extents here; the other sources ignore the index.
  if (FAILED(hrOp = maxExtentX(bXPA, 0, bADF, &dw))) return hrOp;
  g->maxExtentX = static_cast<LONG>(dw);
  if (FAILED(hrOp = maxExtentY(bXPA, 0, bADF, &dw))) return hrOp;
  g->maxExtentY = static_cast<LONG>(dw);
  // Until a request is applied the scan area is the whole source.
  g->scanExtentX = g->maxExtentX;
  g->scanExtentY = g->maxExtentY;
  g->scanResX = g->scanResY = 100;
  if (FAILED(hrOp = minResolution(bXPA, bADF, &dw))) return hrOp;
  g->minResX = g->minResY = static_cast<LONG>(dw);
  if (FAILED(hrOp = maxResolutionX(bXPA, bADF, &dw))) return hrOp;
  g->maxResX = static_cast<LONG>(dw);
  if (FAILED(hrOp = maxResolutionY(bXPA, bADF, &dw))) return hrOp;
  g->maxResY = static_cast<LONG>(dw);
  getResolutionList(g);
  DumpGeomControl(*m_pLog, *g);
  return hrOp = trace.GetResult();
}

HRESULT CKQScan::getScanGeom(GEOM_CONTROL* g) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::getScanGeom", &hrOp);
  if (!m_bOpened) return hrOp = E_FAIL;
  if (!g) return hrOp = E_POINTER;
  *g = m_geom;
  return hrOp;
}

namespace {

// Requested pixels at the requested dpi in 1/300 inch, rounded half up.
LONG ToScanUnits(LONG value, LONG resolution) {
  // 300.0 makes the product a double, so a large pixel count cannot overflow LONG. 850 pixels at
  // 100 dpi give 255000.5 / 100 = 2550.005, which the cast cuts to 2550. The resolution must not
  // be 0; initGeom checks that beforehand.
  return static_cast<LONG>((value * 300.0 + 0.5) / resolution);
}

LONG ClampResolution(LONG res, LONG minRes, LONG maxRes) {
  if (res < minRes) return minRes;
  return res > maxRes ? maxRes : res;
}

// The pixel count is corrected only when it is 2 or more off the one the
// extent gives at the scan resolution.
void CorrectPixels(LONG& pixels, LONG extent, LONG resolution) {
  // An extent of 2551 at 200 dpi gives 1700.67 pixels. A count of 1700 differs by less than 2 and
  // is kept, while 1690 is replaced by 1701, the value rounded up.
  const double w = static_cast<double>(extent * resolution) / 300.0;
  const auto diff = static_cast<std::int16_t>(static_cast<LONG>(w - pixels));
  if (std::abs(diff) >= 2) pixels = static_cast<std::int16_t>(static_cast<LONG>(std::ceil(w)));
}

}  // namespace

// Expects the limits in g to be filled already, as getGeomControl does, since they are used here
// without a new query. The steps build on each other: position, then resolution, then pixel
// counts.
HRESULT CKQScan::initGeom(GEOM_CONTROL* g, BYTE bOversample, BYTE* pbDownScale, BYTE* pbTwoCCD) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::initGeom", &hrOp);
  if (!m_bOpened) return hrOp = E_FAIL;
  if (!g || !pbDownScale || !pbTwoCCD) return hrOp = E_POINTER;
  *pbDownScale = *pbTwoCCD = 0;
  // The request's dpi divides every position: 0 is refused, not divided by.
  if (g->reqResX <= 0 || g->reqResY <= 0) return hrOp = E_INVALIDARG;
  g->scanOriginX = ToScanUnits(g->reqOriginX, g->reqResX);
  g->scanOriginY = ToScanUnits(g->reqOriginY, g->reqResY);
  g->scanExtentX = ToScanUnits(g->reqExtentX, g->reqResX);
  g->scanExtentY = ToScanUnits(g->reqExtentY, g->reqResY);
  // An area reaching past the limit keeps its origin and loses extent. With a maximum of 2550,
  // origin 300 and extent 2400 become origin 300 and extent 2250.
  if (g->scanOriginX + g->scanExtentX > g->maxExtentX) g->scanExtentX = g->maxExtentX - g->scanOriginX;
  if (g->scanOriginY + g->scanExtentY > g->maxExtentY) g->scanExtentY = g->maxExtentY - g->scanOriginY;
  const auto fed = static_cast<LONG>(m_dwFedLength);
  // The fed length limits the area a second time, whatever maxExtentY in g holds.
  if (fed && g->scanOriginY + g->scanExtentY > fed) g->scanExtentY = fed - g->scanOriginY;

  // Oversampling asks for 1.4 times the resolution: 200 becomes 280. Clamping follows, so the
  // lookup below starts from a value within the source's range.
  g->scanResX = bOversample ? static_cast<LONG>(g->reqResX * 1.4) : g->reqResX;
  g->scanResY = bOversample ? static_cast<LONG>(g->reqResY * 1.4) : g->reqResY;
  g->scanResX = ClampResolution(g->scanResX, g->minResX, g->maxResX);
  g->scanResY = ClampResolution(g->scanResY, g->minResY, g->maxResY);

  RES_INFO info{};
  BYTE ccd = 1;
  // A match replaces the clamped values with the pair from the resolution record. Without one they
  // stay in use and the miss is only logged.
  if (GetResInfo(g, &info)) {
    g->scanResX = info.wXRes;
    g->scanResY = info.wYRes;
    ccd = info.byNumCCD;
  } else {
    m_pLog->PrintfAt(0x80000000, "No resolution match for %d, %d", g->scanResX, g->scanResY);
  }
  if (ccd == 2) *pbTwoCCD = 1;
  // Tested on the final resolution, since clamping or the lookup may have undone the oversampling.
  // For a request of 200, a scan at 280 gives 210 and sets the flag; a scan held at 200 gives 150
  // and does not.
  if (bOversample && g->scanResX * 0.75 >= g->reqResX) *pbDownScale = 1;

  // Must follow the crop and the choice of resolution, as both enter the expected count.
  CorrectPixels(g->scanWidth, g->scanExtentX, g->scanResX);
  CorrectPixels(g->scanHeight, g->scanExtentY, g->scanResY);
  m_geom = *g;
  m_bGeomSet = 1;
  DumpGeomControl(*m_pLog, *g);
  return hrOp = trace.GetResult();
}

HRESULT CKQScan::initGeom2(GEOM_CONTROL* g, BYTE bOversample, BYTE* pbDownScale, DWORD* pdwCCDCode) {
  HRESULT hrOp = S_OK;
  CZarnHRESULT trace("CKQScan::initGeom2", &hrOp);
  if (!g || !pdwCCDCode) return hrOp = E_POINTER;
  BYTE bTwoCCD = 0;
  // pbDownScale is not checked here because initGeom refuses a null one. Its result is kept in
  // trace and returned at the end, after the CCD code has been written.
  trace.SetResult(initGeom(g, bOversample, pbDownScale, &bTwoCCD));
  RES_INFO info{};
  // The lookup is repeated because initGeom reports only whether the CCD number is 2, while the
  // code also tells 4 apart: 2 gives 1, 4 gives 2, and other numbers give 0.
  if (GetResInfo(g, &info)) {
    *pdwCCDCode = info.byNumCCD == 2 ? 1 : info.byNumCCD == 4 ? 2 : 0;
  } else {
    *pdwCCDCode = bTwoCCD ? 1 : 0;
  }
  return hrOp = trace.GetResult();
}
