// A module whose DllRegisterServer leaves a mark in the registry, and a
// co-installer that asks for every post-phase.
#include "windows.h"
#include "win/setupapi.h"

extern "C" __attribute__((visibility("default"))) DWORD TestCoInstaller(DI_FUNCTION, HDEVINFO, PSP_DEVINFO_DATA,
                                                                         PCOINSTALLER_CONTEXT_DATA context) {
  return context->PostProcessing ? context->InstallResult : ERROR_DI_POSTPROCESSING_NEEDED;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  HKEY key;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\SetupApiTest", &key) != ERROR_SUCCESS) return E_FAIL;
  DWORD count = 0, size = sizeof count;
  RegQueryValueExA(key, "Registered", nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size);
  ++count;
  RegSetValueExA(key, "Registered", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
  RegCloseKey(key);
  return S_OK;
}
