// devsetup's entry points: the co-installer export and the rundll32 install
// entry, both on one object that lives as long as the module.
#include "CSetupExtension.h"

#define DEVSETUP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

CSetupExtension5130 g_SetupExtension;

}  // namespace

DEVSETUP_EXPORT BOOL DllMain(HINSTANCE module, DWORD, LPVOID) {
  g_SetupExtension.m_hInstance = module;
  return TRUE;
}

DEVSETUP_EXPORT BOOL DllEntryPoint(HINSTANCE module, DWORD, LPVOID) {
  g_SetupExtension.m_hInstance = module;
  return TRUE;
}

DEVSETUP_EXPORT DWORD KQScannerCoInstaller(DI_FUNCTION dif, HDEVINFO set, PSP_DEVINFO_DATA device,
                                           PCOINSTALLER_CONTEXT_DATA context) {
  return g_SetupExtension.KQDeviceCoInstaller(dif, set, device, context);
}

DEVSETUP_EXPORT void InstallLumoraSoftware(HWND window, HINSTANCE module, LPSTR model, int show) {
  g_SetupExtension.InstallSoftware(window, module, model, show);
}
