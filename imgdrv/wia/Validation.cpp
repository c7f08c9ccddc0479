// The validation of written item properties: the intent, the data type, the
// scan rectangle within the selected source's area, the sizes that follow
// it, and on the root the source choice that refits the image item.
#include <algorithm>

#include "MiniDrv.h"
#include "scan/KQScan.h"

namespace {

// Checks the properties a client has written and brings the dependent ones into line. For an image
// item, drvValidateItemProperties runs the intent, the data type and the scan rectangle in that
// order, then the format and the item size. The steps communicate through the changed flags of one
// property context: what WriteChanged sets early is seen as written by the later steps. On the
// root, a new source choice leads through UpdateTopItemProperties to the same rectangle refit on
// the image item. The WIA service's own validation comes last, against the ranges set on the way.
constexpr char16_t kColorProfile[] = u"sRGB Color Space Profile";

// The depth properties of a data type.
constexpr struct {
  // Bits per pixel must stay the product of the two before it, as in 8 * 3 = 24 for colour. A data
  // type without a row here is rejected by ValidateDataType.
  LONG lDataType, lBitsPerChannel, lChannels, lBitsPerPixel;
} kDepths[] = {
    {WIA_DATA_THRESHOLD, 1, 1, 1},
    {WIA_DATA_DITHER, 1, 1, 1},
    {WIA_DATA_GRAYSCALE, 8, 1, 8},
    {WIA_DATA_COLOR, 8, 3, 24},
};

// The data type an intent's image type asks for; -1 keeps it.
constexpr struct {
  LONG lImageType, lDataType;
} kIntentTypes[] = {
    {0, -1},
    {WIA_INTENT_IMAGE_TYPE_COLOR, WIA_DATA_COLOR},
    {WIA_INTENT_IMAGE_TYPE_GRAYSCALE, WIA_DATA_GRAYSCALE},
    {WIA_INTENT_IMAGE_TYPE_TEXT, WIA_DATA_THRESHOLD},
};
// An intent packs two choices: 0x10002 splits into image type 2, grayscale, and size 0x10000,
// minimise size.
constexpr LONG kIntentImageTypeMask = 0xF;
constexpr LONG kIntentSizeMask = 0xF0000;
// Ends just ValidateIntent, with success and nothing written; the caller still validates data type
// and rectangle.
constexpr LONG kIntentEndsValidation = 8;

// Sets a property and marks it as changed, so that later steps using the same context react as if
// the client had written it. A failed write leaves the mark alone.
HRESULT WriteChanged(BYTE* pItem, WIA_PROPERTY_CONTEXT* pContext, PROPID id, LONG lValue) {
  HRESULT hr = wiasWritePropLong(pItem, id, lValue);
  if (SUCCEEDED(hr)) hr = wiasSetPropChanged(id, pContext, TRUE);
  return hr;
}

// One axis of the scan rectangle: its resolution, position and extent as
// the write left them, and the area of the source along it.
struct Axis {
  // countId is the pixel or line count that mirrors the extent. lMin is the smallest extent
  // allowed and lMax the far edge of the area, both in pixels at the current resolution.
  PROPID posId, extId, countId;
  WIAS_CHANGED_VALUE_INFO res, pos, ext;
  LONG lMin, lMax;
};

// The refit of one axis; false (E_INVALIDARG) for a position or extent
// outside the area.
HRESULT RefitAxis(BYTE* pItem, WIA_PROPERTY_CONTEXT* pContext, Axis& a) {
  // The largest position that still leaves room for the smallest extent. With lMin 100 and lMax
  // 2550 it is 2450.
  const LONG lSpan = a.lMax - a.lMin;
  LONG lPos = a.pos.Current.lVal, lExt = a.ext.Current.lVal;
  bool bPosChanged = a.pos.bChanged, bExtChanged = a.ext.bChanged;
  HRESULT hr = S_OK;
  if (a.res.bChanged) {
    hr = wiasSetValidRangeLong(pItem, a.posId, 0, 0, lSpan, 1);
    // Keeps the same physical area: from 300 to 150 dpi t is 0.5, so position 600 becomes 300 and
    // extent 2400 becomes 1200. An old resolution of 0 can't be divided by and scales by 1.
    const double t = a.res.Old.lVal > 0 ? static_cast<double>(a.res.Current.lVal) / a.res.Old.lVal : 1.0;
    // A position the client wrote itself is taken as meant for the new resolution and is not
    // scaled.
    if (SUCCEEDED(hr) && !a.pos.bChanged) {
      lPos = std::min(lSpan, static_cast<LONG>(lPos * t));
      hr = WriteChanged(pItem, pContext, a.posId, lPos);
      bPosChanged = true;
    }
    // Only the lower bound is applied yet; the upper one depends on the final position and follows
    // below.
    if (!a.ext.bChanged) lExt = std::max(a.lMin, static_cast<LONG>(lExt * t));
  }
  if (SUCCEEDED(hr) && bPosChanged) {
    // A derived position was already capped at lSpan, so the upper check concerns one the client
    // wrote. It also keeps lLimit below from falling under lMin.
    if (lPos < 0 || lPos > lSpan) return E_INVALIDARG;
    const LONG lLimit = a.lMax - lPos;
    hr = wiasSetValidRangeLong(pItem, a.extId, a.lMin, lLimit, lLimit, 1);
    // An extent the client didn't write is shortened to fit: with lMax 2550, position 1000 and
    // extent 2000 it becomes 1550. If only the position moved and the extent still fits, it isn't
    // touched. A written extent is never shortened but refused below.
    if (SUCCEEDED(hr) && !a.ext.bChanged && (a.res.bChanged || lExt > lLimit)) {
      lExt = std::min(lExt, lLimit);
      hr = WriteChanged(pItem, pContext, a.extId, lExt);
      bExtChanged = true;
    }
  }
  if (SUCCEEDED(hr) && bExtChanged) {
    // The extent ends inside the area right of (below) the position, whether
    // or not the position was written with it.
    if (lExt < a.lMin || lExt > a.lMax - lPos) return E_INVALIDARG;
    // Pixels per line or number of lines always equals the accepted extent.
    hr = wiasWritePropLong(pItem, a.countId, lExt);
  }
  return hr;
}

}  // namespace

