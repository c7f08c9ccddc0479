// The device's hardware and driver keys, the class key, and the devices that
// tests and the device-installation host add to the tree.
#include <cstdio>

#include "device_set.h"

namespace lumora::setupapi {
namespace {

// Opens the registry keys of a device or class on behalf of SetupAPI callers, and writes or
// deletes the entries that make up a device. AddImageDevice creates an Enum key whose Driver value
// names a numbered subkey of the class key. SetupDiOpenDevRegKey and RemoveImageDevice later
// follow that value to find the driver key, so the two must agree. The SetupDi openers report
// failure with INVALID_HANDLE_VALUE cast to a key and the last error set, not with a null key.
HKEY InvalidKey() { return reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE); }

// The stored size counts the closing NUL, as REG_SZ data should.
bool SetString(HKEY key, const char* name, const std::string& value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

// Each string keeps its own NUL and one more ends the list: {"A", "BC"} is stored as 6 bytes. An
// empty string inside the list would look like its end to a reader.
bool SetMultiString(HKEY key, const char* name, const std::vector<std::string>& values) {
  std::string list;
  for (const auto& v : values) list.append(v).push_back('\0');
  list.push_back('\0');
  return RegSetValueExA(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.data()),
                        static_cast<DWORD>(list.size())) == ERROR_SUCCESS;
}

// Opens the key if it is already there, keeping its values, and creates missing parent keys on the
// way. The caller closes the key; null means failure.
HKEY CreateKey(const std::string& path) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

bool KeyExists(const std::string& path) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::string ImageClassKey() { return std::string(kClassKey) + "\\" + GuidText(GUID_DEVCLASS_IMAGE); }

// The first four-digit number with no driver key yet.
std::string FreeInstance() {
  for (unsigned n = 0; n < 10000; ++n) {
    char instance[8];
    std::snprintf(instance, sizeof instance, "%04u", n);
    // Gaps are filled first: with 0000 and 0002 present, the answer is 0001.
    if (!KeyExists(ImageClassKey() + "\\" + instance)) return instance;
  }
  return {};
}

HKEY OpenOrFail(const std::string& path, REGSAM sam) {
  HKEY key;
  const LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, sam, &key);
  if (status == ERROR_SUCCESS) return key;
  // The registry call returns its error instead of setting it, so it is passed on here, with a
  // missing key translated to the SetupAPI code.
  SetLastError(status == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DOES_NOT_EXIST : static_cast<DWORD>(status));
  return InvalidKey();
}

}  // namespace
}  // namespace lumora::setupapi

using namespace lumora::setupapi;

HKEY SetupDiOpenDevRegKey(HDEVINFO handle, PSP_DEVINFO_DATA device, DWORD scope, DWORD, DWORD keyType, REGSAM sam) {
  std::string instanceId;
  if (!InstanceIdOf(handle, device, &instanceId)) return InvalidKey();
  // The scope is only checked; both accepted values lead to the same keys.
  if (scope != DICS_FLAG_GLOBAL && scope != DICS_FLAG_CONFIGSPECIFIC) {
    SetLastError(ERROR_INVALID_FLAGS);
    return InvalidKey();
  }
  if (keyType == DIREG_DEV) {
    return OpenOrFail(std::string(kEnumKey) + "\\" + instanceId + "\\" + kHardwareSubkey, sam);
  }
  if (keyType == DIREG_DRV) {
    const std::string driver = EnumValue(instanceId, "Driver");
    // A device without a Driver value has no driver key, so the caller sees the same error as for
    // a key that is missing.
    if (driver.empty()) {
      SetLastError(ERROR_KEY_DOES_NOT_EXIST);
      return InvalidKey();
    }
    return OpenOrFail(std::string(kClassKey) + "\\" + driver, sam);
  }
  SetLastError(ERROR_INVALID_FLAGS);
  return InvalidKey();
}

HKEY SetupDiOpenClassRegKey(const GUID* classGuid, REGSAM sam) {
  std::string path = kClassKey;
  // A null class opens the root that holds all the class keys.
  if (classGuid) path += "\\" + GuidText(*classGuid);
  return OpenOrFail(path, sam);
}

std::string lumora::AddImageDevice(const ImageDevice& device) {
  // A device installed again keeps its driver key.
  std::string instance = device.instance;
  // An instance given by the caller wins, then the one in the device's Driver value, then a free
  // number. "{...}\0003" yields "0003"; text without a backslash is taken whole.
  if (instance.empty()) {
    const std::string driver = EnumValue(device.instanceId, "Driver");
    instance = driver.empty() ? FreeInstance() : driver.substr(driver.rfind('\\') + 1);
  }
  const std::string classKey = ImageClassKey();
  if (HKEY key = CreateKey(classKey)) {
    // A null name writes the key's default value.
    SetString(key, nullptr, "Imaging devices");
    SetString(key, "Class", "Image");
    RegCloseKey(key);
  }
  const std::string enumPath = std::string(kEnumKey) + "\\" + device.instanceId;
  if (HKEY key = CreateKey(enumPath)) {
    SetString(key, "ClassGUID", GuidText(GUID_DEVCLASS_IMAGE));
    SetString(key, "Class", "Image");
    // Stored relative to the Class key, which is why readers put kClassKey in front of it.
    SetString(key, "Driver", GuidText(GUID_DEVCLASS_IMAGE) + "\\" + instance);
    SetString(key, "Mfg", device.mfg);
    SetString(key, "DeviceDesc", device.description);
    // An empty field is skipped, not cleared, so installing again over an existing key leaves the
    // earlier value in place.
    if (!device.friendlyName.empty()) SetString(key, "FriendlyName", device.friendlyName);
    if (!device.hardwareIds.empty()) SetMultiString(key, "HardwareID", device.hardwareIds);
    RegCloseKey(key);
  }
  // Created empty, so that opening the device's hardware key works before anything has been stored
  // there.
  if (HKEY key = CreateKey(enumPath + "\\" + kHardwareSubkey)) RegCloseKey(key);
  if (HKEY key = CreateKey(classKey + "\\" + instance)) {
    SetString(key, "DriverDesc", device.description);
    SetString(key, "ProviderName", device.mfg);
    if (!device.infPath.empty()) SetString(key, "InfPath", device.infPath);
    if (!device.infSection.empty()) SetString(key, "InfSection", device.infSection);
    if (!device.hardwareIds.empty()) SetString(key, "MatchingDeviceId", device.hardwareIds.front());
    RegCloseKey(key);
  }
  return instance;
}

void lumora::RemoveImageDevice(const std::string& instanceId) {
  // The Driver value lies in the Enum key about to be deleted, so it is read first. In registry
  // file syntax a leading minus removes a key with all its subkeys, which takes the hardware key
  // along.
  const std::string driver = EnumValue(instanceId, "Driver");
  std::string text = "Windows Registry Editor Version 5.00\n\n";
  text += "[-HKEY_LOCAL_MACHINE\\" + std::string(kEnumKey) + "\\" + instanceId + "]\n";
  if (!driver.empty()) text += "[-HKEY_LOCAL_MACHINE\\" + std::string(kClassKey) + "\\" + driver + "]\n";
  ImportRegistryText(text, "RemoveImageDevice", nullptr);
}
