// The Still Image object an application creates: the installed still-image
// devices and their hardware notification state.
#include <cstring>
#include <new>
#include <vector>

#include "../com/com_text.h"
#include "lumora/sti_service.h"
#include "sti_internal.h"
#include "win/memory.h"
#include "win/registry.h"
#include "win/setupapi.h"

namespace lumora {
namespace {

// One device as the list gives it, before it is laid out in the block.
struct DeviceEntry {
  STI_DEVICE_TYPE type = StiDeviceTypeDefault;
  DWORD caps = 0, hardwareConfig = 0;
  // LayOut copies internalName into the record itself; the other five become texts behind the
  // records.
  std::u16string internalName, vendor, description, port, propProvider, localName;
};

// Gives an empty string when the property cannot be read or is not REG_SZ. The call is offered one
// byte less than the buffer holds, which leaves room for the NUL set below even if the data fills
// the rest.
std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property) {
  char buf[1024];
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyA(set, device, property, &type, reinterpret_cast<BYTE*>(buf), sizeof buf - 1,
                                         nullptr) ||
      type != REG_SZ)
    return {};
  buf[sizeof buf - 1] = 0;
  return buf;
}

// The installed devices of the Image class that have a driver key.
std::vector<DeviceEntry> InstalledDevices(STI_DEVICE_TYPE wanted) {
  std::vector<DeviceEntry> devices;
  // Without DIGCF_PRESENT the set is not limited to devices that are plugged in now.
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_IMAGE, nullptr, nullptr, 0);
  if (set == INVALID_HANDLE_VALUE) return devices;
  for (DWORD i = 0;; ++i) {
    SP_DEVINFO_DATA device{};
    // The call checks cbSize, so it has to be set before each enumeration.
    device.cbSize = sizeof device;
    if (!SetupDiEnumDeviceInfo(set, i, &device)) {
      if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
      continue;  // one device that cannot be read does not hide the others
    }
    // The driver property has the form class GUID, backslash, instance. The instance part names
    // the subkey that holds the device's values, and the whole text later becomes the internal
    // name.
    const std::string driver = DeviceProperty(set, &device, SPDRP_DRIVER);
    const std::string instance = StiInstanceOf(driver);
    HKEY key;
    if (instance.empty() || RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kImageClassKey) + "\\" + instance).c_str(),
                                          0, KEY_READ, &key) != ERROR_SUCCESS)
      continue;
    DeviceEntry e;
    e.type = sti::ReadRegDword(key, "DeviceType");
    e.caps = sti::ReadRegDword(key, "Capabilities");
    e.hardwareConfig = sti::ReadRegDword(key, "HardwareConfig");
    std::string vendor = sti::ReadRegString(key, "Vendor");
    // ProviderName stands in for a missing or empty Vendor.
    if (vendor.empty()) vendor = sti::ReadRegString(key, "ProviderName");
    const std::string description = sti::ReadRegString(key, "DriverDesc");
    e.vendor = com::AnsiToWide(vendor);
    e.description = com::AnsiToWide(description);
    e.port = com::AnsiToWide(sti::ReadRegString(key, "CreateFileName"));
    e.propProvider = com::AnsiToWide(sti::ReadRegString(key, "PropertyPages"));
    RegCloseKey(key);
    // The name shown falls back from the friendly name to the device description and then to
    // DriverDesc.
    std::string local = DeviceProperty(set, &device, SPDRP_FRIENDLYNAME);
    if (local.empty()) local = DeviceProperty(set, &device, SPDRP_DEVICEDESC);
    if (local.empty()) local = description;
    e.localName = com::AnsiToWide(local);
    // Cut to leave room for the NUL: LayOut copies size + 1 units into the record's fixed array
    // without checking again.
    e.internalName = com::AnsiToWide(driver).substr(0, STI_MAX_INTERNAL_NAME_LENGTH - 1);
    // StiDeviceTypeDefault works as the wildcard; any other value has to equal the stored
    // DeviceType exactly.
    if (wanted == StiDeviceTypeDefault || e.type == wanted) devices.push_back(std::move(e));
  }
  SetupDiDestroyDeviceInfoList(set);
  return devices;
}

