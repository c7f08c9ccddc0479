// The Still Image object: the installed devices and their hardware
// notification state.
#include <gtest/gtest.h>

#include <string>

#include "lumora/sti_service.h"
#include "win/memory.h"
#include "win/registry.h"
#include "win/setupapi.h"

namespace {

// Takes a null pointer as an empty string. The cast keeps only the low byte, which is enough for
// the ASCII texts used here.
std::string Narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += static_cast<char>(*s);
  return out;
}

// ASSERT_EQ needs a function returning void, and its failure leaves only this helper, not the test
// that called it. For strings the caller's size has to include the NUL.
void SetDriverValue(const std::string& instance, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY h;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(lumora::kImageClassKey) + "\\" + instance).c_str(), 0,
                          KEY_ALL_ACCESS, &h),
            ERROR_SUCCESS);
  RegSetValueExA(h, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(h);
}

// A still-image device of the type, with its driver key's values.
std::string AddDevice(const std::string& serial, const std::string& friendly, DWORD type, DWORD caps) {
  lumora::ImageDevice d;
  d.instanceId = "USB\\VID_1234&PID_5130\\" + serial;
  d.mfg = "Orvane";
  d.description = "Lumora " + serial;
  d.friendlyName = friendly;
  // The returned instance names the driver key the values below are written to, and it is the part
  // behind the backslash in the device's internal name.
  const std::string instance = lumora::AddImageDevice(d);
  SetDriverValue(instance, "DeviceType", REG_DWORD, &type, sizeof type);
  SetDriverValue(instance, "Capabilities", REG_DWORD, &caps, sizeof caps);
  const std::string port = "\\\\.\\usbscan" + serial;
  SetDriverValue(instance, "CreateFileName", REG_SZ, port.c_str(), static_cast<DWORD>(port.size() + 1));
  return instance;
}

// Holds one Still Image object and drops its reference at the end of the scope. The constructor
// uses EXPECT_EQ because the ASSERT macros return from the function, which a constructor does not
// allow.
struct Sti {
  IStillImageW* p = nullptr;
  Sti() { EXPECT_EQ(StiCreateInstanceW(nullptr, STI_VERSION_REAL | STI_VERSION_FLAG_UNICODE, &p, nullptr), S_OK); }
  ~Sti() {
    if (p) p->Release();
  }
};

TEST(StillImage, CreationChecksItsArguments) {
  // Starts as a non-null junk value, so a failed creation that left the pointer alone would show
  // in the check below. After a successful case the stale pointer serves the same purpose for the
  // next one.
  IStillImageW* p = reinterpret_cast<IStillImageW*>(1);
  struct Case {
    DWORD version;
    bool outer;
    HRESULT hr;
  };
  // The real version passes with and without the Unicode flag, and versions below the minimum are
  // refused. An outer object is refused even when the version is good.
  for (const Case c : {Case{0x01000002, false, S_OK}, Case{STI_VERSION_REAL, false, S_OK},
                       Case{0x01000001, false, STIERR_OLD_VERSION}, Case{0, false, STIERR_OLD_VERSION},
                       Case{0x01000002, true, CLASS_E_NOAGGREGATION}}) {
    // The outer pointer is only compared with null and never called through, so any non-null
    // address will do.
    EXPECT_EQ(StiCreateInstanceW(nullptr, c.version, &p, c.outer ? reinterpret_cast<IUnknown*>(&p) : nullptr), c.hr)
        << std::hex << c.version;
    EXPECT_EQ(p != nullptr, c.hr == S_OK);
    if (p) {
      IUnknown* unk = nullptr;
      // The query raises the count from 1 to 2, so the first Release returns 1 and the second
      // returns 0 and deletes the object.
      EXPECT_EQ(p->QueryInterface(IID_IStillImageW, reinterpret_cast<void**>(&unk)), S_OK);
      EXPECT_EQ(unk->Release(), 1u);
      EXPECT_EQ(p->Release(), 0u);
    }
  }
  // There is nowhere to store a result, so this is refused before anything is written.
  EXPECT_EQ(StiCreateInstanceW(nullptr, 0x01000002, nullptr, nullptr), STIERR_INVALID_PARAM);
}

