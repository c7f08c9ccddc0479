// The write transaction as the driver sees it: the property context, changed
// values, valid formats, and the service's own check of written values.
#include <cstring>
#include <vector>

#include "wia_item.h"

using lumora::wia::ItemContext;
using lumora::wia::Property;

namespace {

// Replaces the context's arrays with n+1 entries, the new id last.
bool Grow(WIA_PROPERTY_CONTEXT* ctx, PROPID id, BOOL changed) {
  // Both new arrays exist before the old ones are freed, so a failed allocation leaves the context
  // as it was. The two arrays run in parallel: pChanged[i] belongs to pProps[i].
  ULONG n = ctx->cProps;
  auto* ids = static_cast<PROPID*>(CoTaskMemAlloc((n + 1) * sizeof(PROPID)));
  auto* flags = static_cast<BOOL*>(CoTaskMemAlloc((n + 1) * sizeof(BOOL)));
  if (!ids || !flags) {
    CoTaskMemFree(ids), CoTaskMemFree(flags);
    return false;
  }
  // An empty context has null arrays, so there is nothing to copy from.
  if (n) std::memcpy(ids, ctx->pProps, n * sizeof(PROPID)), std::memcpy(flags, ctx->pChanged, n * sizeof(BOOL));
  ids[n] = id, flags[n] = changed;
  CoTaskMemFree(ctx->pProps), CoTaskMemFree(ctx->pChanged);
  ctx->pProps = ids, ctx->pChanged = flags, ctx->cProps = n + 1;
  return true;
}

LONG IndexOf(const WIA_PROPERTY_CONTEXT* ctx, PROPID id) {
  for (ULONG i = 0; i < ctx->cProps; ++i)
    if (ctx->pProps[i] == id) return static_cast<LONG>(i);
  return -1;
}

// Whether one stored value is among the property's valid values.
bool ValueValid(const Property& p) {
  switch (p.value.vt) {
    case VT_CLSID:
      // A GUID property without a GUID is invalid even where no list limits it.
      return p.value.puuid && p.ValidGuid(*p.value.puuid);
    case VT_BSTR: {
      if (!(p.access & WIA_PROP_LIST) || p.strings.empty()) return true;
      std::u16string v = p.value.bstrVal ? p.value.bstrVal : u"";
      for (const auto& s : p.strings)
        if (s == v) return true;
      return false;
    }
    case VT_VECTOR | VT_UI1:
      return true;
    default:
      // Types without a case of their own are judged by their long value against the range, list
      // or flag bits.
      return p.ValidLong(p.value.lVal);
  }
}

}  // namespace

