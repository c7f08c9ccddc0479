/*
 * Applies registrar scripts to the registry. CRegObject gathers replacements, reads a script from
 * a string or a module resource, has it parsed into a tree and passes the tree to RunRoots.
 * Register walks the tree forwards and creates keys and values; Unregister walks it backwards and
 * removes them. A registration that fails part-way is undone through Unregister. Replacements must
 * be added before the script is run, since parsing uses them.
 */
#include "atl/statreg.h"

#include <cstring>

#include "atl/atlbase.h"
#include "com_text.h"
#include "registrar_script.h"
#include "win/modules.h"
#include "win/oleauto.h"
#include "win/registry.h"
#include "win/resources.h"

namespace lumora::com {
namespace {

HKEY RootKey(ScriptRootKey root) {
  switch (root) {
    case ScriptRootKey::kClassesRoot:
      return HKEY_CLASSES_ROOT;
    case ScriptRootKey::kCurrentUser:
      return HKEY_CURRENT_USER;
    case ScriptRootKey::kLocalMachine:
      break;
  }
  return HKEY_LOCAL_MACHINE;
}

// Removes parent\name with everything below it; a missing key is no error.
LSTATUS DeleteTree(HKEY parent, const std::string& name) {
  HKEY key;
  LSTATUS rc = RegOpenKeyExA(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return rc;
  // Names are collected before anything is deleted, because deleting subkeys during enumeration
  // would shift the indexes and skip some of them.
  std::vector<std::string> children;
  for (DWORD i = 0;; ++i) {
    char child[256];
    DWORD cch = sizeof child;
    rc = RegEnumKeyExA(key, i, child, &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) break;
    children.emplace_back(child, cch);
  }
  for (const std::string& child : children) {
    rc = DeleteTree(key, child);
    if (rc != ERROR_SUCCESS) break;
  }
  RegCloseKey(key);
  // With no children, rc still holds ERROR_NO_MORE_ITEMS from the enumeration, which is its normal
  // end and not a failure.
  if (rc != ERROR_SUCCESS && rc != ERROR_NO_MORE_ITEMS) return rc;
  rc = RegDeleteKeyA(parent, name.c_str());
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

LSTATUS SetValue(HKEY key, const ScriptValue& v) {
  return RegSetValueExA(key, v.name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
}

LSTATUS Register(HKEY parent, const std::vector<ScriptKey>& keys) {
  for (const ScriptKey& node : keys) {
    LSTATUS rc = ERROR_SUCCESS;
    // ForceRemove clears the old tree first, so nothing from an earlier registration survives
    // beneath the new key.
    if (node.flag == KeyFlag::kDelete || node.flag == KeyFlag::kForceRemove) rc = DeleteTree(parent, node.name);
    if (rc != ERROR_SUCCESS) return rc;
    if (node.flag == KeyFlag::kDelete) continue;
    HKEY key;
    rc = RegCreateKeyExA(parent, node.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                         &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    if (node.defaultValue) rc = SetValue(key, *node.defaultValue);
    for (size_t i = 0; rc == ERROR_SUCCESS && i < node.values.size(); ++i) rc = SetValue(key, node.values[i]);
    // Subkeys are created relative to the open key, so it stays open until the recursion returns.
    // It is closed before rc is tested, so failures do not leak the handle.
    if (rc == ERROR_SUCCESS) rc = Register(key, node.keys);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

// True when key holds nothing the script did not make: no subkeys, and no
// values but the default one the script set.
bool OnlyWhatTheScriptMade(HKEY key, const ScriptKey& node) {
  DWORD subkeys = 0, values = 0;
  if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  if (subkeys) return false;
  if (values == 0) return true;
  // Unregister deletes named values but not the default one, so a single remaining value is
  // acceptable if the script set a default and that value is it.
  return values == 1 && node.defaultValue &&
         RegQueryValueExA(key, "", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Goes on past failures, so one stuck key does not keep the others; the first
// failure is the result.
LSTATUS Unregister(HKEY parent, const std::vector<ScriptKey>& keys) {
  LSTATUS first = ERROR_SUCCESS;
  auto note = [&first](LSTATUS rc) {
    // Something already gone counts as removed, so unregistering twice, or after a partial
    // registration, reports no error for it.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND && first == ERROR_SUCCESS) first = rc;
  };
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    const ScriptKey& node = *it;
    if (node.flag == KeyFlag::kDelete) continue;
    if (node.flag == KeyFlag::kForceRemove) {
      note(DeleteTree(parent, node.name));
      continue;
    }
    HKEY key;
    LSTATUS rc = RegOpenKeyExA(parent, node.name.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (rc != ERROR_SUCCESS) {
      note(rc);
      continue;
    }
    // Subkeys and named values go first; otherwise OnlyWhatTheScriptMade would count the script's
    // own entries and keep the key.
    note(Unregister(key, node.keys));
    for (auto v = node.values.rbegin(); v != node.values.rend(); ++v) note(RegDeleteValueA(key, v->name.c_str()));
    // Computed while the handle is open, and acted on after it is closed. A key that others have
    // added to is kept even without NoRemove.
    bool remove = node.flag != KeyFlag::kNoRemove && OnlyWhatTheScriptMade(key, node);
    RegCloseKey(key);
    if (remove) note(RegDeleteKeyA(parent, node.name.c_str()));
  }
  return first;
}

LSTATUS RunRoots(const std::vector<ScriptRoot>& roots, bool bRegister) {
  LSTATUS first = ERROR_SUCCESS;
  if (bRegister) {
    for (const ScriptRoot& root : roots)
      if ((first = Register(RootKey(root.root), root.keys)) != ERROR_SUCCESS) break;
    // Only success returns here. A failed registration falls through to the loop below, which
    // removes what was made, while first keeps the original error over any from the removal.
    if (first == ERROR_SUCCESS) return first;
  }
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
    LSTATUS rc = Unregister(RootKey(it->root), it->keys);
    if (first == ERROR_SUCCESS) first = rc;
  }
  return first;
}

// A resource's script as ANSI text (UTF-16 when it starts with its mark, and
// without a UTF-8 mark).
std::string ScriptText(const BYTE* data, DWORD size) {
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    // The mark takes 2 bytes and each unit 2 more: 10 bytes give 4 units. An odd last byte is
    // dropped.
    std::u16string wide((size - 2) / 2, u'\0');
    std::memcpy(wide.data(), data + 2, wide.size() * 2);
    return WideToAnsi(wide);
  }
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    data += 3;
    size -= 3;
  }
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A null pointer gives an empty string, because WideLength returns 0 for it.
std::string Ansi(LPCOLESTR s) { return WideToAnsi(std::u16string_view(s, WideLength(s))); }

}  // namespace
}  // namespace lumora::com

using lumora::com::Ansi;

HRESULT CRegObject::AddReplacement(LPCOLESTR key, LPCOLESTR item) {
  if (!key || !item) return E_INVALIDARG;
  m_replacements.emplace_back(Ansi(key), Ansi(item));
  return S_OK;
}

HRESULT CRegObject::ClearReplacements() {
  m_replacements.clear();
  return S_OK;
}

HRESULT CRegObject::Run(const std::string& script, bool bRegister) {
  std::string error;
  auto roots = lumora::com::ParseRegistrarScript(script, m_replacements, &error);
  // The whole script is parsed before the registry is touched, so a syntax error changes nothing.
  // The parser's message is not passed on; the caller sees only DISP_E_EXCEPTION.
  if (!roots) return DISP_E_EXCEPTION;
  return HRESULT_FROM_WIN32(static_cast<DWORD>(lumora::com::RunRoots(*roots, bRegister)));
}

HRESULT CRegObject::StringRegister(LPCOLESTR script) { return script ? Run(Ansi(script), true) : E_INVALIDARG; }
HRESULT CRegObject::StringUnregister(LPCOLESTR script) { return script ? Run(Ansi(script), false) : E_INVALIDARG; }

HRESULT CRegObject::RunResource(HMODULE hModule, UINT nID, LPCSTR szType, bool bRegister) {
  HRSRC res = FindResourceA(hModule, MAKEINTRESOURCEA(nID), szType);
  if (!res) return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
  HGLOBAL data = LoadResource(hModule, res);
  const auto* bytes = static_cast<const BYTE*>(LockResource(data));
  // Also covers a failed LoadResource, whose null handle gives no data.
  if (!bytes) return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
  return Run(lumora::com::ScriptText(bytes, SizeofResource(hModule, res)), bRegister);
}

HRESULT CRegObject::ResourceRegister(HMODULE hModule, UINT nID, LPCSTR szType) {
  return RunResource(hModule, nID, szType, true);
}
HRESULT CRegObject::ResourceUnregister(HMODULE hModule, UINT nID, LPCSTR szType) {
  return RunResource(hModule, nID, szType, false);
}

HRESULT AtlUpdateRegistryFromResource(HINSTANCE hInst, UINT nResID, BOOL bRegister,
                                      const _ATL_REGMAP_ENTRY* pMapEntries) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(hInst, path, MAX_PATH);
  // A result of MAX_PATH means the path was cut short, and a cut path must not be registered.
  if (n == 0 || n >= MAX_PATH) return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_MOD_NOT_FOUND);
  CRegObject registrar;
  std::u16string module = lumora::com::AnsiToWide(std::string_view(path, n));
  // Added ahead of the map's entries. The parser takes the first matching name, so an entry also
  // called MODULE does not override it.
  registrar.AddReplacement(u"MODULE", module.c_str());
  for (const _ATL_REGMAP_ENTRY* e = pMapEntries; e && e->szKey; ++e) registrar.AddReplacement(e->szKey, e->szData);
  return bRegister ? registrar.ResourceRegister(hInst, nResID, "REGISTRY")
                   : registrar.ResourceUnregister(hInst, nResID, "REGISTRY");
}
