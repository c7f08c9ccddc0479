/*
 * Reads a product's installer folder and mode from the 32-bit view of HKEY_LOCAL_MACHINE, and
 * starts a program from a folder that another registry value names. Naming a product runs the read
 * at once, and the silent flag and folder it fills stay until the next read. The launcher keeps
 * only where to look and fetches its folder anew at each launch.
 */
#include "CSilentInstall.h"

#include <cstring>

#include "CUtils.h"
#include "GetParams.h"
#include "new_console_start.h"
#include "windows.h"

CSilentInstall::CSilentInstall() = default;

CSilentInstall::CSilentInstall(const char* product) { SetProduct(product); }

void CSilentInstall::SetProduct(const char* product) {
  m_product = std::make_unique<std::string>(product ? product : "");
  ReadInstallerSettings();
}

void CSilentInstall::ReadInstallerSettings() {
  m_silent = 0;
  if (!m_product) return;
  const std::string path = "SOFTWARE\\Orvane\\Lumora\\Installer\\" + *m_product;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return;
  char folder[1024] = {};
  // The size leaves out the last byte of the zeroed buffer, so the text ends even when the stored
  // value has no null.
  DWORD size = sizeof folder - 1, type = 0;
  const bool havePath = RegQueryValueExA(key, "Installer Path", nullptr, &type, reinterpret_cast<BYTE*>(folder),
                                         &size) == ERROR_SUCCESS &&
                        type == REG_SZ;
  DWORD mode = 0;
  size = sizeof mode;
  const bool haveMode =
      RegQueryValueExA(key, "Installer Mode", nullptr, &type, reinterpret_cast<BYTE*>(&mode), &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (havePath) {
    std::string text = folder;
    CUtils::AddTrailingBackslash(text);
    std::snprintf(m_installerPath, sizeof m_installerPath, "%s", text.c_str());
  }
  // Mode 1 without a folder, or a folder with mode 2, leaves the flag at 0.
  m_silent = havePath && haveMode && mode == 1;
}

CRunTaskLauncher::CRunTaskLauncher(const char* keyPath, const char* valueName)
    : m_valueName(valueName ? valueName : ""), m_keyPath(keyPath ? keyPath : "") {}

int CRunTaskLauncher::Launch(const char* program, const char* arguments) {
  std::string folder;
  if (GetParams(HKEY_LOCAL_MACHINE, m_keyPath).RetrieveData(m_valueName, folder) || folder.empty()) return FALSE;
  CUtils::AddTrailingBackslash(folder);
  // The program is a file name of that folder, never a path of its own.
  if (!program || !*program || std::strpbrk(program, "\\/:\"")) return FALSE;
  return StartInNewConsole("\"" + folder + program + "\" " + (arguments ? arguments : ""), folder.c_str());
}
