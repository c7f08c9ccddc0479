// The module frame of the driver information server: the object map and the
// exports.
#include "CKQScanDriverInfo.h"
#include "DriverInfoLog.h"
#include "win/modules.h"

namespace {

// The one module object behind all exports. Init must give it the object map before it can serve a
// class or register.
CComModule _Module;
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_KQScanDriverInfo, CKQScanDriverInfo)
END_OBJECT_MAP()

}  // namespace

#define DEVCATALOG_EXPORT __attribute__((visibility("default")))

extern "C" DEVCATALOG_EXPORT BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) {
    _Module.Init(ObjectMap, hInstance, &LIBID_DEVCATALOGLib);
    // Thread attach and detach need no work here, so those notifications are turned off.
    DisableThreadLibraryCalls(hInstance);
  } else if (dwReason == DLL_PROCESS_DETACH) {
    // Term comes before StopLog, so a line logged during the shutdown still finds the file open.
    _Module.Term();
    devcatalog::StopLog();
  }
  return TRUE;
}

STDAPI DEVCATALOG_EXPORT DllCanUnloadNow() { return _Module.DllCanUnloadNow(); }
STDAPI DEVCATALOG_EXPORT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return _Module.DllGetClassObject(rclsid, riid, ppv);
}
// TRUE includes the type library in the registration, and likewise in its removal below.
STDAPI DEVCATALOG_EXPORT DllRegisterServer() { return _Module.DllRegisterServer(TRUE); }
STDAPI DEVCATALOG_EXPORT DllUnregisterServer() { return _Module.DllUnregisterServer(TRUE); }
