// The device information set behind an HDEVINFO, and the registry places of
// the device tree.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "lumora/handles.h"
#include "win/setupapi.h"

namespace lumora::setupapi {

inline constexpr char kEnumKey[] = "SYSTEM\\CurrentControlSet\\Enum";
inline constexpr char kClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class";
inline constexpr char kHardwareSubkey[] = "Device Parameters";

struct DeviceElement {
  std::string instanceId;
  DWORD devInst = 0;
  SP_DEVINSTALL_PARAMS_A params{};
};

class DeviceSet : public KernelObject {
 public:
  GUID classGuid{};
  std::mutex mutex;
  std::vector<DeviceElement> devices;
  SP_DEVINSTALL_PARAMS_A params{};
};

// "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}"
std::string GuidText(const GUID& guid);
// The devnode number of an instance id, the same for the life of the process.
DWORD DevInstOf(const std::string& instanceId);

// A new set holding the given devices; its handle.
HDEVINFO InsertDeviceSet(const GUID& classGuid, const std::vector<std::string>& instanceIds);
// The set and the element `device` names, or null with the last error set
// (ERROR_INVALID_HANDLE, ERROR_INVALID_USER_BUFFER, ERROR_INVALID_PARAMETER).
std::shared_ptr<DeviceSet> LookupSet(HDEVINFO set);
DeviceElement* LookupElement(DeviceSet& set, PSP_DEVINFO_DATA device);
// The instance id of the device in the set; false with the last error set.
bool InstanceIdOf(HDEVINFO set, PSP_DEVINFO_DATA device, std::string* instanceId);

// Type and data of HKLM\path's value; false when it cannot be read.
bool QueryValue(const std::string& path, const char* name, DWORD* type, std::string* data);
// A string value of the device's Enum key ("" when absent).
std::string EnumValue(const std::string& instanceId, const char* name);
// A string value of the device's driver key ("" when absent).
std::string DriverValue(const std::string& instanceId, const char* name);

}  // namespace lumora::setupapi
