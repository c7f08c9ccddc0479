// The module frame of the imaging driver: the object map and the exports.
#include "MiniDrv.h"
#include "win/modules.h"

namespace {

// Exposes CKQwiaMiniDrv to COM: the object map ties CLSID_MiniDrv to the class, DllMain sets up
// _Module on load and ends it on unload, and the exports forward to it.
CComModule _Module;
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_MiniDrv, CKQwiaMiniDrv)
END_OBJECT_MAP()

}  // namespace

#define IMGDRV_EXPORT __attribute__((visibility("default")))

extern "C" IMGDRV_EXPORT BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) {
    _Module.Init(ObjectMap, hInstance, &LIBID_KQCWSCANLib);
    // Nothing here is done per thread, so the calls for thread starts and ends are switched off.
    DisableThreadLibraryCalls(hInstance);
  } else if (dwReason == DLL_PROCESS_DETACH) {
    _Module.Term();
  }
  return TRUE;
}

STDAPI IMGDRV_EXPORT DllCanUnloadNow() { return _Module.DllCanUnloadNow(); }
STDAPI IMGDRV_EXPORT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return _Module.DllGetClassObject(rclsid, riid, ppv);
}
STDAPI IMGDRV_EXPORT DllRegisterServer() { return _Module.DllRegisterServer(TRUE); }
STDAPI IMGDRV_EXPORT DllUnregisterServer() { return _Module.DllUnregisterServer(TRUE); }
