/*
 * Reads single string values from the registry and copies three of them into a CSetupExtension;
 * the loader calls the reader once per value, so a given subkey is opened and closed again for
 * each.
 */
#include "registry_read.h"

#include <cstring>
#include <vector>

#include "CSetupExtension.h"

namespace devsetup {

bool QueryString(HKEY key, const char* subkey, const char* name, DWORD size, std::string* out) {
  HKEY opened = nullptr;
  if (subkey && *subkey) {
    if (RegOpenKeyExA(key, subkey, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
    key = opened;
  }
  // The extra zeroed byte lies beyond the size the query is told, so data stored without a
  // terminator still ends: size 260 makes 261 bytes.
  std::vector<char> buffer(size + 1, '\0');
  DWORD got = size;
  const bool read = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &got) ==
                    ERROR_SUCCESS;
  if (opened) RegCloseKey(opened);
  if (!read) return false;
  out->assign(buffer.data(), strnlen(buffer.data(), got));
  return true;
}

void LoadDeviceData(HKEY key, const char* subkey, CSetupExtension* extension) {
  constexpr DWORD kSize = 260;
  std::string value;
  if (QueryString(key, subkey, "TwainDSmodule", kSize, &value)) extension->m_TwainDSmodule = value;
  if (QueryString(key, subkey, "InstallCLSID", kSize, &value)) extension->m_InstallCLSID = value;
  extension->m_InstallRegPath =
      QueryString(key, subkey, "InstallRegPath", kSize, &value) ? value : "Software\\Orvane\\Vistrel";
}

}  // namespace devsetup
