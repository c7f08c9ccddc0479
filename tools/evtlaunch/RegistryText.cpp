/*
 * Reads bounded registry texts and, through the Image class key and an instance's DeviceData,
 * joins two of them into the path of the device's software key.
 */
#include "RegistryText.h"

#include <vector>

#include "win/setupapi.h"

namespace {
constexpr DWORD kPathChars = 260;
}  // namespace

bool ReadRegText(HKEY key, const char* name, DWORD chars, std::string* text) {
  // The extra byte leaves room for a terminator at buf[chars] when the data fills the whole size.
  std::vector<char> buf(chars + 1, '\0');
  DWORD type = 0, size = chars;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  // A value stored without its NUL ends at its size.
  buf[size < chars ? size : chars] = '\0';
  text->assign(buf.data());
  return true;
}

bool DeviceSoftwareKey(const std::string& index, std::string* key) {
  CRegKeyHolder classKey(SetupDiOpenClassRegKey(&GUID_DEVCLASS_IMAGE, KEY_READ));
  if (!classKey.Get() || classKey.Get() == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) return false;
  CRegKeyHolder deviceData;
  if (!deviceData.Open(classKey.Get(), index + "\\DeviceData", KEY_QUERY_VALUE)) return false;
  std::string path, clsid;
  if (!ReadRegText(deviceData.Get(), "InstallRegPath", kPathChars, &path) ||
      !ReadRegText(deviceData.Get(), "InstallCLSID", kPathChars, &clsid))
    return false;
  // "Software\X" and "Software\X\" both give "Software\X\{...}"; an empty path gives "\{...}".
  if (path.empty() || path.back() != '\\') path += '\\';
  *key = path + clsid;
  return true;
}
