// Per-device registration: the device's identity, the values written into
// its keys, the maker's device-instance tree and the context manager.
#include <cstdio>
#include <cstring>
#include <vector>

#include "CSetupExtension.h"
#include "ICtxMgr.h"
#include "registry_read.h"

namespace {

constexpr DWORD kValueSize = 260;
constexpr size_t kSerialKept = 70;
// 66 kept characters and at most four hex digits make 70, the same limit as kSerialKept.
constexpr size_t kSerialHead = 66;
constexpr size_t kQorIdKept = 271;

// The SetupDi calls report a key they could not open as INVALID_HANDLE_VALUE, not null, so both
// values count as closed.
bool IsOpen(HKEY key) { return key != reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) && key != nullptr; }

// Text without a backslash gives an empty string, not the whole text; callers that must tell this
// from a text ending in a backslash look for the backslash themselves.
std::string LastPart(const std::string& text) {
  const size_t slash = text.rfind('\\');
  return slash == std::string::npos ? std::string() : text.substr(slash + 1);
}

// The buffer holds one zero byte more than the call may fill and strnlen stops at size, so a value
// stored without its null still ends. On failure *out keeps what it held.
bool DeviceProperty(HDEVINFO set, PSP_DEVINFO_DATA device, DWORD property, DWORD size, std::string* out) {
  std::vector<char> buffer(size + 1, '\0');
  if (!SetupDiGetDeviceRegistryPropertyA(set, device, property, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                                         size, nullptr)) {
    return false;
  }
  out->assign(buffer.data(), strnlen(buffer.data(), size));
  return true;
}

bool InstanceId(HDEVINFO set, PSP_DEVINFO_DATA device, DWORD size, std::string* out) {
  std::vector<char> buffer(size + 1, '\0');
  if (!SetupDiGetDeviceInstanceIdA(set, device, buffer.data(), size, nullptr)) return false;
  out->assign(buffer.data(), strnlen(buffer.data(), size));
  return true;
}

// The -1 makes the conversion include the ending null, so n - 1 is the length: "AB" gives n = 3
// and two characters. A failed conversion gives an empty string.
std::u16string Wide(const std::string& text) {
  std::u16string wide(text.size() + 1, u'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return wide;
}

}  // namespace

// Exactly four ASCII digits: "0007" passes, "7" and "00007" do not. Text that passes can hold no
// backslash, so it stays a single key name when joined into a path.
bool CSetupExtension::IsInstanceNumber(const std::string& instance) {
  if (instance.size() != 4) return false;
  for (char c : instance)
    if (c < '0' || c > '9') return false;
  return true;
}

// The driver property is the class GUID, a backslash and the number, so "{...}\0003" gives "0003".
// *instance is set only on success; GetDeviceIds clears it itself after a failure.
BOOL CSetupExtension::GetImageClassInstance(HDEVINFO set, PSP_DEVINFO_DATA device, std::string* instance) {
  std::string driver;
  if (!DeviceProperty(set, device, SPDRP_DRIVER, kValueSize, &driver) || driver.find('\\') == std::string::npos) {
    return FALSE;
  }
  const std::string number = LastPart(driver).substr(0, 4);
  // The number names keys and a folder below; nothing else may stand there.
  if (!IsInstanceNumber(number)) {
    m_pLogger->Printf("Image class instance number refused: \"%s\"", number.c_str());
    return FALSE;
  }
  *instance = number;
  return TRUE;
}

// Only cuts: two serials that share their first 70 characters come out alike, which SerialRuleB
// makes less likely by adding a sum over the whole text.
std::string CSetupExtension::SerialRuleA(const std::string& instanceId) {
  return LastPart(instanceId).substr(0, kSerialKept);
}

// Up to 70 characters the serial stays whole and equals SerialRuleA's result. A longer one keeps
// 66 characters and gets its character sum in hex: 80 times "A" sums to 80 * 65 = 5200, which is
// 1450 in hex, so the result is 66 times "A" and then "1450".
std::string CSetupExtension::SerialRuleB(const std::string& instanceId) {
  const std::string serial = LastPart(instanceId);
  if (serial.size() <= kSerialKept) return serial;
  int sum = 0;
  // Characters count as signed, so a byte of 0xFF takes one away from the sum; adding it as 255
  // would give other digits for the same device.
  for (char c : serial) sum += static_cast<signed char>(c);
  char hex[8];
  // The cut to 16 bits keeps the hex to four digits, even for a negative sum: -1 becomes "FFFF".
  // Small sums are not padded with zeros.
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(static_cast<uint16_t>(sum)));
  return serial.substr(0, kSerialHead) + hex;
}

