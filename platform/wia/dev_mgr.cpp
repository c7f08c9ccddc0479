// The device managers (CLSID_WiaDevMgr with IWiaDevMgr, CLSID_WiaDevMgr2 with
// IWiaDevMgr2), served by the layer itself in every class context while the
// system root registers their classes, as Windows does.
#include <new>
#include <string>

#include "../com/com_runtime.h"
#include "../com/com_text.h"
#include "../sti/sti_internal.h"
#include "event_registration.h"
#include "win/oleauto.h"
#include "win/registry.h"
#include "win/wia.h"

namespace lumora::wia {
namespace {

std::u16string Text(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

template <class I, const IID* piid>
class CWiaDevMgr final : public sti::SingleInterfaceObject<I, piid> {
 public:
  HRESULT STDMETHODCALLTYPE RegisterEventCallbackCLSID(LONG lFlags, BSTR bstrDeviceID, const GUID* pEventGUID,
                                                       const GUID* pClsID, BSTR bstrName, BSTR bstrDescription,
                                                       BSTR bstrIcon) override {
    return wia::RegisterEventCallbackCLSID(lFlags, Text(bstrDeviceID), pEventGUID, pClsID,
                                           {Text(bstrName), Text(bstrDescription), Text(bstrIcon)});
  }
};

// A class object that lives as long as the process.
template <class I, const IID* piid>
class CDevMgrFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* mgr = new (std::nothrow) CWiaDevMgr<I, piid>();
    if (!mgr) return E_OUTOFMEMORY;
    const HRESULT hr = mgr->QueryInterface(riid, ppv);
    mgr->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// Served while HKCR\CLSID\{clsid} registers the class without a module of
// its own: removing the key makes the manager uncreatable, and a server a
// test registers in its place is loaded instead.
bool ServedHere(REFCLSID clsid) {
  const std::string key = "CLSID\\" + com::GuidToAnsi(clsid);
  HKEY h, inproc;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  const bool ownModule = RegOpenKeyExA(h, "InprocServer32", 0, KEY_READ, &inproc) == ERROR_SUCCESS;
  if (ownModule) RegCloseKey(inproc);
  RegCloseKey(h);
  return !ownModule;
}

HRESULT ServeDevMgr(REFCLSID clsid, REFIID riid, void** ppv) {
  static CDevMgrFactory<IWiaDevMgr, &IID_IWiaDevMgr> devMgr;
  static CDevMgrFactory<IWiaDevMgr2, &IID_IWiaDevMgr2> devMgr2;
  IClassFactory* factory = IsEqualGUID(clsid, CLSID_WiaDevMgr)    ? static_cast<IClassFactory*>(&devMgr)
                           : IsEqualGUID(clsid, CLSID_WiaDevMgr2) ? static_cast<IClassFactory*>(&devMgr2)
                                                                  : nullptr;
  if (!factory || !ServedHere(clsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory->QueryInterface(riid, ppv);
}

[[maybe_unused]] const bool g_served = (com::AddBuiltInClassServer(&ServeDevMgr), true);

}  // namespace
}  // namespace lumora::wia
