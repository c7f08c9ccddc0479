// Handing over to other programs: the shortcut command for the next logon,
// the maker's button-support library and the system folder's utilities.
// Nothing in the installation flows calls them.
#include <cstring>

#include "CSetupExtension.h"
#include "new_console_start.h"
#include "win/modules.h"

namespace {

constexpr char kRunOnceKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
using UPDATE_BUTTON_SUPPORT_PROC = void (*)(HWND window, HINSTANCE module, LPSTR command, int show);

}  // namespace

void CSetupExtension::WriteShortcutRunOnce(const std::string& command) {
  // Only a Windows Installer command goes into the logon's RunOnce key.
  const size_t at = command.find("msiexec.exe");
  if (at == std::string::npos) {
    m_pLogger->Printf("No msiexec.exe in the command, nothing entered into run once key:\r\n%s", command.c_str());
    return;
  }
  const std::string runOnce = command.substr(at);
  m_pLogger->Printf("Command to enter into run once key =\r\n%s", runOnce.c_str());
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRunOnceKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExA(key, "AddScanShortCuts", 0, REG_SZ, reinterpret_cast<const BYTE*>(runOnce.c_str()),
                 static_cast<DWORD>(runOnce.size() + 1));
  RegCloseKey(key);
}

void CSetupExtension::CallUpdateButtonSupport() {
  char module[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(m_hInstance, module, sizeof module);
  if (!n || n >= sizeof module) return;
  std::string path = module;
  const size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return;
  // The library beside this module and no other: the search by bare name
  // would take one of that name from the program's or the current folder.
  path.resize(slash + 1);
  path += "kqdreg32.dll";
  HMODULE library = LoadLibraryA(path.c_str());
  if (!library) return;
  if (auto update = reinterpret_cast<UPDATE_BUTTON_SUPPORT_PROC>(GetProcAddress(library, "UpdateButtonSupport"))) {
    char empty[1] = "";
    update(nullptr, nullptr, empty, 0);
  }
  FreeLibrary(library);
}

BOOL CSetupExtension::RunSystemFolderUtility(const std::string& program, const std::string& arguments) {
  // A file name of the system folder, never a path of its own.
  if (!IsPlainFileName(program)) return FALSE;
  char folder[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryA(folder, sizeof folder);
  if (!n || n >= sizeof folder) return FALSE;
  std::string command = "\"" + std::string(folder) + "\\" + program + "\"";
  if (!arguments.empty()) command += " " + arguments;
  return StartInNewConsole(command, folder);
}
