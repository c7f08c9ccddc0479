// The property storage of item contexts: creating, reading and writing.
#include <cstring>

#include "wia_item.h"

using lumora::wia::ItemContext;
using lumora::wia::Property;

namespace {

// Only PROPID specifications are used by the system; names are refused.
bool SpecId(const PROPSPEC& s, PROPID* id) {
  // On false `id` is left unset, so callers test the result before they use it.
  if (s.ulKind != PRSPEC_PROPID) return false;
  *id = s.propid;
  return true;
}

// Finds a property under the context's lock; fills `missing` for the
// bMustExist rules of the single readers.
template <class F>
HRESULT WithProperty(BYTE* ctx, PROPID id, BOOL mustExist, F&& f) {
  // `f` runs with the lock held and its result is passed on. An absent property gives S_FALSE when
  // it was optional; the readers have cleared their outputs by then, so the caller gets zero or
  // null.
  ItemContext* c = ItemContext::From(ctx);
  if (!c) return E_INVALIDARG;
  std::lock_guard guard(c->Lock());
  Property* p = c->Find(id);
  if (!p) return mustExist ? E_INVALIDARG : S_FALSE;
  return f(*p);
}

// Returns a reference into the property, so it is good only while the context's lock is held.
const PROPVARIANT& OldOf(const Property& p) { return p.old ? *p.old : p.value; }

HRESULT StoreLong(BYTE* ctx, PROPID id, VARTYPE vt, LONG v) {
  return WithProperty(ctx, id, TRUE, [&](Property& p) {
    // Clearing first frees a string or GUID held before; the type and the long then replace it.
    // The saved old value and the valid values are not touched.
    PropVariantClear(&p.value);
    p.value.vt = vt;
    p.value.lVal = v;
    return S_OK;
  });
}

}  // namespace

HRESULT wiasSetItemPropNames(BYTE* pWiasContext, LONG cPropSpec, PROPID* ppropid, LPOLESTR* ppszNames) {
  ItemContext* c = ItemContext::From(pWiasContext);
  if (!c || cPropSpec < 0 || (cPropSpec && (!ppropid || !ppszNames))) return E_INVALIDARG;
  std::lock_guard guard(c->Lock());
  for (LONG i = 0; i < cPropSpec; ++i) {
    if (!ppszNames[i]) return E_INVALIDARG;
    // Naming is what creates a property. The value and attribute writers only look ids up, so
    // names have to be set before them. Naming a known id again just replaces its name.
    c->FindOrAdd(ppropid[i]).name = ppszNames[i];
  }
  return S_OK;
}

HRESULT wiasWriteMultiple(BYTE* pWiasContext, ULONG ulCount, PROPSPEC* ps, PROPVARIANT* pVar) {
  ItemContext* c = ItemContext::From(pWiasContext);
  if (!c || (ulCount && (!ps || !pVar))) return E_INVALIDARG;
  std::lock_guard guard(c->Lock());
  // Entries are stored one by one: when one fails, those before it keep their new values. Neither
  // access rights nor valid values are consulted, which is how read-only properties get their
  // values.
  for (ULONG i = 0; i < ulCount; ++i) {
    PROPID id;
    Property* p = SpecId(ps[i], &id) ? c->Find(id) : nullptr;
    if (!p) return E_INVALIDARG;
    PROPVARIANT copy;
    // The copy is made before the old value is cleared, so running out of memory leaves this
    // property as it was.
    if (!lumora::wia::CopyPropVariant(pVar[i], &copy)) return E_OUTOFMEMORY;
    PropVariantClear(&p->value);
    // The property takes over the memory of the copy, so the copy is not cleared here. The caller
    // still owns pVar.
    p->value = copy;
  }
  return S_OK;
}