HRESULT wiasCreatePropContext(ULONG cPropSpec, PROPSPEC* pPropSpec, ULONG cProps, PROPID* pProps,
                              WIA_PROPERTY_CONTEXT* pPropContext) {
  if (!pPropContext || (cPropSpec && !pPropSpec) || (cProps && !pProps)) return E_INVALIDARG;
  *pPropContext = {};
  // Written specs come first and ids already present are skipped, so an id in both lists stays
  // marked as changed. Specs {A} with props {A, B} give A changed and B unchanged.
  for (ULONG i = 0; i < cPropSpec + cProps; ++i) {
    const bool written = i < cPropSpec;
    if (written && pPropSpec[i].ulKind != PRSPEC_PROPID) continue;
    PROPID id = written ? pPropSpec[i].propid : pProps[i - cPropSpec];
    if (IndexOf(pPropContext, id) >= 0) continue;
    if (!Grow(pPropContext, id, written)) {
      // Frees what was gathered so far and zeroes the context, leaving the caller nothing to
      // release.
      wiasFreePropContext(pPropContext);
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

HRESULT wiasGetChangedValueLong(BYTE* pWiasContext, WIA_PROPERTY_CONTEXT* pPropContext, BOOL bNoValidation,
                                PROPID propID, WIAS_CHANGED_VALUE_INFO* pInfo) {
  ItemContext* c = ItemContext::From(pWiasContext);
  if (!c || !pPropContext || !pInfo) return E_INVALIDARG;
  std::memset(static_cast<void*>(pInfo), 0, sizeof *pInfo);
  std::lock_guard guard(c->Lock());
  Property* p = c->Find(propID);
  if (!p) return E_INVALIDARG;
  LONG i = IndexOf(pPropContext, propID);
  pInfo->bChanged = i >= 0 && pPropContext->pChanged[i];
  pInfo->vt = p->value.vt;
  pInfo->Current.lVal = p->value.lVal;
  // A saved old value exists only while WriteProperties has a write in progress; without one, the
  // old value reported is the current one.
  pInfo->Old.lVal = p->old ? p->old->lVal : p->value.lVal;
  // Only a changed value is checked, and only if the caller has not opted out. The info is already
  // filled in, so a refused value can still be looked at.
  if (pInfo->bChanged && !bNoValidation && !p->ValidLong(p->value.lVal)) return E_INVALIDARG;
  return S_OK;
}

HRESULT wiasSetPropChanged(PROPID propid, WIA_PROPERTY_CONTEXT* pPropContext, BOOL bChanged) {
  if (!pPropContext) return E_INVALIDARG;
  LONG i = IndexOf(pPropContext, propid);
  // A known id just has its mark replaced, in either direction; an unknown one is appended, which
  // is the only step that can run out of memory.
  if (i >= 0) {
    pPropContext->pChanged[i] = bChanged;
    return S_OK;
  }
  return Grow(pPropContext, propid, bChanged) ? S_OK : E_OUTOFMEMORY;
}

HRESULT wiasFreePropContext(WIA_PROPERTY_CONTEXT* pPropContext) {
  if (!pPropContext) return E_INVALIDARG;
  CoTaskMemFree(pPropContext->pProps);
  CoTaskMemFree(pPropContext->pChanged);
  *pPropContext = {};
  return S_OK;
}

HRESULT wiasUpdateValidFormat(BYTE* pWiasContext, WIA_PROPERTY_CONTEXT* pPropContext, IWiaMiniDrv* pIMiniDrv) {
  ItemContext* c = ItemContext::From(pWiasContext);
  if (!c || !pPropContext || !pIMiniDrv) return E_INVALIDARG;
  LONG tymed = 0;
  HRESULT hr = wiasReadPropLong(pWiasContext, WIA_IPA_TYMED, &tymed, nullptr, TRUE);
  if (FAILED(hr)) return hr;
  LONG count = 0, devErr = 0;
  WIA_FORMAT_INFO* formats = nullptr;
  // The driver is asked before the lock is taken; only the update of the format property below is
  // done under it.
  hr = pIMiniDrv->drvGetWiaFormatInfo(pWiasContext, 0, &count, &formats, &devErr);
  if (FAILED(hr)) return hr;
  std::vector<GUID> valid;
  for (LONG i = 0; formats && i < count; ++i)
    if (formats[i].lTymed == tymed) valid.push_back(formats[i].guidFormatID);
  // With no format for the current media type the property is left untouched.
  if (valid.empty()) return E_INVALIDARG;
  bool changed = false;
  {
    std::lock_guard guard(c->Lock());
    Property* p = c->Find(WIA_IPA_FORMAT);
    if (!p || p->value.vt != VT_CLSID || !p->value.puuid) return E_INVALIDARG;
    // The read and write bits survive; only the kind of valid values is switched to a list.
    p->access = (p->access & ~(WIA_PROP_RANGE | WIA_PROP_FLAG | WIA_PROP_NONE)) | WIA_PROP_LIST;
    p->guids = valid;
    p->guidNom = valid.front();
    // A format still on the new list is kept. Otherwise the first valid one is written over the
    // GUID in place, and the id is marked as changed below so that the driver sees the
    // substitution.
    if (!p->ValidGuid(*p->value.puuid)) *p->value.puuid = valid.front(), changed = true;
  }
  return changed ? wiasSetPropChanged(WIA_IPA_FORMAT, pPropContext, TRUE) : S_OK;
}

HRESULT wiasValidateItemProperties(BYTE* pWiasContext, ULONG nPropSpec, const PROPSPEC* pPropSpec) {
  ItemContext* c = ItemContext::From(pWiasContext);
  if (!c || (nPropSpec && !pPropSpec)) return E_INVALIDARG;
  std::lock_guard guard(c->Lock());
  // The values are checked as already stored; pPropSpec only says which to look at. A spec by
  // name, an unknown id, a read-only property or an invalid value ends the check with the same
  // error. No specs at all is a success.
  for (ULONG i = 0; i < nPropSpec; ++i) {
    Property* p = pPropSpec[i].ulKind == PRSPEC_PROPID ? c->Find(pPropSpec[i].propid) : nullptr;
    if (!p || !(p->access & WIA_PROP_WRITE) || !ValueValid(*p)) return E_INVALIDARG;
  }
  return S_OK;
}
