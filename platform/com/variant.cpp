/*
 * Sets up and clears VARIANT and PROPVARIANT values, releasing what the type tag says they own: a
 * string, an interface reference or a block of task memory. Both clearing functions return an
 * error for a type they don't know and leave the value as it was, so nothing is freed on a guess.
 */
#include <cstring>

#include "win/oleauto.h"

namespace {

// Types whose value is held in place and needs no freeing.
bool IsPlainValue(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_ERROR:
    case VT_BOOL:
    // Accepted here for PropVariantClear; VariantClear excludes it again, since a VARIANT can't
    // hold it by value.
    case VT_FILETIME:
      return true;
    default:
      return false;
  }
}

}  // namespace

void VariantInit(VARIANTARG* pvarg) {
  // Reads nothing first, so it suits uninitialised memory; on a variant that owns something it
  // would lose the string or reference without freeing it.
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  VARTYPE vt = pvarg->vt;
  if (vt & VT_BYREF) {
    // A reference borrows the caller's storage; only its base type is checked.
    VARTYPE base = vt & VT_TYPEMASK;
    if (!IsPlainValue(base) && base != VT_BSTR && base != VT_UNKNOWN && base != VT_DISPATCH && base != VT_VARIANT)
      return DISP_E_BADVARTYPE;
  } else if (vt == VT_BSTR) {
    SysFreeString(pvarg->bstrVal);
  } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    // Both interface types can be released through punkVal, because IDispatch derives from
    // IUnknown and shares the same pointer slot.
    if (pvarg->punkVal) pvarg->punkVal->Release();
  } else if (!IsPlainValue(vt) || vt == VT_FILETIME) {
    return DISP_E_BADVARTYPE;
  }
  VariantInit(pvarg);
  return S_OK;
}

HRESULT PropVariantClear(PROPVARIANT* pvar) {
  // Null succeeds here, whereas VariantClear answers E_INVALIDARG.
  if (!pvar) return S_OK;
  switch (pvar->vt) {
    case VT_BSTR:
      SysFreeString(pvar->bstrVal);
      break;
    case VT_CLSID:
      CoTaskMemFree(pvar->puuid);
      break;
    case VT_LPSTR:
      CoTaskMemFree(pvar->pszVal);
      break;
    case VT_LPWSTR:
      CoTaskMemFree(pvar->pwszVal);
      break;
    case VT_VECTOR | VT_UI1:
      // A byte vector is a count and a pointer, and only the pointed-to block was allocated.
      CoTaskMemFree(pvar->caub.pElems);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (pvar->punkVal) pvar->punkVal->Release();
      break;
    default:
      if (!IsPlainValue(pvar->vt)) return STG_E_INVALIDPARAMETER;
  }
  // Zeroing the whole structure also sets the type to VT_EMPTY, which is 0, so clearing a second
  // time frees nothing.
  std::memset(static_cast<void*>(pvar), 0, sizeof *pvar);
  return S_OK;
}