void CKQwiaMiniDrv::LogScanRect(BYTE* pWiasContext, const char* pszWhen) {
  if (!m_pLogSettings || !m_pLogSettings->IsLogging() || !m_pLog) return;
  // Starts at zero because the results of the reads aren't checked.
  LONG v[6] = {};
  const PROPID ids[6] = {WIA_IPS_XPOS, WIA_IPS_YPOS, WIA_IPS_XEXTENT, WIA_IPS_YEXTENT, WIA_IPS_XRES, WIA_IPS_YRES};
  for (int i = 0; i < 6; ++i) wiasReadPropLong(pWiasContext, ids[i], &v[i], nullptr, FALSE);
  m_pLog->PrintfAt(0x40, "%s xPos = %d, yPos = %d, xExt = %d, yExt = %d, xRes = %d, yRes = %d", pszWhen,
                   static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3]),
                   static_cast<int>(v[4]), static_cast<int>(v[5]));
}

// Collects what changed on both axes, fetches the source's area and refits each axis. The
// resolutions must be asked first, then the positions, then the extents, because each answer
// decides how the next is read.
HRESULT CKQwiaMiniDrv::UpdateScanRect(BYTE* pWiasContext, WIA_PROPERTY_CONTEXT* pContext) {
  CHRESULT trace("CKQwiaMiniDrv::UpdateScanRect", 0, nullptr, 0);
  LogScanRect(pWiasContext, "Values Before:");
  Axis x{WIA_IPS_XPOS, WIA_IPS_XEXTENT, WIA_IPA_PIXELS_PER_LINE, {}, {}, {}, 0, 0};
  Axis y{WIA_IPS_YPOS, WIA_IPS_YEXTENT, WIA_IPA_NUMBER_OF_LINES, {}, {}, {}, 0, 0};
  HRESULT hr = wiasGetChangedValueLong(pWiasContext, pContext, FALSE, WIA_IPS_XRES, &x.res);
  if (SUCCEEDED(hr)) hr = wiasGetChangedValueLong(pWiasContext, pContext, FALSE, WIA_IPS_YRES, &y.res);
  // TRUE for the third argument skips the check against the stored range. After a resolution
  // change that range is still in old pixels and would refuse good values; RefitAxis checks
  // against the new area instead.
  if (SUCCEEDED(hr)) hr = wiasGetChangedValueLong(pWiasContext, pContext, x.res.bChanged, WIA_IPS_XPOS, &x.pos);
  if (SUCCEEDED(hr)) hr = wiasGetChangedValueLong(pWiasContext, pContext, y.res.bChanged, WIA_IPS_YPOS, &y.pos);
  if (SUCCEEDED(hr))
    hr = wiasGetChangedValueLong(pWiasContext, pContext, x.res.bChanged || x.pos.bChanged, WIA_IPS_XEXTENT, &x.ext);
  if (SUCCEEDED(hr))
    hr = wiasGetChangedValueLong(pWiasContext, pContext, y.res.bChanged || y.pos.bChanged, WIA_IPS_YEXTENT, &y.ext);
  if (FAILED(hr)) {
    trace.SetResult(hr);
    return trace.GetResult();
  }
  // Without this exit, every write of an unrelated property would fetch the extents again.
  if (!x.res.bChanged && !y.res.bChanged && !x.pos.bChanged && !y.pos.bChanged && !x.ext.bChanged && !y.ext.bChanged) {
    trace.Log().PrintfAt(0x40, "UpdateScanRect: No changes");
    return trace.GetResult();
  }
  // With m_bFeederShorterThanBed set, the area is asked for as though the feeder weren't selected.
  const BYTE bFeeder = IsFeederSelected(pWiasContext) && !m_bFeederShorterThanBed;
  const BYTE bTransparency = !bFeeder && IsTMASelected(pWiasContext);
  EXTENTS e{};
  // The current resolutions are passed, so the limits come in the same pixels as the values
  // RefitAxis scales.
  hr = GetExtents(bTransparency, bFeeder, x.res.Current.lVal, y.res.Current.lVal, &e);
  x.lMin = e.lMinX, x.lMax = e.lMaxX, y.lMin = e.lMinY, y.lMax = e.lMaxY;
  if (SUCCEEDED(hr)) hr = RefitAxis(pWiasContext, pContext, x);
  // The axes are independent, but an error on x leaves y unprocessed.
  if (SUCCEEDED(hr)) hr = RefitAxis(pWiasContext, pContext, y);
  if (SUCCEEDED(hr)) LogScanRect(pWiasContext, "UpdateScanRect: Values After:");
  trace.SetResult(hr);
  return trace.GetResult();
}

