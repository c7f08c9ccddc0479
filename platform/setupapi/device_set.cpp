// Device information sets: a snapshot of the class's devices in the Enum tree.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "device_set.h"
#include "win/strings.h"

namespace lumora::setupapi {
namespace {

// Keeps device information sets and answers SetupAPI queries about them. SetupDiGetClassDevsA
// walks the Enum tree once and stores the matching instance ids; SetupDiEnumDeviceInfo then hands
// out elements, and the other calls use those to find the device again. A set holds only ids and
// install parameters, so property values are read from the registry at the time of each query.
// g_mutex guards the two process-wide maps below, while each set's own mutex guards its elements
// and parameters; no function here holds both at once.
std::mutex g_mutex;
std::map<std::string, DWORD> g_devInsts;     // upper-cased instance id -> devnode
std::map<DWORD, DWORD> g_enumerationFailures;  // index -> error

std::string Upper(std::string text) {
  // The cast to unsigned char matters: toupper is undefined for the negative values a plain char
  // can hold.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The subkey names of HKLM\path, in the registry's order.
std::vector<std::string> Subkeys(const std::string& path) {
  // A key that cannot be opened gives an empty list, so the nested loops in ClassDevices just pass
  // over it.
  std::vector<std::string> names;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  char name[MAX_PATH];
  // The index rises until the call fails, which normally means there are no more subkeys.
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) names.emplace_back(name);
  RegCloseKey(key);
  return names;
}

// Gives "" for a missing value and for one that is not a string, so callers cannot tell these from
// an empty string. REG_EXPAND_SZ text is returned unexpanded.
std::string StringValue(const std::string& path, const char* name) {
  DWORD type = 0;
  std::string value;
  if (!QueryValue(path, name, &type, &value) || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  // The registry data includes its terminator: "Image" arrives as 6 bytes and is cut to 5 here, so
  // that comparing and joining work.
  value.resize(strnlen(value.c_str(), value.size()));
  return value;
}

// Every instance id of the class: Enum\<enumerator>\<device>\<instance>.
std::vector<std::string> ClassDevices(const GUID& classGuid) {
  // Both sides are upper-cased, since the stored text may spell its hex digits in either case.
  const std::string wanted = Upper(GuidText(classGuid));
  std::vector<std::string> ids;
  const std::string root = kEnumKey;
  for (const auto& enumerator : Subkeys(root)) {
    for (const auto& device : Subkeys(root + "\\" + enumerator)) {
      for (const auto& instance : Subkeys(root + "\\" + enumerator + "\\" + device)) {
        std::string id = enumerator + "\\" + device + "\\" + instance;
        // An instance without a ClassGUID value reads as "" and so never matches.
        if (Upper(StringValue(root + "\\" + id, "ClassGUID")) == wanted) ids.push_back(std::move(id));
      }
    }
  }
  return ids;
}

// cbSize has to be filled in because ExchangeParams copies the whole stored structure over the
// caller's.
SP_DEVINSTALL_PARAMS_A FreshParams() {
  SP_DEVINSTALL_PARAMS_A params{};
  params.cbSize = sizeof params;
  return params;
}

}  // namespace

std::string GuidText(const GUID& g) {
  // The text is 38 characters long, so 40 bytes hold it with its NUL.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

DWORD DevInstOf(const std::string& instanceId) {
  std::lock_guard lock(g_mutex);
  // Numbers start at 1 and entries are never erased, so size() + 1 is always unused and 0 is never
  // given out. Ids that differ only in case share one number.
  auto [it, added] = g_devInsts.try_emplace(Upper(instanceId), static_cast<DWORD>(g_devInsts.size() + 1));
  return it->second;
}

// The order of instanceIds fixes each device's index and place. The set and each of its devices
// get separate install parameters.
HDEVINFO InsertDeviceSet(const GUID& classGuid, const std::vector<std::string>& instanceIds) {
  auto set = std::make_shared<DeviceSet>();
  set->classGuid = classGuid;
  set->params = FreshParams();
  for (const auto& id : instanceIds) set->devices.push_back({id, DevInstOf(id), FreshParams()});
  return InsertHandle(std::move(set));
}

// The returned shared pointer keeps the set alive for the caller even if its handle is removed
// meanwhile.
std::shared_ptr<DeviceSet> LookupSet(HDEVINFO set) {
  auto found = LookupHandleAs<DeviceSet>(set);
  if (!found) SetLastError(ERROR_INVALID_HANDLE);
  return found;
}

// Reserved holds the element's place in its set, as the caller got it from
// SetupDiEnumDeviceInfo; DevInst must still match it.
DeviceElement* LookupElement(DeviceSet& set, PSP_DEVINFO_DATA device) {
  if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(device ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const ULONG_PTR place = device->Reserved;
  // Places count from 1, so zero is ruled out before the subtraction. In a set of two, places 1
  // and 2 pass the range check, and the devnode comparison then rejects an element taken from a
  // different set.
  if (place == 0 || place > set.devices.size() || set.devices[place - 1].devInst != device->DevInst) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // This points into the set's own vector, so callers hold the set's mutex for as long as they use
  // it.
  return &set.devices[place - 1];
}

// Asks for the size first, then for the data. The bytes come back raw, with any terminators; when
// the result is false, data may already have been changed.
bool QueryValue(const std::string& path, const char* name, DWORD* type, std::string* data) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  LSTATUS status = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    data->assign(size, '\0');
    status = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(data->data()), &size);
    data->resize(size);
  }
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

// Copies the id out under the set's lock, so callers can go on to read the registry without
// holding it.
bool InstanceIdOf(HDEVINFO handle, PSP_DEVINFO_DATA device, std::string* instanceId) {
  auto set = LookupSet(handle);
  if (!set) return false;
  std::lock_guard lock(set->mutex);
  DeviceElement* element = LookupElement(*set, device);
  if (!element) return false;
  *instanceId = element->instanceId;
  return true;
}

std::string EnumValue(const std::string& instanceId, const char* name) {
  return StringValue(std::string(kEnumKey) + "\\" + instanceId, name);
}

// Takes two steps: the Enum key's Driver value names the driver key, and the wanted value is read
// from there.
std::string DriverValue(const std::string& instanceId, const char* name) {
  const std::string driver = EnumValue(instanceId, "Driver");
  if (driver.empty()) return {};
  return StringValue(std::string(kClassKey) + "\\" + driver, name);
}

}  // namespace lumora::setupapi

using namespace lumora::setupapi;

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR, HWND, DWORD flags) {
  if (!classGuid && !(flags & DIGCF_ALLCLASSES)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const GUID guid = classGuid ? *classGuid : GUID{};
  return InsertDeviceSet(guid, ClassDevices(guid));
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  // The lookup is there to give a stale or foreign handle its last error; a second destroy of the
  // same handle returns FALSE.
  if (!LookupSet(set)) return FALSE;
  lumora::RemoveHandle(set);
  return TRUE;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, PSP_DEVINFO_DATA device) {
  auto set = LookupSet(handle);
  if (!set) return FALSE;
  if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(device ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard lock(g_mutex);
    // Failures go by index alone and apply to every set. They are checked before the range, so
    // even an index past the end reports the planted error. The enclosing block releases g_mutex
    // before the set's mutex is taken.
    auto hole = g_enumerationFailures.find(index);
    if (hole != g_enumerationFailures.end()) {
      SetLastError(hole->second);
      return FALSE;
    }
  }
  std::lock_guard lock(set->mutex);
  if (index >= set->devices.size()) {
    // Callers raise the index until they see this error, so it must stay distinct from real
    // failures.
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  device->ClassGuid = set->classGuid;
  device->DevInst = set->devices[index].devInst;
  // One more than the index, so a structure left at zero never passes for the first device.
  device->Reserved = index + 1;
  return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO handle, PSP_DEVINFO_DATA device, DWORD property, PDWORD type,
                                       BYTE* buffer, DWORD size, PDWORD required) {
  struct PropertyName {
    DWORD property;
    const char* value;
  };
  static constexpr PropertyName kProperties[] = {
      {SPDRP_DEVICEDESC, "DeviceDesc"}, {SPDRP_HARDWAREID, "HardwareID"}, {SPDRP_CLASS, "Class"},
      {SPDRP_CLASSGUID, "ClassGUID"},   {SPDRP_DRIVER, "Driver"},         {SPDRP_MFG, "Mfg"},
      {SPDRP_FRIENDLYNAME, "FriendlyName"},
  };
  std::string instanceId;
  if (!InstanceIdOf(handle, device, &instanceId)) return FALSE;
  const auto* name = std::find_if(std::begin(kProperties), std::end(kProperties),
                                  [property](const PropertyName& p) { return p.property == property; });
  // Only the properties in the table are supported; any other is refused before the registry is
  // touched.
  if (name == std::end(kProperties)) {
    SetLastError(ERROR_INVALID_REG_PROPERTY);
    return FALSE;
  }
  HKEY key;
  const std::string path = std::string(kEnumKey) + "\\" + instanceId;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    // The set still lists the device, but its Enum key cannot be opened, for instance because
    // RemoveImageDevice has run since.
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return FALSE;
  }
  DWORD valueType = 0, needed = 0;
  LSTATUS status = RegQueryValueExA(key, name->value, nullptr, &valueType, nullptr, &needed);
  if (status == ERROR_SUCCESS && buffer && size >= needed) {
    status = RegQueryValueExA(key, name->value, nullptr, &valueType, buffer, &needed);
  } else if (status == ERROR_SUCCESS) {
    // A null buffer is treated like one that is too small, which lets callers ask for the size
    // alone.
    status = ERROR_INSUFFICIENT_BUFFER;
  }
  RegCloseKey(key);
  if (status == ERROR_FILE_NOT_FOUND) {
    // The device exists but lacks this value; type and required are left untouched.
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // Filled in before the failure check, so a caller with too little room learns what to allocate.
  // For Class "Image" and a 4-byte buffer, the result is FALSE with required at 6.
  if (required) *required = needed;
  if (type) *type = valueType;
  if (status != ERROR_SUCCESS) {
    SetLastError(status);
    return FALSE;
  }
  return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO handle, PSP_DEVINFO_DATA device, PSTR id, DWORD size, PDWORD required) {
  std::string instanceId;
  if (!InstanceIdOf(handle, device, &instanceId)) return FALSE;
  // Counts the NUL, and is reported even when the call fails for lack of space.
  const DWORD needed = static_cast<DWORD>(instanceId.size() + 1);
  if (required) *required = needed;
  if (!id || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(id, instanceId.c_str(), needed);
  return TRUE;
}

namespace {

// The parameters of the device, or of the set for a null device.
SP_DEVINSTALL_PARAMS_A* ParamsOf(DeviceSet& set, PSP_DEVINFO_DATA device) {
  if (!device) return &set.params;
  DeviceElement* element = LookupElement(set, device);
  return element ? &element->params : nullptr;
}

// Copies the parameters out of the set, or into it.
BOOL ExchangeParams(HDEVINFO handle, PSP_DEVINFO_DATA device, PSP_DEVINSTALL_PARAMS_A params, bool store) {
  auto set = LookupSet(handle);
  if (!set) return FALSE;
  // The size is checked first because the assignments below copy the whole structure in one go.
  if (!params || params->cbSize != sizeof(SP_DEVINSTALL_PARAMS_A)) {
    SetLastError(params ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(set->mutex);
  SP_DEVINSTALL_PARAMS_A* kept = ParamsOf(*set, device);
  if (!kept) return FALSE;
  if (store) {
    *kept = *params;
    // The path comes from the caller and may fill the array, so a terminator is forced to keep
    // later readers inside it.
    kept->DriverPath[MAX_PATH - 1] = '\0';
  } else {
    *params = *kept;
  }
  return TRUE;
}

}  // namespace

BOOL SetupDiGetDeviceInstallParamsA(HDEVINFO handle, PSP_DEVINFO_DATA device, PSP_DEVINSTALL_PARAMS_A params) {
  return ExchangeParams(handle, device, params, false);
}

BOOL SetupDiSetDeviceInstallParamsA(HDEVINFO handle, PSP_DEVINFO_DATA device, PSP_DEVINSTALL_PARAMS_A params) {
  return ExchangeParams(handle, device, params, true);
}

// A planted error stays in force until it is replaced, removed by passing ERROR_SUCCESS for the
// same index, or cleared with the rest.
void lumora::SetDeviceEnumerationFailure(DWORD index, DWORD error) {
  std::lock_guard lock(g_mutex);
  if (error == ERROR_SUCCESS) {
    g_enumerationFailures.erase(index);
  } else {
    g_enumerationFailures[index] = error;
  }
}

void lumora::ClearDeviceEnumerationFailures() {
  std::lock_guard lock(g_mutex);
  g_enumerationFailures.clear();
}
