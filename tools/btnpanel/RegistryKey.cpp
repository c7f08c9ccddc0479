/*
 * Every read or write opens its key, uses it and closes it before returning, so the only state
 * kept between calls is the own path. Text reads, wherever the key lies, end in the same ReadText,
 * which turns each failure into an empty string. Reads leave the registry as it is, while the two
 * setters create the key when it is missing. The path has to be set before a call that uses it,
 * since an empty one names the root itself.
 */
#include "RegistryKey.h"

#include <vector>

#include "win/registry.h"
#include "win/setupapi.h"
#include "win/version.h"

namespace {

constexpr char kPagewiseKey[] = "software\\scansoft\\KQ Pagewise Software";
constexpr char kVistrelKey[] = "Software\\Orvane\\Vistrel\\";
constexpr char kOldImageClass[] = "SYSTEM\\CurrentControlSet\\Services\\Class\\Image\\";
constexpr char kImageClass[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\";

HKEY RootOf(BOOL hklm) { return hklm ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// No separator is added, so a path that takes a subkey must end in a backslash, as the Image class
// paths do: "...\Image\" and "0000" give "...\Image\0000".
CString Join(const CString& path, LPCSTR subkey) {
  if (!subkey || !*subkey) return path;
  return path + subkey;
}

// The text of an open key's value, read into a buffer of the key's longest
// value plus one, so a value without its NUL still ends.
CString ReadText(HKEY key, LPCSTR valueName) {
  DWORD longest = 0;
  if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longest, nullptr,
                       nullptr) != ERROR_SUCCESS)
    return "";
  std::vector<char> buffer(longest + 1, '\0');
  DWORD type = 0, size = longest;
  if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS)
    return "";
  // Text of type REG_EXPAND_SZ is returned as stored, with its %NAME% parts unexpanded.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return "";
  // With a longest value of 6 bytes the buffer has 7, so a 6-byte value without a NUL gets one at
  // index 6.
  buffer[size < buffer.size() ? size : buffer.size() - 1] = '\0';
  return buffer.data();
}

CString ReadText(HKEY root, const CString& path, LPCSTR valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "";
  CString text = ReadText(key, valueName);
  RegCloseKey(key);
  return text;
}

}  // namespace

bool IsOldWindows() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  // A failed version query counts as a newer Windows, which selects the class path under Control.
  return GetVersionExA(&info) && info.dwMajorVersion < 5;
}

// The subkey matters for the own and the Image class base only; the other two ignore it. An
// unknown base gives "" without touching the registry.
CString CRegistryKey::GetString(LPCSTR valueName, LPCSTR subkey, BOOL hklm, int base) const {
  CString path;
  switch (base) {
    case REG_BASE_OWN: path = Join(m_Path, subkey); break;
    case REG_BASE_PAGEWISE: path = kPagewiseKey; break;
    case REG_BASE_VISTREL: path = kVistrelKey; break;
    case REG_BASE_IMAGE_CLASS: path = Join(IsOldWindows() ? kOldImageClass : kImageClass, subkey); break;
    default: return "";
  }
  return ReadText(RootOf(hklm), path, valueName);
}

BOOL CRegistryKey::SetString(LPCSTR valueName, LPCSTR data, LPCSTR subkey, BOOL hklm) const {
  HKEY key = nullptr;
  if (RegCreateKeyExA(RootOf(hklm), Join(m_Path, subkey), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return FALSE;
  // The size counts the NUL, so "Color" is stored as 6 bytes and a null pointer as an empty text
  // of 1 byte.
  const DWORD size = static_cast<DWORD>(std::string_view(data ? data : "").size() + 1);
  LSTATUS rc = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data ? data : ""), size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

BOOL CRegistryKey::SetDword(LPCSTR valueName, DWORD value, BOOL hklm) const {
  HKEY key = nullptr;
  if (RegCreateKeyExA(RootOf(hklm), m_Path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return FALSE;
  LSTATUS rc = RegSetValueExA(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

DWORD CRegistryKey::GetDword(LPCSTR valueName, BOOL hklm) const {
  HKEY key = nullptr;
  if (RegOpenKeyExA(RootOf(hklm), m_Path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
  DWORD value = 0, type = 0, size = sizeof value;
  // A value of another type or size may already have put bytes into the variable, so it is set
  // back to 0. Callers can't tell that from a stored 0.
  if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    value = 0;
  RegCloseKey(key);
  return value;
}

BOOL CRegistryKey::DeleteSubkey(LPCSTR subkey, BOOL hklm) const {
  return RegDeleteKeyA(RootOf(hklm), Join(m_Path, subkey)) == ERROR_SUCCESS;
}

CString CRegistryKey::GetDeviceClassString(LPCSTR instanceIndex, LPCSTR valueName) {
  HKEY classKey = SetupDiOpenClassRegKey(&GUID_DEVCLASS_IMAGE, KEY_READ);
  if (!classKey || classKey == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) return "";
  CString text;
  HKEY instance = nullptr;
  if (RegOpenKeyExA(classKey, instanceIndex, 0, KEY_READ, &instance) == ERROR_SUCCESS) {
    // The instance key serves as the root here, so DeviceData is opened relative to it.
    text = ReadText(instance, "DeviceData", valueName);
    RegCloseKey(instance);
  }
  RegCloseKey(classKey);
  return text;
}
