/*
 * Forwards property reads and writes to the WIA service helpers, using the item context that Bind
 * or the constructor stored. The class keeps only that pointer and never frees it, so the context
 * must outlive the calls. The readers check their output pointer first (E_INVALIDARG for null),
 * then that a context is bound (E_POINTER). The single-value readers pass TRUE for "must exist",
 * so an absent property is an error there.
 */
#include "ContextProperty.h"

#include <cstring>

#include "win/com.h"

HRESULT CWiaContextProperty::Bind(BYTE* pWiasContext) {
  if (!pWiasContext) return E_INVALIDARG;
  m_pWiasContext = pWiasContext;
  return S_OK;
}

HRESULT CWiaContextProperty::ReadLong(PROPID propId, LONG* plValue) {
  if (!plValue) return E_INVALIDARG;
  if (!m_pWiasContext) return E_POINTER;
  return wiasReadPropLong(m_pWiasContext, propId, plValue, nullptr, TRUE);
}

HRESULT CWiaContextProperty::ReadString(PROPID propId, BSTR* pbstrValue) {
  if (!pbstrValue) return E_INVALIDARG;
  if (!m_pWiasContext) return E_POINTER;
  return wiasReadPropStr(m_pWiasContext, propId, pbstrValue, nullptr, TRUE);
}

HRESULT CWiaContextProperty::ReadGuid(PROPID propId, GUID* pguidValue) {
  if (!pguidValue) return E_INVALIDARG;
  if (!m_pWiasContext) return E_POINTER;
  return wiasReadPropGuid(m_pWiasContext, propId, pguidValue, nullptr, TRUE);
}

// The value's own length bounds the copy: a shorter property never lets the
// read run past its bytes (the rest of the buffer is zeroed).
HRESULT CWiaContextProperty::ReadBinary(PROPID propId, ULONG cb, BYTE* pBuffer) {
  if (!pBuffer) return E_INVALIDARG;
  if (!m_pWiasContext) return E_POINTER;
  PROPSPEC spec{};
  spec.ulKind = PRSPEC_PROPID;
  spec.propid = propId;
  PROPVARIANT value{};
  HRESULT hr = wiasReadMultiple(m_pWiasContext, 1, &spec, &value, nullptr);
  // An absent property can come back as a success code with an empty variant, so the type is
  // checked before caub is touched. On failure pBuffer keeps its old bytes.
  if (SUCCEEDED(hr) && value.vt != (VT_VECTOR | VT_UI1)) hr = E_INVALIDARG;
  if (SUCCEEDED(hr)) {
    const ULONG n = value.caub.cElems < cb ? value.caub.cElems : cb;
    if (n) std::memcpy(pBuffer, value.caub.pElems, n);
    std::memset(pBuffer + n, 0, cb - n);
  }
  PropVariantClear(&value);
  return hr;
}

HRESULT CWiaContextProperty::WriteLong(PROPID propId, LONG lValue) {
  if (!m_pWiasContext) return E_POINTER;
  return wiasWritePropLong(m_pWiasContext, propId, lValue);
}

HRESULT CWiaContextProperty::WriteGuid(PROPID propId, const GUID& guidValue) {
  if (!m_pWiasContext) return E_POINTER;
  return wiasWritePropGuid(m_pWiasContext, propId, guidValue);
}