// Description, manufacturer and an instance id with a backslash are required. The instance number
// is not: without a usable one ids->instance is empty and the call still succeeds, so code that
// builds a key path from it has to check it first.
BOOL CSetupExtension::GetDeviceIds(HDEVINFO set, PSP_DEVINFO_DATA device, DEVICE_IDS* ids) {
  std::string instanceId;
  if (!DeviceProperty(set, device, SPDRP_DEVICEDESC, kValueSize, &ids->description) ||
      !DeviceProperty(set, device, SPDRP_MFG, kValueSize, &ids->manufacturer)) {
    return FALSE;
  }
  if (!GetImageClassInstance(set, device, &ids->instance)) ids->instance.clear();
  if (!InstanceId(set, device, kValueSize, &instanceId) || instanceId.find('\\') == std::string::npos) return FALSE;
  ids->serial = SerialRuleA(instanceId);
  return TRUE;
}

// The limit covers the whole text with its three "#" signs. A 70-character serial leaves 271 - 73
// = 198 characters for manufacturer and description together; beyond that the serial loses its
// end.
std::string CSetupExtension::BuildQorDeviceId(const std::string& manufacturer, const std::string& description,
                                              const std::string& serial) {
  return ("#" + manufacturer + "#" + description + "#" + serial).substr(0, kQorIdKept);
}

