// The four exports of an in-process COM server stand-in over its object map.
#pragma once

#include "atl/atlcom.h"
#include "win/modules.h"

// Turns one object map into a complete in-process COM server: STANDIN_COM_MODULE defines the
// global _Module and the exported functions that hand their work to it. DllMain gives _Module the
// map on process attach and ends it on detach, so the other exports rely on that attach having
// run. STANDIN_EXPORT gives them unmangled names and default visibility, so a lookup by name finds
// them even in a build that hides symbols. Use the macro once in a module, since the names it
// defines are fixed.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

// Defines the module and its exports; the object map must be declared before.
#define STANDIN_COM_MODULE(objectMap)                                                              \
  CComModule _Module;                                                                              \
  STANDIN_EXPORT BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {                       \
    if (dwReason == DLL_PROCESS_ATTACH) _Module.Init(objectMap, hInstance, nullptr);               \
    else if (dwReason == DLL_PROCESS_DETACH) _Module.Term();                                       \
    return TRUE;                                                                                   \
  }                                                                                                \
  STANDIN_EXPORT HRESULT DllCanUnloadNow() { return _Module.DllCanUnloadNow(); }                   \
  STANDIN_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {            \
    return _Module.DllGetClassObject(rclsid, riid, ppv);                                           \
  }                                                                                                \
  STANDIN_EXPORT HRESULT DllRegisterServer() { return _Module.DllRegisterServer(FALSE); }          \
  STANDIN_EXPORT HRESULT DllUnregisterServer() { return _Module.DllUnregisterServer(FALSE); }
