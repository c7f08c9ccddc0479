// Which installed product belongs to an upgrade code, through the Windows
// Installer library. Nothing in the installation flows asks.
#include "CSetupExtension.h"
#include "CUtils.h"
#include "win/modules.h"

namespace {

constexpr char kInstallerKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Installer";
using ENUM_RELATED_PROC = UINT (*)(LPCSTR upgradeCode, DWORD reserved, DWORD index, LPSTR productBuf);
constexpr UINT kNoInstaller = static_cast<UINT>(-1);

std::string SystemFolder() {
  char folder[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryA(folder, sizeof folder);
  return n && n < sizeof folder ? std::string(folder) : std::string("C:\\Windows\\system32");
}

}  // namespace

std::string CSetupExtension::FindMsiExec() {
  char folder[MAX_PATH] = {};
  if (ReadRegValue(HKEY_LOCAL_MACHINE, kInstallerKey, "InstallerLocation", folder, sizeof folder - 1) && *folder) {
    std::string path = folder;
    CUtils::AddTrailingBackslash(path);
    path += "msiexec.exe";
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return path;
  }
  return SystemFolder() + "\\msiexec.exe";
}

UINT CSetupExtension::FindRelatedProduct(const char* upgradeCode, std::string* productCode) {
  productCode->clear();
  // The library comes from the system folder only: a folder that a registry
  // value names is no place to load code from.
  const std::string path = SystemFolder() + "\\msi.dll";
  m_pLogger->Printf("Path to msi.dll = %s", path.c_str());
  HMODULE msi = LoadLibraryA(path.c_str());
  if (!msi) {
    m_pLogger->WriteLine("Failed to load msi.dll");
    return kNoInstaller;
  }
  auto enumRelated = reinterpret_cast<ENUM_RELATED_PROC>(GetProcAddress(msi, "MsiEnumRelatedProductsA"));
  if (!enumRelated) {
    m_pLogger->WriteLine("Failed to GetProcAddress on MsiEnumRelatedProducts");
    FreeLibrary(msi);
    return kNoInstaller;
  }
  char product[39] = {};  // a braced GUID and its NUL
  const UINT result = enumRelated(upgradeCode, 0, 0, product);
  m_pLogger->WriteLine("Called MsiEnumRelatedProductsA");
  m_pLogger->Printf("MsiEnumRelatedProducts Returned %u", result);
  m_pLogger->Printf("ProductCode returned = %s", product);
  FreeLibrary(msi);
  *productCode = product;
  return result;
}
