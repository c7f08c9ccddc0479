// A tiny in-process COM server: one aggregatable class, registered by its
// REGISTRY script and TYPELIB description.
#include "atl/atlcom.h"
#include "counter.h"
#include "win/modules.h"

namespace {

// Raised by CCounter::ObjectMain and read by StartCount. It belongs to the module, so all counters
// report the same number, while m_value is separate for each object.
LONG g_starts = 0;

class CCounter : public CComObjectRootEx<CComMultiThreadModel>,
                 public CComCoClass<CCounter, &CLSID_Counter>,
                 public ICounter {
 public:
  // Names resource 101 as the registry script, so the number must match the one in the module's
  // resources.
  DECLARE_REGISTRY_RESOURCEID(101)
  BEGIN_COM_MAP(CCounter)
  COM_INTERFACE_ENTRY(ICounter)
  END_COM_MAP()

  static void ObjectMain(bool starting) {
    // The hook is called with true at start-up and false at shutdown; only the first is counted.
    if (starting) ++g_starts;
  }

  HRESULT STDMETHODCALLTYPE Increment() override {
    ++m_value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Value(LONG* pValue) override {
    if (!pValue) return E_POINTER;
    *pValue = m_value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StartCount(LONG* pCount) override {
    if (!pCount) return E_POINTER;
    *pCount = g_starts;
    return S_OK;
  }

 private:
  // Atomic because the class uses the multi-threaded model, so Increment may run on several
  // threads at once.
  std::atomic<LONG> m_value{0};
};

CComModule _Module;
// A class can be created and registered through _Module only if it is listed here, since DllMain
// hands this map to Init.
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_Counter, CCounter)
END_OBJECT_MAP()

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) {
    // Init must come before the exported functions below are used, as they all work through
    // _Module.
    _Module.Init(ObjectMap, hInstance, &LIBID_CounterLib);
    // DllMain acts only on process attach and detach, so the calls for each thread would do
    // nothing.
    DisableThreadLibraryCalls(hInstance);
  } else if (dwReason == DLL_PROCESS_DETACH) {
    _Module.Term();
  }
  return TRUE;
}

STDAPI __attribute__((visibility("default"))) DllCanUnloadNow() { return _Module.DllCanUnloadNow(); }
STDAPI __attribute__((visibility("default"))) DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return _Module.DllGetClassObject(rclsid, riid, ppv);
}
// TRUE includes the type library along with the class's registry script.
STDAPI __attribute__((visibility("default"))) DllRegisterServer() { return _Module.DllRegisterServer(TRUE); }
STDAPI __attribute__((visibility("default"))) DllUnregisterServer() { return _Module.DllUnregisterServer(TRUE); }