// Translates a changed intent into a data type and resolutions. It must run before
// ValidateDataType and UpdateScanRect, which pick up its writes through the changed flags.
HRESULT CKQwiaMiniDrv::ValidateIntent(BYTE* pWiasContext, WIA_PROPERTY_CONTEXT* pContext) {
  CHRESULT trace("CKQwiaMiniDrv::ValidateIntent", 0, nullptr, 0);
  WIAS_CHANGED_VALUE_INFO intent{};
  HRESULT hr = wiasGetChangedValueLong(pWiasContext, pContext, FALSE, WIA_IPS_CUR_INTENT, &intent);
  if (FAILED(hr) || !intent.bChanged) {
    trace.SetResult(hr);
    return trace.GetResult();
  }
  const LONG lImageType = intent.Current.lVal & kIntentImageTypeMask;
  if (lImageType == kIntentEndsValidation) return trace.GetResult();
  const auto* pType = std::find_if(std::begin(kIntentTypes), std::end(kIntentTypes),
                                   [&](const auto& t) { return t.lImageType == lImageType; });
  // The image type must match one row exactly; colour and grayscale together, 3, is refused.
  if (pType == std::end(kIntentTypes)) {
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  if (pType->lDataType >= 0) hr = WriteChanged(pWiasContext, pContext, WIA_IPA_DATATYPE, pType->lDataType);
  const LONG lSize = intent.Current.lVal & kIntentSizeMask;
  // Needs exactly one of the two size bits; with both or neither set, the resolutions stay.
  if (SUCCEEDED(hr) && (lSize == WIA_INTENT_MINIMIZE_SIZE || lSize == WIA_INTENT_MAXIMIZE_QUALITY)) {
    const bool bMinimise = lSize == WIA_INTENT_MINIMIZE_SIZE;
    LONG lTarget = 0;
    hr = wiasReadPropLong(pWiasContext, bMinimise ? kPropDefaultResolution : kPropQualityResolution, &lTarget, nullptr,
                          TRUE);
    for (PROPID id : {WIA_IPS_XRES, WIA_IPS_YRES}) {
      LONG lRes = 0;
      if (SUCCEEDED(hr)) hr = wiasReadPropLong(pWiasContext, id, &lRes, nullptr, TRUE);
      // Minimising only lowers and quality only raises, for each axis by itself. With a target of
      // 150, minimising turns 300 into 150 and leaves 100; with a quality target of 300, 200 rises
      // and 600 stays.
      if (SUCCEEDED(hr) && (bMinimise ? lRes > lTarget : lRes < lTarget))
        hr = WriteChanged(pWiasContext, pContext, id, lTarget);
    }
  }
  trace.SetResult(hr);
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::ValidateDataType(BYTE* pWiasContext, WIA_PROPERTY_CONTEXT* pContext) {
  CHRESULT trace("CKQwiaMiniDrv::ValidateDataType", 0, nullptr, 0);
  WIAS_CHANGED_VALUE_INFO type{};
  HRESULT hr = wiasGetChangedValueLong(pWiasContext, pContext, FALSE, WIA_IPA_DATATYPE, &type);
  if (SUCCEEDED(hr) && type.bChanged) {
    const auto* p = std::find_if(std::begin(kDepths), std::end(kDepths),
                                 [&](const auto& d) { return d.lDataType == type.Current.lVal; });
    if (p == std::end(kDepths)) {
      hr = E_INVALIDARG;
    } else {
      // Written without a changed mark, as these three merely follow the data type.
      hr = wiasWritePropLong(pWiasContext, WIA_IPA_BITS_PER_CHANNEL, p->lBitsPerChannel);
      if (SUCCEEDED(hr)) hr = wiasWritePropLong(pWiasContext, WIA_IPA_CHANNELS_PER_PIXEL, p->lChannels);
      if (SUCCEEDED(hr)) hr = wiasWritePropLong(pWiasContext, WIA_IPA_DEPTH, p->lBitsPerPixel);
    }
  }
  trace.SetResult(hr);
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::UpdatePreviewControl(BYTE* pWiasContext) {
  CHRESULT trace("CKQwiaMiniDrv::UpdatePreviewControl", 0, nullptr, 0);
  BYTE bFeeder = 0;
  HRESULT hr = m_pKQScan ? m_pKQScan->adfAvailable(&bFeeder) : E_FAIL;
  if (FAILED(hr)) {
    hr = MapErrorStr(hr, static_cast<LONG*>(nullptr));
  } else if (bFeeder) {
    // The property's sense is inverted: 1 is WIA_DONT_SHOW_PREVIEW_CONTROL, so selecting the
    // feeder hides the preview and any other source shows it. Without a feeder the property is
    // left alone.
    hr = wiasWritePropLong(pWiasContext, WIA_DPS_SHOW_PREVIEW_CONTROL, IsFeederSelected(pWiasContext) ? 1 : 0);
  }
  trace.SetResult(hr);
  return trace.GetResult();
}

// Passes the client's choice to the scanner and stores what the scanner reports back. If 1 was
// asked for but the adapter isn't ready, the property ends as 0 and the call still succeeds.
// Without an adapter nothing is written.
HRESULT CKQwiaMiniDrv::ValidateTMA(BYTE* pWiasContext) {
  CHRESULT trace("CKQwiaMiniDrv::ValidateTMA", 0, nullptr, 0);
  BYTE bAdapter = 0;
  HRESULT hr = m_pKQScan ? m_pKQScan->tmaAvailable(&bAdapter) : E_FAIL;
  if (FAILED(hr)) {
    hr = MapErrorStr(hr, static_cast<LONG*>(nullptr));
  } else if (bAdapter) {
    LONG lSelect = 0;
    BYTE bReady = 0;
    hr = wiasReadPropLong(pWiasContext, kPropTMASelect, &lSelect, nullptr, TRUE);
    if (SUCCEEDED(hr)) hr = m_pKQScan->putTMAReady(static_cast<BYTE>(lSelect != 0));
    if (SUCCEEDED(hr)) hr = m_pKQScan->getTMAReady(&bReady);
    if (SUCCEEDED(hr)) hr = wiasWritePropLong(pWiasContext, kPropTMASelect, bReady ? 1 : 0);
  }
  trace.SetResult(hr);
  return trace.GetResult();
}

// Gives the image item the target resolutions and area of the source just selected. Called with an
// item that isn't the root, it works on that item itself.
HRESULT CKQwiaMiniDrv::UpdateTopItemProperties(BYTE* pWiasContext) {
  CHRESULT trace("CKQwiaMiniDrv::UpdateTopItemProperties", 0, nullptr, 0);
  const BYTE bFeeder = IsFeederSelected(pWiasContext);
  const BYTE bTransparency = !bFeeder && IsTMASelected(pWiasContext);
  // The image item of this tree: the root's first child.
  BYTE* pTop = pWiasContext;
  LONG lType = 0;
  HRESULT hr = wiasGetItemType(pWiasContext, &lType);
  if (SUCCEEDED(hr) && (lType & WiaItemTypeRoot)) {
    IWiaDrvItem *pRoot = nullptr, *pChild = nullptr;
    BSTR bstrName = nullptr;
    hr = wiasGetDrvItem(pWiasContext, &pRoot);
    if (SUCCEEDED(hr)) hr = pRoot ? pRoot->GetFirstChildItem(&pChild) : E_FAIL;
    if (SUCCEEDED(hr)) hr = pChild ? pChild->GetFullItemName(&bstrName) : E_FAIL;
    // The driver item is no property context; the item's full name leads to the one in this
    // application's tree.
    if (SUCCEEDED(hr)) hr = wiasGetContextFromName(pWiasContext, 0, bstrName, &pTop);
    // Freed on failure too; SysFreeString accepts null.
    SysFreeString(bstrName);
    if (FAILED(hr)) trace.Log().PrintfAt(0x80000000, "UpdateTopItemProperties: no image item 0x%x", unsigned(hr));
  }
  LONG lDefault = 0, lQuality = 0;
  std::vector<LONG> xRes, yRes;
  if (SUCCEEDED(hr)) hr = GetResolutions(bTransparency, bFeeder, &lDefault, &lQuality, &xRes, &yRes);
  // These two are the targets ValidateIntent reads, so a later intent follows the new source.
  if (SUCCEEDED(hr)) hr = wiasWritePropLong(pTop, kPropDefaultResolution, lDefault);
  if (SUCCEEDED(hr)) hr = wiasWritePropLong(pTop, kPropQualityResolution, lQuality);
  // The refit works in a context of the image item, whose properties it
  // changes: both resolutions count as written.
  if (SUCCEEDED(hr)) {
    PROPID ids[] = {WIA_IPS_XRES, WIA_IPS_YRES};
    WIA_PROPERTY_CONTEXT topContext{};
    hr = wiasCreatePropContext(0, nullptr, 2, ids, &topContext);
    if (SUCCEEDED(hr)) {
      // The resolutions may be the same as before, yet UpdateScanRect would stop at "No changes"
      // without these marks and keep the old source's area. With equal old and new values the
      // scale is 1 and just the limits act.
      hr = wiasSetPropChanged(WIA_IPS_XRES, &topContext, TRUE);
      if (SUCCEEDED(hr)) hr = wiasSetPropChanged(WIA_IPS_YRES, &topContext, TRUE);
      if (SUCCEEDED(hr)) hr = UpdateScanRect(pTop, &topContext);
      wiasFreePropContext(&topContext);
    }
  }
  trace.SetResult(hr);
  return trace.GetResult();
}

// Validates one write of properties for either kind of item. The first failing step ends the work
// and its code is returned.
HRESULT CKQwiaMiniDrv::drvValidateItemProperties(BYTE* pWiasContext, LONG, ULONG nPropSpec, const PROPSPEC* pPropSpec,
                                                 LONG* plDevErrVal) {
  CHRESULT trace("CKQwiaMiniDrv::drvValidateItemProperties", 0, nullptr, 0);
  CLog& log = trace.Log();
  if (!pWiasContext || !pPropSpec || !plDevErrVal || nPropSpec == 0) {
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  *plDevErrVal = 0;
  DumpProperties(pWiasContext, nPropSpec, pPropSpec);
  LONG lType = 0;
  HRESULT hr = wiasGetItemType(pWiasContext, &lType);
  if (FAILED(hr)) {
    trace.SetResult(hr);
    return trace.GetResult();
  }
  auto* pSpecs = const_cast<PROPSPEC*>(pPropSpec);
  WIA_PROPERTY_CONTEXT context{};
  if (lType & WiaItemTypeRoot) {
    // Added to the client's list so that the context knows both source properties even if just one
    // was written.
    PROPID extra[] = {WIA_DPS_DOCUMENT_HANDLING_SELECT, kPropTMASelect};
    hr = wiasCreatePropContext(nPropSpec, pSpecs, 2, extra, &context);
    bool bRan = false;
    for (ULONG i = 0; SUCCEEDED(hr) && i < nPropSpec; ++i) {
      const PROPID id = pPropSpec[i].propid;
      if (id != WIA_DPS_DOCUMENT_HANDLING_SELECT && id != kPropTMASelect) continue;
      WIAS_CHANGED_VALUE_INFO info{};
      if (FAILED(wiasGetChangedValueLong(pWiasContext, &context, FALSE, id, &info)) || !info.bChanged) continue;
      hr = id == kPropTMASelect ? ValidateTMA(pWiasContext) : UpdatePreviewControl(pWiasContext);
      bRan = true;
    }
    // Runs once after the loop, so writing both source properties causes a single refit, made with
    // the final choice.
    if (SUCCEEDED(hr) && bRan) hr = UpdateTopItemProperties(pWiasContext);
  } else {
    // The order matters: the intent may change the type and the resolutions, the rectangle depends
    // on the resolutions, and the item size must be computed from the settled result.
    hr = wiasCreatePropContext(nPropSpec, pSpecs, 0, nullptr, &context);
    if (SUCCEEDED(hr)) hr = ValidateIntent(pWiasContext, &context);
    if (SUCCEEDED(hr)) hr = ValidateDataType(pWiasContext, &context);
    if (SUCCEEDED(hr)) hr = UpdateScanRect(pWiasContext, &context);
    if (SUCCEEDED(hr)) hr = wiasUpdateValidFormat(pWiasContext, &context, this);
    if (SUCCEEDED(hr)) hr = SetItemSize(pWiasContext);
    for (ULONG i = 0; SUCCEEDED(hr) && i < nPropSpec; ++i) {
      if (pPropSpec[i].propid != WIA_IPA_ICM_PROFILE_NAME) continue;
      BSTR bstr = nullptr;
      hr = wiasReadPropStr(pWiasContext, WIA_IPA_ICM_PROFILE_NAME, &bstr, nullptr, TRUE);
      // The sRGB name is the only one accepted; a null string counts as empty and is refused.
      if (SUCCEEDED(hr) && std::u16string(bstr ? bstr : u"") != kColorProfile) hr = E_INVALIDARG;
      SysFreeString(bstr);
    }
  }
  // Reached on success and failure alike; the context began zeroed, so there is no stray pointer
  // in it if its creation failed.
  wiasFreePropContext(&context);
  if (FAILED(hr)) log.PrintfAt(0x80000000, "drvValidateItemProperties failed 0x%x", static_cast<unsigned>(hr));
  // Must follow the steps above, as it checks the written values against the valid ranges they
  // have just renewed.
  if (SUCCEEDED(hr)) hr = wiasValidateItemProperties(pWiasContext, nPropSpec, pPropSpec);
  trace.SetResult(hr);
  return trace.GetResult();
}
