// The accessor through which the image engine reads and writes one WIA
// item's properties, bound to that item's context for one call.
#pragma once

#include "pipeline/engine/base_property.h"
#include "win/wia.h"

class CWiaContextProperty final : public CBaseProperty {
 public:
  CWiaContextProperty() = default;
  explicit CWiaContextProperty(BYTE* pWiasContext) : m_pWiasContext(pWiasContext) {}
  // E_INVALIDARG for a null context.
  HRESULT Bind(BYTE* pWiasContext);

  HRESULT ReadLong(PROPID propId, LONG* plValue) override;
  HRESULT ReadString(PROPID propId, BSTR* pbstrValue) override;
  HRESULT ReadGuid(PROPID propId, GUID* pguidValue) override;
  HRESULT ReadBinary(PROPID propId, ULONG cb, BYTE* pBuffer) override;
  HRESULT WriteLong(PROPID propId, LONG lValue) override;
  // Strings are never written back to the item.
  HRESULT WriteString(PROPID, BSTR) override { return S_OK; }
  HRESULT WriteGuid(PROPID propId, const GUID& guidValue) override;

 private:
  BYTE* m_pWiasContext = nullptr;
};