// Finds the image device whose driver number equals the given instance and returns its serial by
// SerialRuleB. It also writes the number into that device's hardware key, so a call is more than a
// lookup.
BOOL CSetupExtension::FindDeviceSerial(const std::string& instance, std::string* serial) {
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_IMAGE, nullptr, nullptr, 0);
  if (set == INVALID_HANDLE_VALUE) return FALSE;
  BOOL found = FALSE;
  SP_DEVINFO_DATA device{};
  // SetupAPI refuses the structure unless cbSize is set before the call.
  device.cbSize = sizeof device;
  // A hole in the list is stepped over; the walk ends with the list.
  for (DWORD i = 0; i < 1000; ++i) {
    if (!SetupDiEnumDeviceInfo(set, i, &device)) {
      if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
      continue;
    }
    std::string driver;
    // The whole number after the last backslash: a substring test would match
    // the class GUID's own digits ("0800", "2092", "8002").
    if (!DeviceProperty(set, &device, SPDRP_DRIVER, 2048, &driver) || driver.find('\\') == std::string::npos ||
        LastPart(driver) != instance) {
      continue;
    }
    // Written before the instance id is read, so the index is stored even when the serial then
    // cannot be had.
    WriteDeviceIndex(set, &device, instance);
    std::string id;
    if (InstanceId(set, &device, 2048, &id)) {
      *serial = SerialRuleB(id);
      found = TRUE;
    }
    // The first match ends the walk, with or without its serial; found tells the two cases apart.
    break;
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

// DIREG_DEV picks the device's hardware key, not the driver key that holds DeviceData.
BOOL CSetupExtension::WriteDeviceIndex(HDEVINFO set, PSP_DEVINFO_DATA device, const std::string& instance) {
  HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_ALL_ACCESS);
  if (!IsOpen(key)) return FALSE;
  const bool ok = RegSetValueExA(key, "Index", 0, REG_SZ, reinterpret_cast<const BYTE*>(instance.c_str()),
                                 static_cast<DWORD>(instance.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// The number is checked first because it becomes part of the path, as in "0003\DeviceData";
// WriteRegString creates that key when it cannot open it.
BOOL CSetupExtension::WriteQorDeviceId(const std::string& instance, const std::string& id) {
  if (!IsInstanceNumber(instance)) return FALSE;
  HKEY cls = SetupDiOpenClassRegKey(&GUID_DEVCLASS_IMAGE, KEY_ALL_ACCESS);
  if (!IsOpen(cls)) return FALSE;
  const bool ok = WriteRegString(cls, instance + "\\DeviceData", "QorDeviceID", id);
  RegCloseKey(cls);
  return ok;
}

// A refused number or a class key that does not open gives an empty name, not an error.
std::string CSetupExtension::ReadClassFriendlyName(const std::string& instance) {
  if (!IsInstanceNumber(instance)) return {};
  HKEY cls = SetupDiOpenClassRegKey(&GUID_DEVCLASS_IMAGE, KEY_QUERY_VALUE);
  if (!IsOpen(cls)) return {};
  std::string name;
  devsetup::QueryString(cls, instance.c_str(), "FriendlyName", kValueSize, &name);
  RegCloseKey(cls);
  return name;
}

// An empty result means refused. Writing and deleting both build their path here, so a deletion
// given the same three parts reaches the keys that were written.
std::string CSetupExtension::DeviceInstancePath(const std::string& manufacturer, const std::string& description,
                                                const std::string& serial) {
  // Outside text becomes key names here: a backslash or an empty part would
  // reach another key of the tree.
  for (const std::string* part : {&manufacturer, &description, &serial}) {
    if (part->empty() || part->find('\\') != std::string::npos) {
      m_pLogger->Printf("Device instance key refused: \"%s\" \"%s\" \"%s\"", manufacturer.c_str(),
                        description.c_str(), serial.c_str());
      return {};
    }
  }
  return "Software\\" + manufacturer + "\\Vistrel\\" + description + "\\DeviceInstances\\" + serial;
}

// The Strings key is tried only after the Scan key could be opened or created. The path goes
// through the 32-bit view, which DeleteDeviceInstanceTree has to use as well.
BOOL CSetupExtension::WriteDeviceInstanceTree(const std::string& manufacturer, const std::string& description,
                                              const std::string& serial, const std::string& instance) {
  const std::string path = DeviceInstancePath(manufacturer, description, serial);
  if (path.empty()) return FALSE;
  auto write = [](const std::string& keyPath, const char* name, const std::string& value) {
    HKEY key = nullptr;
    char noClass[] = "";
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, noClass, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return true;
  };
  if (!write(path + "\\Functions\\Scan", "ImagingClassIndex", instance)) return FALSE;
  // A friendly name "Scanner" is stored as "0,Scanner"; without a name the value is just "0,".
  return write(path + "\\Strings", "FriendlyName", "0," + ReadClassFriendlyName(instance));
}

void CSetupExtension::DeleteDeviceInstanceTree(const std::string& manufacturer, const std::string& description,
                                               const std::string& serial) {
  const std::string path = DeviceInstancePath(manufacturer, description, serial);
  if (path.empty()) return;
  const std::string descriptionKey = "Software\\" + manufacturer + "\\Vistrel\\" + description;
  // Bottom-up; a key another device still uses has subkeys and stays.
  for (const std::string& key : {path + "\\Functions\\Scan", path + "\\Functions", path + "\\Strings", path,
                                 descriptionKey + "\\DeviceInstances", descriptionKey}) {
    // RegDeleteKeyExA removes only a key without subkeys, hence the order of the list. The result
    // is not looked at, so a key that is already gone does not stop the ones above it.
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, 0);
  }
}

// Opens and closes a context for the id at the context manager. TRUE needs each step to succeed,
// up to EndNewContext; a failure is logged with its HRESULT and the clean-up below still runs.
BOOL CSetupExtension::RefreshContextManager(const std::string& id) {
  BSTR bstrId = SysAllocString(Wide(id).c_str());
  BSTR empty2 = SysAllocString(u"");
  BSTR empty3 = SysAllocString(u"");
  BOOL result = FALSE;
  // SysAllocString returns null when memory runs out. SysFreeString accepts null, so the three
  // calls at the end need no checks.
  if (bstrId && empty2 && empty3) {
    // The button-event step initialised COM on this thread, except on
    // Windows 2000; the manager is told on every system all the same.
    const HRESULT init = CoInitialize(nullptr);
    ICtxMgr* manager = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_CtxMgr, nullptr, CLSCTX_ALL, IID_ICtxMgr,
                                        reinterpret_cast<void**>(&manager));
    if (FAILED(hr) || !manager) {
      m_pLogger->Printf("CoCreateInstance failed RefreshContextManager");
      m_pLogger->Printf("CoCreateInstance returned: %d", static_cast<int>(hr));
    } else {
      m_pLogger->Printf("CoCreateInstance succeeded in RefreshContextManager");
      IUnknown* context = nullptr;
      HRESULT step = manager->BeginNewContext(bstrId, empty2, empty3, &context);
      if (FAILED(step)) {
        m_pLogger->Printf("pICtxMgr->BeginNewContext failed RefreshContextManager");
        m_pLogger->Printf("pICtxMgr->BeginNewContext returned: %d", static_cast<int>(step));
      } else {
        m_pLogger->Printf("pICtxMgr->BeginNewContext succeeded in RefreshContextManager");
        step = manager->EndNewContext(context);
        if (FAILED(step)) {
          m_pLogger->Printf("pICtxMgr->EndNewContext failed RefreshContextManager");
          m_pLogger->Printf("pICtxMgr->EndNewContext returned: %d", static_cast<int>(step));
        } else {
          m_pLogger->Printf("pICtxMgr->EndNewContext succeeded in RefreshContextManager");
          result = TRUE;
        }
      }
      // Both interfaces must be released before CoUninitialize, which may unload the code behind
      // them.
      if (context) context->Release();
      manager->Release();
    }
    // CoInitialize also succeeds, with S_FALSE, when the thread already has COM, and each success
    // needs its own CoUninitialize. After a failure, such as a different threading model, the call
    // must not be made, or it would undo someone else's initialisation.
    if (SUCCEEDED(init)) CoUninitialize();
  }
  SysFreeString(bstrId);
  SysFreeString(empty2);
  SysFreeString(empty3);
  return result;
}

// Copies from the hardware key to DeviceData below the driver key. FALSE means a key did not open,
// NetworkDeviceID was not read, or a value that was read could not be written; a missing PortID or
// NetworkHostName is no failure.
BOOL CSetupExtension::CopyNetworkValues(HDEVINFO set, PSP_DEVINFO_DATA device) {
  HKEY hardware = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (!IsOpen(hardware)) return FALSE;
  HKEY driver = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_ALL_ACCESS);
  if (!IsOpen(driver)) {
    RegCloseKey(hardware);
    return FALSE;
  }
  BOOL result = FALSE;
  std::string value;
  // PortID and NetworkHostName belong to a network device only.
  if (devsetup::QueryString(hardware, nullptr, "NetworkDeviceID", kValueSize, &value) &&
      WriteRegString(driver, "DeviceData", "NetworkDeviceID", value)) {
    bool ok = true;
    if (devsetup::QueryString(hardware, nullptr, "PortID", kValueSize, &value)) {
      ok = WriteRegString(driver, "DeviceData", "PortID", value);
    }
    if (ok) {
      result = devsetup::QueryString(hardware, nullptr, "NetworkHostName", kValueSize, &value)
                   ? WriteRegString(driver, "DeviceData", "NetworkHostName", value)
                   : TRUE;
    }
  }
  RegCloseKey(driver);
  RegCloseKey(hardware);
  return result;
}

