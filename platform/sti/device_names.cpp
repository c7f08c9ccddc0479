// Still-image device names, the per-device hardware notification state, and
// the registry reads the stand-ins share.
#include <strings.h>

#include "lumora/sti_service.h"
#include "sti_internal.h"
#include "win/registry.h"

namespace lumora {
namespace {

constexpr const char* kImageClassPrefix = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\";
// Present (1) while the monitor is to ignore the device's events.
constexpr const char* kNotificationsOffValue = "HardwareNotificationsOff";

std::string DriverKey(const std::string& instance) { return std::string(kImageClassKey) + "\\" + instance; }

}  // namespace

// Turns the class GUID, a backslash and "0001" into "0001". Another class, nothing after the
// prefix or a further backslash gives an empty string.
std::string StiInstanceOf(std::string_view deviceId) {
  const size_t prefix = std::char_traits<char>::length(kImageClassPrefix);
  // The length is checked first because a string_view need not end in a NUL, and the compare could
  // read past it.
  if (deviceId.size() <= prefix || strncasecmp(deviceId.data(), kImageClassPrefix, prefix) != 0) return {};
  std::string_view instance = deviceId.substr(prefix);
  return instance.find('\\') == std::string_view::npos ? std::string(instance) : std::string();
}

bool StiHwNotificationsEnabled(const std::string& instance) {
  HKEY key;
  // A device without a driver key counts as enabled, as does one without the value.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, DriverKey(instance).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return true;
  const bool disabled = sti::ReadRegDword(key, kNotificationsOffValue) != 0;
  RegCloseKey(key);
  return !disabled;
}

bool SetStiHwNotifications(const std::string& instance, bool enabled) {
  HKEY key;
  // An empty instance would give a path that names no device.
  if (instance.empty() ||
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, DriverKey(instance).c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return false;
  LSTATUS rc;
  if (enabled) {
    rc = RegDeleteValueA(key, kNotificationsOffValue);
    // No value already means enabled, so enabling twice succeeds.
    if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
  } else {
    const DWORD off = 1;
    rc = RegSetValueExA(key, kNotificationsOffValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof off);
  }
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

namespace sti {

std::string ReadRegString(HKEY key, const char* name) {
  char buf[1024];
  // One byte is held back for the NUL, as registry strings may be stored without one. Text over
  // 1023 bytes fails the query and reads as empty.
  DWORD type = 0, size = sizeof buf - 1;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return {};
  buf[size] = 0;
  return buf;
}

// A missing value or one of another type reads as 0, the same as a stored 0.
DWORD ReadRegDword(HKEY key, const char* name) {
  DWORD v = 0, type = 0, size = sizeof v;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return 0;
  return v;
}

}  // namespace sti
}  // namespace lumora
