// Type-library registration: HKCR\TypeLib\{LIBID}\MAJOR.MINOR holds the help
// string, "0\win32" or "0\win64" (by the process's bitness) the module's
// path, FLAGS "0" and HELPDIR the module's folder. Version numbers are
// written in hex, as Windows writes them.
#include <cstdio>
#include <cstring>

#include "atl/atlbase.h"
#include "com_text.h"
#include "lumora/sysroot.h"
#include "typelib_description.h"
#include "win/modules.h"
#include "win/oleauto.h"
#include "win/registry.h"
#include "win/resources.h"

namespace {

using lumora::com::TypeLibDescription;

// Builds the path that registering and unregistering share; if the two formatted it differently,
// the key would not be found again.
std::string VersionKey(REFGUID libid, WORD major, WORD minor) {
  char version[16];
  // Version 1.0 gives "1.0", but 10.16 gives "a.10". The longest result, "ffff.ffff", fits the
  // buffer with its NUL.
  std::snprintf(version, sizeof version, "%x.%x", major, minor);
  return "TypeLib\\" + lumora::com::GuidToAnsi(libid) + "\\" + version;
}

const char* SysKindName(SYSKIND kind) { return kind == SYS_WIN64 ? "win64" : "win32"; }
SYSKIND ProcessSysKind() { return lumora::ProcessBitness() == 64 ? SYS_WIN64 : SYS_WIN32; }

// Creates the key with any missing parents, or opens it if it exists, and overwrites the value. An
// empty name sets the key's default value.
LSTATUS SetString(HKEY root, const std::string& path, const char* name, const std::string& value) {
  HKEY key;
  LSTATUS rc = RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                               &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // The size counts the terminating NUL, which REG_SZ data includes.
  rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                      static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
  return rc;
}

// The description in resource `TYPELIB` (1, or the number lpszIndex names,
// with or without its leading backslash) of hInst.
HRESULT LoadDescription(HINSTANCE hInst, LPCOLESTR lpszIndex, TypeLibDescription* out) {
  UINT id = 1;
  if (lpszIndex) {
    std::string index = lumora::com::WideToAnsi(std::u16string_view(lpszIndex, lumora::com::WideLength(lpszIndex)));
    if (!index.empty() && index[0] == '\\') index.erase(0, 1);
    // Only digits may remain: "\2" and "2" both select resource 2, while an empty string, a lone
    // backslash or a file name is refused.
    if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos) return E_INVALIDARG;
    id = static_cast<UINT>(std::stoul(index));
  }
  HRSRC res = FindResourceA(hInst, MAKEINTRESOURCEA(id), "TYPELIB");
  const char* bytes = res ? static_cast<const char*>(LockResource(LoadResource(hInst, res))) : nullptr;
  if (!bytes) return TYPE_E_CANTLOADLIBRARY;
  // The resource is passed with its size because its bytes need not end in a NUL. No error text is
  // asked for, so a malformed description and a missing resource give the caller the same code.
  auto lib = lumora::com::ParseTypeLibDescription(std::string_view(bytes, SizeofResource(hInst, res)), nullptr);
  if (!lib) return TYPE_E_CANTLOADLIBRARY;
  *out = std::move(*lib);
  return S_OK;
}

// A key that can't be opened counts as having no subkeys, so callers treat a missing key like an
// empty one.
DWORD SubkeyCount(HKEY root, const std::string& path) {
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD subkeys = 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr);
  RegCloseKey(key);
  return subkeys;
}

// Deletes a key with its (value-only) subkeys FLAGS and HELPDIR.
void DeleteVersionKey(const std::string& version) {
  // The leaves go first because RegDeleteKeyA refuses a key that still has subkeys. A leaf that
  // doesn't exist is simply passed over.
  for (const char* leaf : {"FLAGS", "HELPDIR"}) RegDeleteKeyA(HKEY_CLASSES_ROOT, (version + "\\" + leaf).c_str());
  RegDeleteKeyA(HKEY_CLASSES_ROOT, version.c_str());
}

}  // namespace

