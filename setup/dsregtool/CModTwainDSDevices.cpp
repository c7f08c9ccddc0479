// The device side of CModTwainDS: the walk over the Image class and the
// values read below each device's driver key.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "CModTwainDS.h"

namespace {

constexpr const char* kDeviceData = "DeviceData";
constexpr const char* kTwainDSmodule = "TwainDSmodule";

// The data-source modules that mark a device of the family.
constexpr const char* kQorModules[] = {"kqtwaingen.tmp", "kqtwainsrc.tmp", "kqtwainsrc"};

// The subkey of the device's driver key (the class key's subkey named by the
// instance number), opened for queries; null when either is missing.
HKEY OpenDriverSubkey(const char* instance, const char* subkey) {
  HKEY classKey = SetupDiOpenClassRegKey(&GUID_DEVCLASS_IMAGE, KEY_QUERY_VALUE);
  if (classKey == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) || !classKey) return nullptr;
  HKEY driverKey = nullptr;
  const LSTATUS opened = RegOpenKeyExA(classKey, instance, 0, KEY_QUERY_VALUE, &driverKey);
  RegCloseKey(classKey);
  if (opened != ERROR_SUCCESS) return nullptr;
  HKEY key = nullptr;
  const LSTATUS sub = RegOpenKeyExA(driverKey, subkey ? subkey : "", 0, KEY_QUERY_VALUE, &key);
  RegCloseKey(driverKey);
  return sub == ERROR_SUCCESS ? key : nullptr;
}

// A value of at most MAX_PATH bytes as text, always NUL-terminated; false
// when missing or longer.
bool ReadValue(HKEY key, const char* name, char (&out)[MAX_PATH]) {
  DWORD size = sizeof out;
  const LSTATUS read = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(out), &size);
  if (read != ERROR_SUCCESS) return false;
  out[std::min<DWORD>(size, sizeof out - 1)] = '\0';
  return true;
}

void ToLower(std::string& text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
}

}  // namespace

bool CModTwainDS::NextDeviceInstance(char* out, bool logging, CLogger* log) {
  while (m_pDriverCalls->EnumImagingDevices(&m_devInfoData, logging, log)) {
    if (m_pDriverCalls->GetDriverInstance(&m_devInfoData, out, kInstanceSize, logging, log)) return true;
  }
  return false;
}

bool CModTwainDS::MatchesHardwareId(const char* instance) {
  HKEY key = OpenDriverSubkey(instance, m_pszCheckKey);
  if (!key) return false;
  char value[MAX_PATH];
  const bool read = ReadValue(key, m_pszCheckKeyValue, value);
  RegCloseKey(key);
  if (!read) return false;
  std::string text(value);
  ToLower(text);
  ToLower(m_strGUID);
  return text.find(m_strGUID) != std::string::npos;
}

bool CModTwainDS::ValueExists(const char* instance, const char* name) {
  HKEY key = OpenDriverSubkey(instance, m_pszCheckKey);
  if (!key) return false;
  const bool exists = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (exists) Log("%s value name exists", name);
  return exists;
}

bool CModTwainDS::IsQorDevice(const char* instance) {
  HKEY key = OpenDriverSubkey(instance, kDeviceData);
  if (!key) return false;
  char module[MAX_PATH];
  const bool read = ReadValue(key, kTwainDSmodule, module);
  RegCloseKey(key);
  if (!read) {
    Log("%s value not found, assume QOR device", kTwainDSmodule);
    return true;
  }
  for (const char* qor : kQorModules) {
    if (std::strcmp(module, qor) == 0) {
      Log("TwainDSModule = %s, this is a QOR Device", module);
      return true;
    }
  }
  Log("TwainDSModule = %s, this is not a QOR Device", module);
  return false;
}

bool CModTwainDS::DeviceInstanceExists(const char* instance) {
  // A fresh enumerator starts from the first device, wherever the last walk stopped.
  m_pDriverCalls = std::make_unique<CDriverCalls>();
  char found[kInstanceSize];
  while (NextDeviceInstance(found, m_pLog != nullptr, m_pLog)) {
    if (strcasecmp(found, instance) == 0) {
      Log("%s exists", instance);
      return true;
    }
  }
  return false;
}