// Gives the device the lowest free number among image devices whose description starts with its
// own. With 1 and 3 taken it gets 2, and the friendly name becomes the description followed by "
// #2".
void CSetupExtension::NumberSoftwareInstances(HDEVINFO set, PSP_DEVINFO_DATA device) {
  std::string description;
  if (!DeviceProperty(set, device, SPDRP_DEVICEDESC, kValueSize, &description)) return;
  bool used[1000] = {};
  HDEVINFO all = SetupDiGetClassDevsA(&GUID_DEVCLASS_IMAGE, nullptr, nullptr, 0);
  if (all == INVALID_HANDLE_VALUE) return;
  DWORD examined = 0;
  SP_DEVINFO_DATA other{};
  other.cbSize = sizeof other;
  while (examined < 1000) {
    const BOOL got = SetupDiEnumDeviceInfo(all, examined, &other);
    ++examined;
    std::string otherDescription;
    // The place after the last device (or a device whose description fails)
    // ends the walk; it still counts as examined.
    if (!got || !DeviceProperty(all, &other, SPDRP_DEVICEDESC, kValueSize, &otherDescription)) break;
    // Compares only the length of this device's description and ignores case, so "Scan 10" counts
    // as a match for "Scan 1".
    if (_strnicmp(otherDescription.c_str(), description.c_str(), description.size()) != 0) continue;
    HKEY key = SetupDiOpenDevRegKey(all, &other, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_QUERY_VALUE);
    if (!IsOpen(key)) continue;
    DWORD number = 0, size = sizeof number, type = 0;
    // The range check also keeps the index inside used, whose slots run to 999.
    if (RegQueryValueExA(key, "SWDevInst", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && number >= 1 && number <= 999) {
      used[number] = true;
    }
    RegCloseKey(key);
  }
  SetupDiDestroyDeviceInfoList(all);

  DWORD k = 0;
  // The step that ended the walk is counted, so there is one more candidate than devices seen:
  // three devices make examined 4, and at most three of the numbers 1 to 4 are taken. Only a walk
  // of the full 1000 steps can leave no number, and then nothing is written.
  for (DWORD n = 1; n <= examined && n <= 999 && !k; ++n)
    if (!used[n]) k = n;
  if (!k) return;
  HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_ALL_ACCESS);
  if (!IsOpen(key)) return;
  // Number 1 leaves the friendly name alone; only later ones get a suffix.
  if (k > 1) {
    char name[300];
    std::snprintf(name, sizeof name, "%s #%d", description.c_str(), static_cast<int>(k));
    RegSetValueExA(key, "FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                   static_cast<DWORD>(std::strlen(name) + 1));
  }
  RegSetValueExA(key, "SWDevInst", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&k), sizeof k);
  RegCloseKey(key);
}