HRESULT wiasSetItemPropAttribs(BYTE* pWiasContext, LONG cPropSpec, PROPSPEC* pPropSpec, PWIA_PROPERTY_INFO pwpi) {
  ItemContext* c = ItemContext::From(pWiasContext);
  if (!c || cPropSpec < 0 || (cPropSpec && (!pPropSpec || !pwpi))) return E_INVALIDARG;
  std::lock_guard guard(c->Lock());
  for (LONG i = 0; i < cPropSpec; ++i) {
    PROPID id;
    Property* p = SpecId(pPropSpec[i], &id) ? c->Find(id) : nullptr;
    if (!p) return E_INVALIDARG;
    const WIA_PROPERTY_INFO& w = pwpi[i];
    p->access = w.lAccessFlags;
    // The declared type, kept apart from the type of the stored value; WriteProperties compares an
    // application's value with it.
    p->vt = w.vt;
    // Lists of an earlier call must go, or a property that changes its type or kind would still
    // carry them.
    p->list.clear(), p->guids.clear(), p->strings.clear();
    if (w.lAccessFlags & WIA_PROP_RANGE) {
      const auto& r = w.ValidVal.Range;
      // Stored as min, nominal, max, step, the order ValidLong and ValidText index by.
      p->range[0] = r.Min, p->range[1] = r.Nom, p->range[2] = r.Max, p->range[3] = r.Inc;
    } else if (w.lAccessFlags & WIA_PROP_FLAG) {
      p->flagNom = w.ValidVal.Flag.Nom;
      p->validBits = w.ValidVal.Flag.ValidBits;
    } else if (w.lAccessFlags & WIA_PROP_LIST) {
      if (w.vt == VT_CLSID) {
        const auto& l = w.ValidVal.ListGuid;
        if (l.cNumList > 0 && l.pList) p->guids.assign(l.pList, l.pList + l.cNumList);
        p->guidNom = l.Nom;
      } else if (w.vt == VT_BSTR) {
        const auto& l = w.ValidVal.ListBStr;
        // The strings are copied, so the caller may free its list afterwards; a null entry becomes
        // an empty string.
        for (LONG k = 0; l.pList && k < l.cNumList; ++k) p->strings.emplace_back(l.pList[k] ? l.pList[k] : u"");
      } else {
        const auto& l = w.ValidVal.List;
        const LONG* values = reinterpret_cast<const LONG*>(l.pList);
        if (l.cNumList > 0 && values) p->list.assign(values, values + l.cNumList);
        p->listNom = l.Nom;
      }
    }
  }
  return S_OK;
}

HRESULT wiasReadPropLong(BYTE* pWiasContext, PROPID propid, LONG* plVal, LONG* plValOld, BOOL bMustExist) {
  if (!plVal) return E_INVALIDARG;
  *plVal = 0;
  if (plValOld) *plValOld = 0;
  return WithProperty(pWiasContext, propid, bMustExist, [&](Property& p) {
    *plVal = p.value.lVal;
    if (plValOld) *plValOld = OldOf(p).lVal;
    return S_OK;
  });
}

