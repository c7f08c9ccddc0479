// The accessor through which the image engine reads and writes the WIA item's
// properties. The minidriver implements it over one item context and hands it
// to the engine for the length of one call; the engine never sees WIA itself.
#pragma once

#include "win/oleauto.h"
#include "win/types.h"

class CBaseProperty {
 public:
  virtual ~CBaseProperty() = default;
  // E_INVALIDARG for a null out pointer; the read's failure otherwise.
  virtual HRESULT ReadLong(PROPID propId, LONG* plValue) = 0;
  virtual HRESULT ReadString(PROPID propId, BSTR* pbstrValue) = 0;
  virtual HRESULT ReadGuid(PROPID propId, GUID* pguidValue) = 0;
  // Copies the first cb bytes of a binary property; nothing on failure.
  virtual HRESULT ReadBinary(PROPID propId, ULONG cb, BYTE* pBuffer) = 0;
  virtual HRESULT WriteLong(PROPID propId, LONG lValue) = 0;
  virtual HRESULT WriteString(PROPID propId, BSTR bstrValue) = 0;
  virtual HRESULT WriteGuid(PROPID propId, const GUID& guidValue) = 0;
};