void CSetupExtension::LoadDeviceDataSettings(HDEVINFO set, PSP_DEVINFO_DATA device) {
  HKEY driver = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_QUERY_VALUE);
  if (!IsOpen(driver)) return;
  devsetup::LoadDeviceData(driver, "DeviceData", this);
  RegCloseKey(driver);
}

// Reaches DeviceData through the class key by number alone, where LoadDeviceDataSettings needs the
// device's set and data. An empty or odd number loads nothing.
void CSetupExtension::LoadInstanceDataSettings(const std::string& instance) {
  if (!IsInstanceNumber(instance)) return;
  HKEY cls = SetupDiOpenClassRegKey(&GUID_DEVCLASS_IMAGE, KEY_QUERY_VALUE);
  if (!IsOpen(cls)) return;
  devsetup::LoadDeviceData(cls, (instance + "\\DeviceData").c_str(), this);
  RegCloseKey(cls);
}

// TRUE tells that the device's ids were read, not that settings were found: with an empty instance
// number the load returns at once.
BOOL CSetupExtension::ReadDeviceSettings(HDEVINFO set, PSP_DEVINFO_DATA device) {
  DEVICE_IDS ids;
  if (!GetDeviceIds(set, device, &ids)) {
    OutputDebugStringA("Could not obtain current HW instance info for device\n");
    return FALSE;
  }
  LoadInstanceDataSettings(ids.instance);
  return TRUE;
}

// Only the ids decide the result. The steps after them run one by one whatever the earlier ones
// returned, so a refused key path or a failing context manager does not fail the registration.
BOOL CSetupExtension::RegisterDevice(HDEVINFO set, PSP_DEVINFO_DATA device) {
  DEVICE_IDS ids;
  if (!GetDeviceIds(set, device, &ids)) {
    m_pLogger->Printf("Could not obtain current HW instance info for device\n");
    return FALSE;
  }
  LoadDeviceDataSettings(set, device);
  WriteDeviceIndex(set, device, ids.instance);
  CopyTwainDataSource(ids.instance);
  // The same id is stored as QorDeviceID and then told to the context manager, so both have the
  // same cut text.
  const std::string id = BuildQorDeviceId(ids.manufacturer, ids.description, ids.serial);
  WriteDeviceInstanceTree(ids.manufacturer, ids.description, ids.serial, ids.instance);
  WriteQorDeviceId(ids.instance, id);
  RefreshContextManager(id);
  WriteTwainDsName(ids.instance);
  return TRUE;
}

BOOL CSetupExtension::UnregisterDevice(HDEVINFO set, PSP_DEVINFO_DATA device) {
  DEVICE_IDS ids;
  if (!GetDeviceIds(set, device, &ids)) {
    OutputDebugStringA("Could not obtain current HW instance info for device\n");
    return FALSE;
  }
  // The rundll32 flow keys its tree by the driver key's provider and
  // description and the whole-or-summed serial; read them while the device
  // is still there, so that tree goes too.
  std::string provider, driverDesc, instanceId;
  HKEY driver = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_QUERY_VALUE);
  if (IsOpen(driver)) {
    devsetup::QueryString(driver, nullptr, "ProviderName", kValueSize, &provider);
    devsetup::QueryString(driver, nullptr, "DriverDesc", kValueSize, &driverDesc);
    RegCloseKey(driver);
  }
  InstanceId(set, device, kValueSize, &instanceId);
  // For a serial of up to 70 characters this equals ids.serial, so the test below then turns on
  // provider and description alone.
  const std::string serialB = SerialRuleB(instanceId);

  DeleteTwainDataSource(ids.instance);
  DeleteDeviceInstanceTree(ids.manufacturer, ids.description, ids.serial);
  // A second deletion is needed only when at least one part differs; with all three alike it would
  // name the tree just removed.
  if (!provider.empty() && !driverDesc.empty() &&
      (provider != ids.manufacturer || driverDesc != ids.description || serialB != ids.serial)) {
    DeleteDeviceInstanceTree(provider, driverDesc, serialB);
  }
  return TRUE;
}
