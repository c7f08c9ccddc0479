// A module for the loader tests: its DllMain writes each call to
// C:\dllmain.log, and refuses to start while C:\fail_attach exists.
#include <filesystem>
#include <fstream>

#include "lumora/sysroot.h"
#include "windows.h"

namespace {

void Log(const char* line) {
  if (auto path = lumora::HostPath("C:\\dllmain.log")) std::ofstream(*path, std::ios::app) << line << "\n";
}

}  // namespace

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    auto fail = lumora::HostPath("C:\\fail_attach");
    if (fail && std::filesystem::exists(*fail)) {
      Log("attach refused");
      return FALSE;
    }
    // The module is known by its handle while it starts.
    char path[MAX_PATH];
    Log(GetModuleFileNameA(instance, path, MAX_PATH) ? "attach" : "attach without a name");
  } else if (reason == DLL_PROCESS_DETACH) {
    Log("detach");
  }
  return TRUE;
}

extern "C" __attribute__((visibility("default"))) int ModTestAnswer() { return 42; }