TEST(StillImage, ListsTheInstalledDevicesInOneBlock) {
  Sti sti;
  // Count and buffer begin with values other than 0 and null, so the checks below show that the
  // call cleared both.
  DWORD count = 7;
  void* buffer = &count;
  ASSERT_EQ(sti.p->GetDeviceList(0, 0, &count, &buffer), S_OK);  // none installed yet
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(buffer, nullptr);

  // The three devices differ in what the listing has to tell apart: one has a friendly name, one
  // has none, and one is a camera.
  const std::string a = AddDevice("A1", "Front desk scanner", StiDeviceTypeScanner, 1);
  const std::string b = AddDevice("B2", "", StiDeviceTypeScanner, 2);
  AddDevice("C3", "Camera", StiDeviceTypeDigitalCamera, 0);
  lumora::ImageDevice plain;  // a device whose driver key is gone is not listed
  plain.instanceId = "USB\\VID_1234&PID_0001\\D4";
  plain.description = "Gone";
  const std::string gone = lumora::AddImageDevice(plain);
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(lumora::kImageClassKey) + "\\" + gone).c_str()),
            ERROR_SUCCESS);

  // The default type filters nothing out, so both scanners and the camera come back, while the
  // device without a driver key is passed over.
  ASSERT_EQ(sti.p->GetDeviceList(StiDeviceTypeDefault, STIEDFL_ALLDEVICES, &count, &buffer), S_OK);
  ASSERT_EQ(count, 3u);
  auto* info = static_cast<STI_DEVICE_INFORMATIONW*>(buffer);
  EXPECT_EQ(info[0].dwSize, sizeof(STI_DEVICE_INFORMATIONW));
  // The internal name is the whole driver property, class GUID included, and not just the
  // instance.
  EXPECT_EQ(Narrow(info[0].szDeviceInternalName), "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + a);
  EXPECT_EQ(Narrow(info[0].pszLocalName), "Front desk scanner");
  EXPECT_EQ(Narrow(info[0].pszPortName), "\\\\.\\usbscanA1");
  EXPECT_EQ(Narrow(info[0].pszVendorDescription), "Orvane");
  EXPECT_EQ(Narrow(info[0].pszDeviceDescription), "Lumora A1");
  EXPECT_EQ(info[0].DeviceCapabilities.dwGeneric, 1u);
  EXPECT_EQ(Narrow(info[1].pszLocalName), "Lumora B2");  // no friendly name: the description
  EXPECT_EQ(info[2].DeviceType, StiDeviceTypeDigitalCamera);
  // The texts lie inside the block, behind the records.
  const auto* end = reinterpret_cast<const BYTE*>(buffer) + LocalSize(buffer);
  // info + count is the first byte behind the records and LocalSize gives the end of the block, so
  // each name must start between the two.
  for (DWORD i = 0; i < count; ++i) {
    EXPECT_GE(reinterpret_cast<const BYTE*>(info[i].pszLocalName), reinterpret_cast<const BYTE*>(info + count));
    EXPECT_LT(reinterpret_cast<const BYTE*>(info[i].pszLocalName), end);
  }
  // LocalFree returns null on success; this one call releases the records and all their texts.
  EXPECT_EQ(LocalFree(buffer), nullptr);

  // Scanners only, past a device that cannot be read (the devices go by
  // instance id: D4's, A1's, B2's, C3's).
  lumora::SetDeviceEnumerationFailure(1, ERROR_GEN_FAILURE);
  ASSERT_EQ(sti.p->GetDeviceList(StiDeviceTypeScanner, STIEDFL_ATTACHEDONLY, &count, &buffer), S_OK);
  // Index 1 in that order is A1, which fails to enumerate. D4 has no driver key and C3 is a
  // camera, which leaves B2 alone.
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(Narrow(static_cast<STI_DEVICE_INFORMATIONW*>(buffer)->szDeviceInternalName),
            "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + b);
  LocalFree(buffer);
  lumora::ClearDeviceEnumerationFailures();

  // The value 2 lies outside STIEDFL_ATTACHEDONLY, so the flags are refused.
  EXPECT_EQ(sti.p->GetDeviceList(0, 2, &count, &buffer), STIERR_INVALID_PARAM);
  EXPECT_EQ(sti.p->GetDeviceList(0, 0, nullptr, &buffer), STIERR_INVALID_PARAM);
}

TEST(StillImage, HardwareNotificationsSwitchPerDeviceAndStaySwitched) {
  const std::string a = AddDevice("A1", "", StiDeviceTypeScanner, 1);
  const std::string b = AddDevice("B2", "", StiDeviceTypeScanner, 1);
  const std::u16string nameA = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + std::u16string(a.begin(), a.end());
  // The class GUID is in lower case here and in upper case in nameA; both must find their device.
  const std::u16string nameB = u"{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\" + std::u16string(b.begin(), b.end());
  BOOL on = FALSE;
  {
    Sti sti;
    // A device that was never switched reads as on.
    ASSERT_EQ(sti.p->GetHwNotificationState(nameA.c_str(), &on), S_OK);
    EXPECT_TRUE(on);
    // Switching off twice shows that the call sets the state and does not toggle it.
    ASSERT_EQ(sti.p->EnableHwNotifications(nameA.c_str(), FALSE), S_OK);
    ASSERT_EQ(sti.p->EnableHwNotifications(nameA.c_str(), FALSE), S_OK);
  }
  Sti sti;  // another object (or process) sees the state
  ASSERT_EQ(sti.p->GetHwNotificationState(nameA.c_str(), &on), S_OK);
  EXPECT_FALSE(on);
  // The other device stays on, so the switch belongs to one device and not to the class.
  ASSERT_EQ(sti.p->GetHwNotificationState(nameB.c_str(), &on), S_OK);
  EXPECT_TRUE(on);
  // The function that DispatchStiEvent asks sees the same state as the object's methods.
  EXPECT_FALSE(lumora::StiHwNotificationsEnabled(a));
  ASSERT_EQ(sti.p->EnableHwNotifications(nameA.c_str(), TRUE), S_OK);
  EXPECT_TRUE(lumora::StiHwNotificationsEnabled(a));

  // In turn: no class GUID, an instance that is not installed, a path that goes deeper than an
  // instance, and an empty name.
  for (const char16_t* bad : {u"0000", u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0099",
                              u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000\\Events", u""}) {
    EXPECT_EQ(sti.p->GetHwNotificationState(bad, &on), STIERR_INVALID_DEVICE_NAME) << Narrow(bad);
    EXPECT_EQ(sti.p->EnableHwNotifications(bad, FALSE), STIERR_INVALID_DEVICE_NAME) << Narrow(bad);
  }
  // Null pointers are a parameter error and are caught before the name is looked up.
  EXPECT_EQ(sti.p->GetHwNotificationState(nullptr, &on), STIERR_INVALID_PARAM);
  EXPECT_EQ(sti.p->GetHwNotificationState(nameA.c_str(), nullptr), STIERR_INVALID_PARAM);
}

}  // namespace