HRESULT wiasReadPropStr(BYTE* pWiasContext, PROPID propid, BSTR* pbstr, BSTR* pbstrOld, BOOL bMustExist) {
  if (!pbstr) return E_INVALIDARG;
  *pbstr = nullptr;
  if (pbstrOld) *pbstrOld = nullptr;
  return WithProperty(pWiasContext, propid, bMustExist, [&](Property& p) {
    if (p.value.vt != VT_BSTR) return E_INVALIDARG;
    // A null string is handed out as an allocated empty one, so a null result can only mean that
    // memory ran out. The caller frees both strings.
    auto copy = [](BSTR s) { return SysAllocStringLen(s ? s : u"", s ? SysStringLen(s) : 0); };
    *pbstr = copy(p.value.bstrVal);
    if (pbstrOld) *pbstrOld = copy(OldOf(p).bstrVal);
    return *pbstr && (!pbstrOld || *pbstrOld) ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT wiasReadPropGuid(BYTE* pWiasContext, PROPID propid, GUID* pguidVal, GUID* pguidValOld, BOOL bMustExist) {
  if (!pguidVal) return E_INVALIDARG;
  *pguidVal = GUID_NULL;
  if (pguidValOld) *pguidValOld = GUID_NULL;
  return WithProperty(pWiasContext, propid, bMustExist, [&](Property& p) {
    if (p.value.vt != VT_CLSID || !p.value.puuid) return E_INVALIDARG;
    *pguidVal = *p.value.puuid;
    // A missing old GUID leaves the GUID_NULL set above rather than failing the read.
    if (pguidValOld && OldOf(p).puuid) *pguidValOld = *OldOf(p).puuid;
    return S_OK;
  });
}

HRESULT wiasReadPropBin(BYTE* pWiasContext, PROPID propid, BYTE** ppbVal, BYTE** ppbValOld, BOOL bMustExist) {
  if (!ppbVal) return E_INVALIDARG;
  *ppbVal = nullptr;
  if (ppbValOld) *ppbValOld = nullptr;
  return WithProperty(pWiasContext, propid, bMustExist, [&](Property& p) {
    if (p.value.vt != (VT_VECTOR | VT_UI1)) return E_INVALIDARG;
    auto copy = [](const PROPVARIANT& v) {
      // Empty data still gets one byte, so that null means a failed allocation and not an empty
      // value. The caller frees both blocks with CoTaskMemFree.
      auto* b = static_cast<BYTE*>(CoTaskMemAlloc(v.caub.cElems ? v.caub.cElems : 1));
      if (b && v.caub.cElems) std::memcpy(b, v.caub.pElems, v.caub.cElems);
      return b;
    };
    *ppbVal = copy(p.value);
    if (ppbValOld) *ppbValOld = copy(OldOf(p));
    return *ppbVal && (!ppbValOld || *ppbValOld) ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT wiasReadMultiple(BYTE* pWiasContext, ULONG ulPropSpec, const PROPSPEC* pPropSpec, PROPVARIANT* pPropVar,
                         PROPVARIANT* pPropVarOld) {
  ItemContext* c = ItemContext::From(pWiasContext);
  if (!c || (ulPropSpec && (!pPropSpec || !pPropVar))) return E_INVALIDARG;
  std::lock_guard guard(c->Lock());
  for (ULONG i = 0; i < ulPropSpec; ++i) {
    // Every output is emptied before the first copy, so the clean-up below and the caller can
    // clear entries that were never filled.
    std::memset(static_cast<void*>(&pPropVar[i]), 0, sizeof(PROPVARIANT));
    if (pPropVarOld) std::memset(static_cast<void*>(&pPropVarOld[i]), 0, sizeof(PROPVARIANT));
  }
  for (ULONG i = 0; i < ulPropSpec; ++i) {
    PROPID id;
    Property* p = SpecId(pPropSpec[i], &id) ? c->Find(id) : nullptr;
    bool ok = p && lumora::wia::CopyPropVariant(p->value, &pPropVar[i]) &&
              (!pPropVarOld || lumora::wia::CopyPropVariant(OldOf(*p), &pPropVarOld[i]));
    if (!ok) {
      // The range includes entry i, whose value may have been copied before its old value failed.
      // A failure at i = 2 clears 0, 1 and 2; later entries are still empty. The read thus yields
      // all values or none.
      for (ULONG k = 0; k <= i; ++k) {
        PropVariantClear(&pPropVar[k]);
        if (pPropVarOld) PropVariantClear(&pPropVarOld[k]);
      }
      return p ? E_OUTOFMEMORY : E_INVALIDARG;
    }
  }
  return S_OK;
}

HRESULT wiasWritePropLong(BYTE* pWiasContext, PROPID propid, LONG lVal) {
  return StoreLong(pWiasContext, propid, VT_I4, lVal);
}

HRESULT wiasWritePropStr(BYTE* pWiasContext, PROPID propid, BSTR bstr) {
  // The copy is made before the property is looked up. A null string is stored as an empty one.
  BSTR copy = SysAllocStringLen(bstr ? bstr : u"", bstr ? SysStringLen(bstr) : 0);
  if (!copy) return E_OUTOFMEMORY;
  HRESULT hr = WithProperty(pWiasContext, propid, TRUE, [&](Property& p) {
    PropVariantClear(&p.value);
    p.value.vt = VT_BSTR;
    p.value.bstrVal = copy;
    // Nulling the local hands the string to the property. If the property was not found, the local
    // still holds it and the free below releases it; otherwise that free gets null and does
    // nothing.
    copy = nullptr;
    return S_OK;
  });
  SysFreeString(copy);
  return hr;
}

HRESULT wiasWritePropGuid(BYTE* pWiasContext, PROPID propid, GUID guidVal) {
  auto* copy = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
  if (!copy) return E_OUTOFMEMORY;
  *copy = guidVal;
  HRESULT hr = WithProperty(pWiasContext, propid, TRUE, [&](Property& p) {
    PropVariantClear(&p.value);
    p.value.vt = VT_CLSID;
    p.value.puuid = copy;
    // Ownership moves to the property as in wiasWritePropStr, so the free below only acts when
    // nothing was stored.
    copy = nullptr;
    return S_OK;
  });
  CoTaskMemFree(copy);
  return hr;
}

HRESULT wiasSetValidRangeLong(BYTE* pWiasContext, PROPID propid, LONG lMin, LONG lNom, LONG lMax, LONG lStep) {
  return WithProperty(pWiasContext, propid, TRUE, [&](Property& p) {
    // Only a property already declared as a range can get new limits. The stored value is not
    // checked against them here.
    if (!(p.access & WIA_PROP_RANGE)) return E_INVALIDARG;
    p.range[0] = lMin, p.range[1] = lNom, p.range[2] = lMax, p.range[3] = lStep;
    return S_OK;
  });
}
