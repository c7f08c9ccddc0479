/*
 * Checks the device-set calls over a registry holding two image devices and one of another class.
 * SetUp adds the devices and then opens m_set, which the tests query and TearDown destroys. Device
 * fetches a record by index and Property reads one registry property as text. Two orders matter
 * throughout: the set lists A1 before B2 by instance id, while the driver keys are numbered as the
 * devices were added, B2 as 0000 and A1 as 0001.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "windows.h"
#include "win/setupapi.h"

namespace {

constexpr char kClassPath[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

// With no friendly name given, the device is expected to have no such property rather than an
// empty one.
lumora::ImageDevice Scanner(const std::string& serial, const std::string& friendly = "") {
  lumora::ImageDevice d;
  d.instanceId = "USB\\VID_04A5&PID_2130\\" + serial;
  d.mfg = "Orvane";
  d.description = "Lumora 5130";
  d.friendlyName = friendly;
  d.hardwareIds = {"USB\\VID_04A5&PID_2130&REV_0100", "USB\\VID_04A5&PID_2130"};
  return d;
}

class DeviceSet : public testing::Test {
 protected:
  void SetUp() override {
    // B2 goes in first on purpose, so that the order of enumeration and the order of driver
    // numbers differ and a mix-up shows.
    lumora::AddImageDevice(Scanner("B2", "Lumora #1"));
    lumora::AddImageDevice(Scanner("A1"));
    // A device of another class stays out of the set.
    HKEY key;
    RegCreateKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1111&PID_2222\\X", &key);
    const char other[] = "{36FC9E60-C465-11CF-8056-444553540000}";
    RegSetValueExA(key, "ClassGUID", 0, REG_SZ, reinterpret_cast<const BYTE*>(other), sizeof other);
    RegCloseKey(key);
    m_set = SetupDiGetClassDevsA(&GUID_DEVCLASS_IMAGE, nullptr, nullptr, 0);
    ASSERT_NE(m_set, INVALID_HANDLE_VALUE);
  }
  void TearDown() override { SetupDiDestroyDeviceInfoList(m_set); }

  SP_DEVINFO_DATA Device(DWORD index) {
    SP_DEVINFO_DATA d{};
    // The record size must be set before the call; a record with a wrong one is refused.
    d.cbSize = sizeof d;
    EXPECT_TRUE(SetupDiEnumDeviceInfo(m_set, index, &d));
    return d;
  }
  // A failure comes back as "error" and its number, so one comparison can check either a value or
  // the error expected instead.
  std::string Property(SP_DEVINFO_DATA& d, DWORD property) {
    char buffer[256] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyA(m_set, &d, property, &type, reinterpret_cast<BYTE*>(buffer), sizeof buffer,
                                           nullptr)) {
      return "error " + std::to_string(GetLastError());
    }
    return buffer;
  }

  HDEVINFO m_set = INVALID_HANDLE_VALUE;
};

TEST_F(DeviceSet, EnumeratesTheImageClassInInstanceIdOrder) {
  std::vector<std::string> ids;
  SP_DEVINFO_DATA d{};
  d.cbSize = sizeof d;
  DWORD i = 0;
  // The loop ends at the first failing index, and the last error read right after it tells the end
  // of the list from a real failure.
  for (; SetupDiEnumDeviceInfo(m_set, i, &d); ++i) {
    EXPECT_EQ(d.ClassGuid, GUID_DEVCLASS_IMAGE);
    char id[64];
    DWORD needed = 0;
    ASSERT_TRUE(SetupDiGetDeviceInstanceIdA(m_set, &d, id, sizeof id, &needed));
    EXPECT_EQ(needed, std::strlen(id) + 1);
    ids.emplace_back(id);
  }
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(ids, (std::vector<std::string>{"USB\\VID_04A5&PID_2130\\A1", "USB\\VID_04A5&PID_2130\\B2"}));

  d.cbSize = 28;  // the 32-bit record size is refused by a 64-bit set
  EXPECT_FALSE(SetupDiEnumDeviceInfo(m_set, 0, &d));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
  char small[8];
  SP_DEVINFO_DATA first = Device(0);
  DWORD needed = 0;
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(m_set, &first, small, sizeof small, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // USB\VID_04A5&PID_2130\A1 has 24 characters and a NUL. The size is given although the 8-byte
  // buffer made the call fail.
  EXPECT_EQ(needed, 25u);
}

TEST_F(DeviceSet, AnswersTheDeviceProperties) {
  SP_DEVINFO_DATA a = Device(0);
  SP_DEVINFO_DATA b = Device(1);
  // Index 0 is A1, which was added second and so has driver key 0001.
  EXPECT_EQ(Property(a, SPDRP_DRIVER), "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001");
  EXPECT_EQ(Property(b, SPDRP_DRIVER), "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000");
  EXPECT_EQ(Property(a, SPDRP_MFG), "Orvane");
  EXPECT_EQ(Property(a, SPDRP_DEVICEDESC), "Lumora 5130");
  EXPECT_EQ(Property(b, SPDRP_FRIENDLYNAME), "Lumora #1");
  // A1 was added without a friendly name; a missing property is reported as ERROR_INVALID_DATA.
  EXPECT_EQ(Property(a, SPDRP_FRIENDLYNAME), "error " + std::to_string(ERROR_INVALID_DATA));

  DWORD type = 0, needed = 0;
  char small[4];
  // Four bytes cannot hold the name, but the type and the needed size are still filled in, so a
  // caller can allocate and ask again.
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(m_set, &a, SPDRP_MFG, &type, reinterpret_cast<BYTE*>(small),
                                                 sizeof small, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, 7u);  // "Orvane" with its NUL
  EXPECT_EQ(type, REG_SZ);
}

// Writes a value through the device's driver key and reads it back under 0001 of the class key. If
// the two routes led to different keys, Probe would not be found.
TEST_F(DeviceSet, TheDriverKeyIsOneKeyHoweverItIsReached) {
  SP_DEVINFO_DATA a = Device(0);
  HKEY drv = SetupDiOpenDevRegKey(m_set, &a, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_ALL_ACCESS);
  // These calls report failure with INVALID_HANDLE_VALUE, not null, so a null check would miss it.
  ASSERT_NE(drv, reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
  const char value[] = "written";
  ASSERT_EQ(RegSetValueExA(drv, "Probe", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value), ERROR_SUCCESS);
  RegCloseKey(drv);

  HKEY cls = SetupDiOpenClassRegKey(&GUID_DEVCLASS_IMAGE, KEY_READ);
  ASSERT_NE(cls, reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
  char read[16] = {};
  DWORD size = sizeof read;
  HKEY sub;
  ASSERT_EQ(RegOpenKeyExA(cls, "0001", 0, KEY_READ, &sub), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(sub, "Probe", nullptr, nullptr, reinterpret_cast<BYTE*>(read), &size), ERROR_SUCCESS);
  EXPECT_STREQ(read, "written");
  RegCloseKey(sub);
  RegCloseKey(cls);

  // The third route is the full path from HKEY_LOCAL_MACHINE.
  HKEY full;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kClassPath) + "\\0001").c_str(), 0, KEY_READ, &full),
            ERROR_SUCCESS);
  RegCloseKey(full);
}

TEST_F(DeviceSet, TheHardwareKeyIsTheDeviceParametersKey) {
  SP_DEVINFO_DATA a = Device(0);
  HKEY dev = SetupDiOpenDevRegKey(m_set, &a, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_ALL_ACCESS);
  ASSERT_NE(dev, reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
  const char model[] = "kqd5130";
  RegSetValueExA(dev, "CoinstallerModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model), sizeof model);
  RegCloseKey(dev);
  HKEY key;
  // Opens the key by its full path, which shows where DIREG_DEV leads: the Device Parameters
  // subkey, not the instance key above it.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                          "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_04A5&PID_2130\\A1\\Device Parameters", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);

  // The device goes while m_set is still open and the record is still held; from then on neither
  // of its keys can be opened through them.
  lumora::RemoveImageDevice("USB\\VID_04A5&PID_2130\\A1");
  EXPECT_EQ(SetupDiOpenDevRegKey(m_set, &a, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ),
            reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), ERROR_KEY_DOES_NOT_EXIST);
  EXPECT_EQ(SetupDiOpenDevRegKey(m_set, &a, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ),
            reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
}

TEST_F(DeviceSet, InstallParametersStayWithTheDevice) {
  SP_DEVINFO_DATA a = Device(0);
  SP_DEVINSTALL_PARAMS_A params{};
  params.cbSize = sizeof params;
  ASSERT_TRUE(SetupDiGetDeviceInstallParamsA(m_set, &a, &params));
  EXPECT_EQ(params.Flags, 0u);
  params.FlagsEx |= DI_FLAGSEX_FINISHINSTALL_ACTION;
  params.Flags |= DI_NEEDREBOOT;
  ASSERT_TRUE(SetupDiSetDeviceInstallParamsA(m_set, &a, &params));

  // A fresh record, so the flags found in it can only have come from what was stored for the
  // device.
  SP_DEVINSTALL_PARAMS_A again{};
  again.cbSize = sizeof again;
  ASSERT_TRUE(SetupDiGetDeviceInstallParamsA(m_set, &a, &again));
  EXPECT_EQ(again.Flags, DI_NEEDREBOOT);
  EXPECT_EQ(again.FlagsEx, DI_FLAGSEX_FINISHINSTALL_ACTION);
  SP_DEVINFO_DATA b = Device(1);
  ASSERT_TRUE(SetupDiGetDeviceInstallParamsA(m_set, &b, &again));
  // The record still held the first device's flags before this read, so the 0 shows that they were
  // overwritten with the second device's own.
  EXPECT_EQ(again.Flags, 0u);

  // A wrong record size and a bad set handle are told apart by their error codes.
  again.cbSize = 100;
  EXPECT_FALSE(SetupDiGetDeviceInstallParamsA(m_set, &a, &again));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
  EXPECT_FALSE(SetupDiGetDeviceInstallParamsA(INVALID_HANDLE_VALUE, &a, &params));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(DeviceSet, AnEnumerationHoleFailsOneIndexOnly) {
  // The failure is set by index and names no set, so it has to be cleared again before the test
  // ends.
  lumora::SetDeviceEnumerationFailure(0, ERROR_INVALID_DATA);
  SP_DEVINFO_DATA d{};
  d.cbSize = sizeof d;
  EXPECT_FALSE(SetupDiEnumDeviceInfo(m_set, 0, &d));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  // The hole does not shift or end the list: the next index still answers, so a caller may skip a
  // failing one and go on.
  EXPECT_TRUE(SetupDiEnumDeviceInfo(m_set, 1, &d));
  lumora::ClearDeviceEnumerationFailures();
  EXPECT_TRUE(SetupDiEnumDeviceInfo(m_set, 0, &d));
}

}  // namespace
