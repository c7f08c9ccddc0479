// The maker's context manager as its clients see it: a COM class whose
// interface holds, among methods its clients do not call, BeginNewContext in
// the 16th and EndNewContext in the 24th place (IUnknown's three first).
#pragma once

#include "win/com.h"
#include "win/oleauto.h"

// {3C6E1F52-8A4D-4E37-B1C0-5D2A9E7F4101}
inline constexpr CLSID CLSID_CtxMgr{0x3C6E1F52, 0x8A4D, 0x4E37, {0xB1, 0xC0, 0x5D, 0x2A, 0x9E, 0x7F, 0x41, 0x01}};
// {3C6E1F52-8A4D-4E37-B1C0-5D2A9E7F4102}
inline constexpr IID IID_ICtxMgr{0x3C6E1F52, 0x8A4D, 0x4E37, {0xB1, 0xC0, 0x5D, 0x2A, 0x9E, 0x7F, 0x41, 0x02}};

struct ICtxMgr : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved10() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved11() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved12() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved13() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved14() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved15() = 0;
  // 16th: a new context for a device, named by its id and two further texts.
  virtual HRESULT STDMETHODCALLTYPE BeginNewContext(BSTR id, BSTR text2, BSTR text3, IUnknown** context) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved17() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved18() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved19() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved20() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved21() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved22() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved23() = 0;
  // 24th: the context is complete.
  virtual HRESULT STDMETHODCALLTYPE EndNewContext(IUnknown* context) = 0;
};
