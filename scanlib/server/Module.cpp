// The module frame of the in-process server: the object map and the exports.
#include "Scanner.h"
#include "ZEM_Debug.h"
#include "win/modules.h"

namespace {

CComModule _Module;
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_SCANLIB, CScanner)
END_OBJECT_MAP()

}  // namespace

// Keeps the entry points visible even when the build hides symbols by default.
#define SCANLIB_EXPORT __attribute__((visibility("default")))

extern "C" SCANLIB_EXPORT BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) {
    // Has to run before the exports below are used, since they all answer through _Module and its
    // object map.
    _Module.Init(ObjectMap, hInstance, &LIBID_SCANLIBLib);
    // DllMain handles only process attach and detach, so the per-thread calls can be turned off.
    DisableThreadLibraryCalls(hInstance);
    ZEMDebugAttach();
  } else if (dwReason == DLL_PROCESS_DETACH) {
    // The module is shut down first, while the debug support is still attached.
    _Module.Term();
    ZEMDebugDetach();
  }
  return TRUE;
}

STDAPI SCANLIB_EXPORT DllCanUnloadNow() { return _Module.DllCanUnloadNow(); }
STDAPI SCANLIB_EXPORT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return _Module.DllGetClassObject(rclsid, riid, ppv);
}
STDAPI SCANLIB_EXPORT DllRegisterServer() { return _Module.DllRegisterServer(TRUE); }
STDAPI SCANLIB_EXPORT DllUnregisterServer() { return _Module.DllUnregisterServer(TRUE); }
