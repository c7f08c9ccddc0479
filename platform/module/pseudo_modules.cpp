// The layer's own kernel32 and advapi32: what GetProcAddress finds in them.
#include <atomic>

#include "lumora/sysroot.h"
#include "module_table.h"
#include "win/security.h"
#include "win/version.h"

namespace lumora::mod {
namespace {

std::atomic<bool> g_wow64Exported{true};

// A 32-bit program on 64-bit Windows runs under WOW64.
BOOL IsWow64Process(HANDLE, BOOL* wow64) {
  if (!wow64) return FALSE;
  *wow64 = ProcessBitness() == 32;
  return TRUE;
}

}  // namespace

std::vector<BuiltinExport> Kernel32Exports() {
  std::vector<BuiltinExport> exports{{"GetModuleHandleExA", reinterpret_cast<FARPROC>(&GetModuleHandleExA)}};
  // The export depends on the Windows version the root's machine runs.
  if (g_wow64Exported && CurrentMachine().hasIsWow64Process) {
    exports.push_back({"IsWow64Process", reinterpret_cast<FARPROC>(&IsWow64Process)});
  }
  return exports;
}

std::vector<BuiltinExport> Advapi32Exports() {
  return {{"ConvertStringSecurityDescriptorToSecurityDescriptorA",
           reinterpret_cast<FARPROC>(&ConvertStringSecurityDescriptorToSecurityDescriptorA)}};
}

}  // namespace lumora::mod

void lumora::SetIsWow64ProcessExported(bool exported) { mod::g_wow64Exported = exported; }