// The records followed by their texts, in one block.
void* LayOut(const std::vector<DeviceEntry>& devices) {
  // The sum must cover exactly the texts that put writes below, each with its NUL. A six-letter
  // vendor, for example, adds (6 + 1) * 2 = 14 bytes.
  size_t bytes = devices.size() * sizeof(STI_DEVICE_INFORMATIONW);
  for (const DeviceEntry& e : devices)
    for (const std::u16string* t : {&e.vendor, &e.description, &e.port, &e.propProvider, &e.localName})
      bytes += (t->size() + 1) * sizeof(char16_t);
  // LPTR zeroes the block, so record fields not set below read as 0. Records and texts share one
  // allocation, so a single LocalFree releases the whole list.
  auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, bytes));
  if (!block) return nullptr;
  auto* info = reinterpret_cast<STI_DEVICE_INFORMATIONW*>(block);
  // The texts begin right behind the last record.
  auto* text = reinterpret_cast<char16_t*>(info + devices.size());
  // Copies one text with its NUL, moves the cursor past it and returns where the copy starts,
  // which becomes the record's pointer.
  auto put = [&text](const std::u16string& t) {
    char16_t* at = text;
    std::memcpy(at, t.c_str(), (t.size() + 1) * sizeof(char16_t));
    text += t.size() + 1;
    return at;
  };
  for (const DeviceEntry& e : devices) {
    info->dwSize = sizeof *info;
    info->DeviceType = e.type;
    std::memcpy(info->szDeviceInternalName, e.internalName.c_str(), (e.internalName.size() + 1) * sizeof(char16_t));
    info->DeviceCapabilities.dwGeneric = e.caps;
    info->dwHardwareConfiguration = e.hardwareConfig;
    info->pszVendorDescription = put(e.vendor);
    info->pszDeviceDescription = put(e.description);
    info->pszPortName = put(e.port);
    info->pszPropProvider = put(e.propProvider);
    info->pszLocalName = put(e.localName);
    ++info;
  }
  return block;
}

// The installed instance an internal name names; empty when none.
std::string InstalledInstance(LPCWSTR name) {
  if (!name) return {};
  // A name that parses is not enough: the instance's key must also exist under the class key.
  // Instance 0099 therefore gives an empty string when no such key is there, and the callers turn
  // that into STIERR_INVALID_DEVICE_NAME.
  const std::string instance = StiInstanceOf(com::WideToAnsi(std::u16string_view(name, com::WideLength(name))));
  HKEY key;
  if (instance.empty() || RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kImageClassKey) + "\\" + instance).c_str(), 0,
                                        KEY_READ, &key) != ERROR_SUCCESS)
    return {};
  RegCloseKey(key);
  return instance;
}

// Holds no device state of its own. Each call reads the devices or the notification state again,
// so separate objects give the same answers.
class CStillImage final : public sti::SingleInterfaceObject<IStillImageW, &IID_IStillImageW> {
 public:
  HRESULT STDMETHODCALLTYPE GetDeviceList(DWORD dwType, DWORD dwFlags, DWORD* pdwItemsReturned,
                                          LPVOID* ppBuffer) override {
    // Only null pointers are refused before the outputs are cleared. Every later failure therefore
    // leaves a count of 0 and a null buffer.
    if (!pdwItemsReturned || !ppBuffer) return STIERR_INVALID_PARAM;
    *pdwItemsReturned = 0;
    *ppBuffer = nullptr;
    // STIEDFL_ATTACHEDONLY is the one flag accepted; any other bit is an error.
    if (dwFlags & ~STIEDFL_ATTACHEDONLY) return STIERR_INVALID_PARAM;
    // Every installed device counts as attached: the layer knows no detached one.
    const std::vector<DeviceEntry> devices = InstalledDevices(dwType);
    // No devices is a success with a null buffer, so the caller has nothing to free. It also means
    // that a null from LayOut can only be a failed allocation.
    if (devices.empty()) return S_OK;
    void* block = LayOut(devices);
    if (!block) return E_OUTOFMEMORY;
    *pdwItemsReturned = static_cast<DWORD>(devices.size());
    *ppBuffer = block;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE EnableHwNotifications(LPCWSTR pwszDeviceName, BOOL bNewState) override {
    if (!pwszDeviceName) return STIERR_INVALID_PARAM;
    const std::string instance = InstalledInstance(pwszDeviceName);
    if (instance.empty()) return STIERR_INVALID_DEVICE_NAME;
    // Any non-zero BOOL switches notifications on.
    return SetStiHwNotifications(instance, bNewState != FALSE) ? S_OK : E_FAIL;
  }

  HRESULT STDMETHODCALLTYPE GetHwNotificationState(LPCWSTR pwszDeviceName, BOOL* pbCurrentState) override {
    if (!pwszDeviceName || !pbCurrentState) return STIERR_INVALID_PARAM;
    const std::string instance = InstalledInstance(pwszDeviceName);
    if (instance.empty()) return STIERR_INVALID_DEVICE_NAME;
    *pbCurrentState = StiHwNotificationsEnabled(instance) ? TRUE : FALSE;
    return S_OK;
  }
};

}  // namespace
}  // namespace lumora

HRESULT StiCreateInstanceW(HINSTANCE, DWORD dwVer, IStillImageW** ppSti, LPUNKNOWN punkOuter) {
  if (!ppSti) return STIERR_INVALID_PARAM;
  *ppSti = nullptr;
  if (punkOuter) return CLASS_E_NOAGGREGATION;
  // The Unicode flag is masked off first, as it would lift an old version above the minimum:
  // 0x01000001 comes down to 1 and is refused, 0x01000002 comes down to 2 and passes.
  if ((dwVer & ~STI_VERSION_FLAG_UNICODE) < STI_VERSION_MIN_ALLOWED) return STIERR_OLD_VERSION;
  *ppSti = new (std::nothrow) lumora::CStillImage();
  // The object starts with a count of 1, and that reference is the caller's, so no AddRef is
  // needed here.
  return *ppSti ? S_OK : E_OUTOFMEMORY;
}
