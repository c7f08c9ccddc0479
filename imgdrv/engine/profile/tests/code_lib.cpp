// A code module that carries a profile resource: its DllMain leaves a mark
// in C:\dllmain.log whenever its code runs.
#include <fstream>

#include "lumora/sysroot.h"
#include "windows.h"

extern "C" BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (auto path = lumora::HostPath("C:\\dllmain.log")) std::ofstream(*path, std::ios::app) << "attach\n";
  }
  return TRUE;
}
