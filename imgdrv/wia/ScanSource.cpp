// The selected scan source and the geometry the scan engine's limits give
// in WIA terms: the extents of the scannable area and the resolutions.
#include <algorithm>
#include <climits>

#include "MiniDrv.h"
#include "ScanGeometry.h"
#include "scan/KQScan.h"

namespace {

// The root's value of a property, or false.
bool ReadRootLong(BYTE* pWiasContext, PROPID id, LONG* pl) {
  // The selection properties are read from the root item, so the context of any item in the tree
  // will do. Only S_OK counts, because wiasReadPropLong answers S_FALSE, a success code, for a
  // property that does not exist.
  BYTE* pRoot = nullptr;
  return SUCCEEDED(wiasGetRootItem(pWiasContext, &pRoot)) && pRoot &&
         wiasReadPropLong(pRoot, id, pl, nullptr, TRUE) == S_OK;
}

}  // namespace

// Duplex scanning runs through the feeder, so either bit is enough. The engine is asked first: a
// stored selection does not count while no feeder is available.
bool CKQwiaMiniDrv::IsFeederSelected(BYTE* pWiasContext) {
  BYTE bFeeder = 0;
  LONG lSelect = 0;
  return m_pKQScan && SUCCEEDED(m_pKQScan->adfAvailable(&bFeeder)) && bFeeder &&
         ReadRootLong(pWiasContext, WIA_DPS_DOCUMENT_HANDLING_SELECT, &lSelect) && (lSelect & (FEEDER | DUPLEX));
}

bool CKQwiaMiniDrv::IsDuplexSelected(BYTE* pWiasContext) {
  BYTE bFeeder = 0;
  LONG lSelect = 0;
  return m_pKQScan && SUCCEEDED(m_pKQScan->adfAvailable(&bFeeder)) && bFeeder &&
         ReadRootLong(pWiasContext, WIA_DPS_DOCUMENT_HANDLING_SELECT, &lSelect) && (lSelect & DUPLEX);
}

// The stored value is compared with 1 as a whole, not tested as a bit mask like the feeder
// selection.
bool CKQwiaMiniDrv::IsTMASelected(BYTE* pWiasContext) {
  BYTE bAdapter = 0;
  LONG lSelect = 0;
  return m_pKQScan && SUCCEEDED(m_pKQScan->tmaAvailable(&bAdapter)) && bAdapter &&
         ReadRootLong(pWiasContext, kPropTMASelect, &lSelect) && lSelect == 1;
}

// Reads the given item itself, not the root, and does not ask the engine for an adapter. A true
// result therefore says nothing about whether the adapter is selected; IsTMASelected answers that.
bool CKQwiaMiniDrv::IsNegativeFilmSelected(BYTE* pWiasContext) {
  LONG lMethod = 0;
  return wiasReadPropLong(pWiasContext, kPropTMAMethod, &lMethod, nullptr, TRUE) == S_OK && lMethod == 1;
}

// Without a feeder the answer is one page, whatever the property holds. With one, the stored
// number is returned unchanged, and a failed read falls back to 1.
LONG CKQwiaMiniDrv::GetPagesToScan(BYTE* pWiasContext) {
  BYTE bFeeder = 0;
  LONG lPages = 1;
  if (m_pKQScan && SUCCEEDED(m_pKQScan->adfAvailable(&bFeeder)) && bFeeder &&
      !ReadRootLong(pWiasContext, WIA_DPS_PAGES, &lPages))
    lPages = 1;
  return lPages;
}