HRESULT AtlRegisterTypeLib(HINSTANCE hInstTypeLib, LPCOLESTR lpszIndex) {
  TypeLibDescription lib;
  // The description is read before anything is written, so a bad resource leaves the registry
  // untouched.
  HRESULT hr = LoadDescription(hInstTypeLib, lpszIndex, &lib);
  if (FAILED(hr)) return hr;
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(hInstTypeLib, path, MAX_PATH);
  // A return of 0 is a failure, and one of MAX_PATH or more means the path was cut short; a
  // truncated path must not be registered.
  if (n == 0 || n >= MAX_PATH) return TYPE_E_CANTLOADLIBRARY;
  std::string module(path, n);
  // "C:\Apps\x.dll" gives "C:\Apps", without the final backslash; a path with no backslash gives
  // an empty folder.
  std::string folder = module.substr(0, module.find_last_of('\\') == std::string::npos ? 0 : module.find_last_of('\\'));

  const std::string version = VersionKey(lib.libid, lib.major, lib.minor);
  // The "0" is the language-neutral LCID, which AtlUnRegisterTypeLib passes too.
  const std::string platform = version + "\\0\\" + SysKindName(ProcessSysKind());
  // The first failed write skips the rest, and whatever the registry's own error was, the caller
  // gets TYPE_E_REGISTRYACCESS.
  LSTATUS rc = SetString(HKEY_CLASSES_ROOT, version, "", lib.helpString);
  if (rc == ERROR_SUCCESS) rc = SetString(HKEY_CLASSES_ROOT, platform, "", module);
  if (rc == ERROR_SUCCESS) rc = SetString(HKEY_CLASSES_ROOT, version + "\\FLAGS", "", "0");
  if (rc == ERROR_SUCCESS) rc = SetString(HKEY_CLASSES_ROOT, version + "\\HELPDIR", "", folder);
  return rc == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT AtlUnRegisterTypeLib(HINSTANCE hInstTypeLib, LPCOLESTR lpszIndex) {
  TypeLibDescription lib;
  HRESULT hr = LoadDescription(hInstTypeLib, lpszIndex, &lib);
  if (FAILED(hr)) return hr;
  // Language 0 and the process's own platform name the same entry that AtlRegisterTypeLib wrote. A
  // 32-bit process therefore removes only the win32 entry and leaves win64 alone.
  return UnRegisterTypeLib(lib.libid, lib.major, lib.minor, 0, ProcessSysKind());
}

// Removes the platform's entry, then whatever of the version and library keys
// no other language or platform still needs.
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind) {
  const std::string version = VersionKey(libID, wVerMajor, wVerMinor);
  char lcidKey[16];
  // The language is written in hex as well: LCID 1033 becomes "409".
  std::snprintf(lcidKey, sizeof lcidKey, "%x", lcid);
  const std::string language = version + "\\" + lcidKey;
  HKEY key;
  // Opened only to see that the version is there. Unregistering a version that is already gone
  // thus returns an error, not S_OK.
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, version.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return TYPE_E_REGISTRYACCESS;
  RegCloseKey(key);
  // The result is not checked: if this platform has no entry, the clean-up of empty parents below
  // still runs.
  RegDeleteKeyA(HKEY_CLASSES_ROOT, (language + "\\" + SysKindName(syskind)).c_str());
  // With both win32 and win64 registered, one subkey is left here and the language key stays.
  if (SubkeyCount(HKEY_CLASSES_ROOT, language) == 0) RegDeleteKeyA(HKEY_CLASSES_ROOT, language.c_str());

  // FLAGS and HELPDIR belong to the version; any other subkey is a language.
  DWORD left = SubkeyCount(HKEY_CLASSES_ROOT, version);
  for (const char* leaf : {"FLAGS", "HELPDIR"})
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, (version + "\\" + leaf).c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
      --left;
    }
  if (left == 0) DeleteVersionKey(version);
  // Cutting at the last backslash turns TypeLib\{LIBID}\1.0 into TypeLib\{LIBID}, which is kept
  // while another version is registered under it.
  const std::string library = version.substr(0, version.find_last_of('\\'));
  if (SubkeyCount(HKEY_CLASSES_ROOT, library) == 0) RegDeleteKeyA(HKEY_CLASSES_ROOT, library.c_str());
  return S_OK;
}
