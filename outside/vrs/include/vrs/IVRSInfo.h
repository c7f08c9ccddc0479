// The scanner-source information object of the outside ISIS driver set: what
// it reports about the driver installed for one scanner model.
#pragma once

#include "win/com.h"
#include "win/oleauto.h"

// {BE1A7073-FF17-4D08-B447-DB68459D48CB}
inline constexpr CLSID CLSID_VRSInfo{0xBE1A7073, 0xFF17, 0x4D08, {0xB4, 0x47, 0xDB, 0x68, 0x45, 0x9D, 0x48, 0xCB}};
// {645BF6D1-5E3F-4CCA-AFE1-C2A55DC72F57}
inline constexpr IID IID_IVRSInfo{0x645BF6D1, 0x5E3F, 0x4CCA, {0xAF, 0xE1, 0xC2, 0xA5, 0x5D, 0xC7, 0x2F, 0x57}};

// Each method gives a new BSTR the caller frees with SysFreeString.
struct IVRSInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetModel(BSTR* pbstrModel) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVersion(BSTR* pbstrVersion) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLocation(BSTR* pbstrLocation) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDriverName(BSTR* pbstrDriverName) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pbstrDescription) = 0;
};