HRESULT CKQwiaMiniDrv::UpdateDocumentHandlingStatus(BYTE* pWiasContext) {
  CHRESULT trace("CKQwiaMiniDrv::UpdateDocumentHandlingStatus", 0, nullptr, 0);
  if (!m_pKQScan) {
    trace.SetResult(E_FAIL);
    return trace.GetResult();
  }
  BYTE bFeeder = 0, bReady = 0;
  HRESULT hr = m_pKQScan->adfAvailable(&bFeeder);
  // Without a feeder the status property is left as it is and the call succeeds.
  if (SUCCEEDED(hr) && bFeeder) {
    hr = m_pKQScan->adfReady(&bReady);
    if (SUCCEEDED(hr)) {
      trace.Log().PrintfAt(0x40, "DocSelect FEEDER adfReady %d", bReady);
      BYTE* pRoot = nullptr;
      hr = wiasGetRootItem(pWiasContext, &pRoot);
      // Writes the whole status value, so any other bits it held are cleared along with
      // FEED_READY.
      if (SUCCEEDED(hr)) hr = wiasWritePropLong(pRoot, WIA_DPS_DOCUMENT_HANDLING_STATUS, bReady ? FEED_READY : 0);
    }
  }
  if (FAILED(hr)) hr = MapErrorStr(hr, static_cast<LONG*>(nullptr));
  trace.SetResult(hr);
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::GetExtents(BYTE bTransparency, BYTE bFeeder, LONG lXRes, LONG lYRes, EXTENTS* pExtents) {
  CHRESULT trace("CKQwiaMiniDrv::GetExtents", 0, nullptr, 0);
  if (!pExtents) {
    trace.SetResult(E_POINTER);
    return trace.GetResult();
  }
  // A scan has one source, so adapter and feeder together are refused, as is a resolution that
  // would reduce the extents to nothing.
  if ((bTransparency && bFeeder) || lXRes < 1 || lYRes < 1 || !m_pKQScan) {
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  // The zeros are the values used for a limit the engine does not fill in: a minimum then becomes
  // a tenth of an inch, 30 pixels at 300 dpi, and a maximum becomes 0.
  DWORD dwMinX = 0, dwMinY = 0, dwMaxX = 0, dwMaxY = 0;
  m_pKQScan->minExtentX(bTransparency, 0, bFeeder, &dwMinX);
  m_pKQScan->minExtentY(bTransparency, 0, bFeeder, &dwMinY);
  m_pKQScan->maxExtentX(bTransparency, 0, bFeeder, &dwMaxX);
  m_pKQScan->maxExtentY(bTransparency, 0, bFeeder, &dwMaxY);
  // No scan is narrower or shorter than a tenth of an inch.
  pExtents->lMinX = MinimumExtent(dwMinX, lXRes);
  pExtents->lMinY = MinimumExtent(dwMinY, lYRes);
  pExtents->lMaxX = EngineUnitsToPixels(dwMaxX, lXRes);
  pExtents->lMaxY = EngineUnitsToPixels(dwMaxY, lYRes);
  trace.Log().PrintfAt(0x10, "GetExtents: tma %d adf %d xRes %d yRes %d: min %d x %d, max %d x %d", bTransparency,
                       bFeeder, static_cast<int>(lXRes), static_cast<int>(lYRes), static_cast<int>(pExtents->lMinX),
                       static_cast<int>(pExtents->lMinY), static_cast<int>(pExtents->lMaxX),
                       static_cast<int>(pExtents->lMaxY));
  return trace.GetResult();
}

// Gives both axes the same list, merged from the engine's two. The lists and the default are
// written only after the engine has answered, so an earlier failure leaves the caller's variables
// untouched.
HRESULT CKQwiaMiniDrv::GetResolutions(BYTE bTransparency, BYTE bFeeder, LONG* plDefault, LONG* plQuality,
                                      std::vector<LONG>* pXList, std::vector<LONG>* pYList) {
  CHRESULT trace("CKQwiaMiniDrv::GetResolutions", 0, nullptr, 0);
  CLog& log = trace.Log();
  if (!plDefault || !plQuality || !pXList || !pYList || !m_pKQScan) {
    trace.SetResult(E_POINTER);
    return trace.GetResult();
  }
  // The source is set before the geometry is requested, and firstScanInit has to succeed before
  // getGeomControl is called.
  SCAN_PROPS props{};
  props.useXPA = bTransparency;
  props.useADF = bFeeder;
  HRESULT hr = m_pKQScan->firstScanInit(&props);
  if (FAILED(hr)) {
    log.PrintfAt(0x80000000, "GetResolutions: firstScanInit failed 0x%x", static_cast<unsigned>(hr));
    trace.SetResult(hr);
    return trace.GetResult();
  }
  GEOM_CONTROL geom{};
  hr = m_pKQScan->getGeomControl(&geom);
  if (FAILED(hr)) {
    log.PrintfAt(0x80000000, "GetResolutions: getGeomControl failed 0x%x", static_cast<unsigned>(hr));
    trace.SetResult(hr);
    return trace.GetResult();
  }
  // The counts bound the reads of geom.xRes and geom.yRes in the merge, so they are limited first.
  // A negative count becomes 0 and is refused below.
  const LONG nX = std::clamp<LONG>(geom.xResCount, 0, kGeomResolutions);
  const LONG nY = std::clamp<LONG>(geom.yResCount, 0, kGeomResolutions);
  if (nX == 0 || nY == 0) {
    log.PrintfAt(0x80000000, "GetResolutions: getGeomControl returned empty resolution list.");
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  DWORD dwDefault = 0;
  m_pKQScan->getDefaultResolution(bTransparency, bFeeder, &dwDefault);
  const LONG lDefault = static_cast<LONG>(dwDefault);
  // The window spans both axes: 75 to 600 across and 75 to 1200 down keep everything from 75 to
  // 1200.
  const LONG lLow = std::min(geom.minResX, geom.minResY), lHigh = std::max(geom.maxResX, geom.maxResY);
  try {
    MergeResolutions(geom.xRes, nX, geom.yRes, nY, lLow, lHigh, lDefault, pXList, plQuality);
    *pYList = *pXList;
    *plDefault = lDefault;
  } catch (const std::bad_alloc&) {
    // Growing or copying the lists can throw, and the exception is turned into a result code here.
    // *plDefault is then still unset, since it is assigned last.
    trace.SetResult(E_OUTOFMEMORY);
  }
  return trace.GetResult();
}
