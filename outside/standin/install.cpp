// Installing a stand-in's module as set-up would.
#include "standin/install.h"

#include "win/errors.h"
#include "win/modules.h"

namespace standin {

HRESULT InstallComServer(const std::string& windowsPath, const std::string& builtModule) {
  if (!lumora::InstallModule(windowsPath, builtModule)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  HMODULE module = LoadLibraryA(windowsPath.c_str());
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  // The function pointer leads into the loaded module, so FreeLibrary must wait until the
  // registration has returned. A module without the export gives ERROR_PROC_NOT_FOUND and is still
  // freed.
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
  HRESULT hr = reg ? reg() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  FreeLibrary(module);
  return hr;
}

}  // namespace standin
