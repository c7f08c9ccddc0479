#include <gtest/gtest.h>


#include "device_install.h"
#include "imgdrv_clsid.h"
#include "win/com.h"
#include "registry_text.h"
#include "win/registry.h"

namespace {

using lumora::devinstall::InfFile;
using lumora::devinstall::InstallDevice;
using lumora::devinstall::InstalledDevice;

std::string Export(const char* key) { return lumora::test::ExportWithoutTimes(HKEY_LOCAL_MACHINE, key); }

std::string Install(InstalledDevice* dev) {
  InfFile inf;
  std::string error;
  EXPECT_TRUE(inf.Load(LUMORA_IMGDRV_INF, &error)) << error;
  EXPECT_TRUE(InstallDevice(inf, "imgdrv.inf", "USB\\VID_F3A1&PID_5130", "\\\\.\\usbscan0", dev, &error)) << error;
  return Export("SYSTEM\\CurrentControlSet\\Control\\Class") + Export("SYSTEM\\CurrentControlSet\\Enum");
}

TEST(DeviceInstall, TheScannerInfWritesItsValuesAndAgainTheSame) {
  InstalledDevice dev;
  const std::string first = Install(&dev);
  EXPECT_EQ(dev.instance, "0000");
  EXPECT_EQ(Install(&dev), first);
  EXPECT_EQ(dev.instance, "0000");

  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, dev.driverKey.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  auto value = [&](const char* sub, const char* name) {
    HKEY k = key;
    if (*sub && RegOpenKeyExA(key, sub, 0, KEY_READ, &k) != ERROR_SUCCESS) return std::string("(no key)");
    BYTE buf[300];
    DWORD type = 0, size = sizeof buf;
    LSTATUS st = RegQueryValueExA(k, name, nullptr, &type, buf, &size);
    if (k != key) RegCloseKey(k);
    if (st != ERROR_SUCCESS) return std::string("(none)");
    if (type == REG_DWORD) return "dword:" + std::to_string(*reinterpret_cast<DWORD*>(buf));
    return std::string(reinterpret_cast<char*>(buf), size ? size - 1 : 0);
  };
  char16_t clsid[40];
  StringFromGUID2(CLSID_MiniDrv, clsid, 40);
  std::string usdClass(clsid, clsid + 38);
  const struct {
    const char *sub, *name;
    std::string data;
  } rows[] = {
      {"", "USDClass", usdClass},
      {"", "Vendor", "Orvane"},
      {"", "DriverDesc", "Orvane Lumora 5130"},
      {"", "DriverDate", "12-1-2026"},
      {"", "CreateFileName", "\\\\.\\usbscan0"},
      {"", "SubClass", "StillImage"},
      {"", "DeviceSubType", "dword:4"},
      {"", "Capabilities", "dword:1"},
      {"DeviceData", "NuvaroCLSID", "{8A3B5E10-2C44-4D1B-9F0E-5130A0000001}"},
      {"DeviceData", "InstallRegPath", "Software\\Orvane\\Lumora"},
      {"DeviceData", "InstallCLSID", "{67C6A295-6E94-42B2-97A4-80EAEDACFEEE}"},
      {"DeviceData", "NuvaroIOType", "dword:1"},
      {"DeviceData", "VLCDmask", "dword:128"},
      {"DeviceData", "InterruptBlockSize", "dword:264"},
      {"DeviceData", "LoadSettingsOnce", "dword:1"},
      {"DeviceData", "ModelString", "(none)"},
      {"Events\\ScanButton", "", "Scan"},
      {"Events\\ScanButton", "GUID", "{A6C5A715-8C6E-11D2-977A-0000F87A926F}"},
      {"Events\\ScanButton", "Index", "dword:0"},
      {"Events\\ScanButton", "Mask", "dword:1"},
      {"Events\\ScanButton", "FriendlyName", "Scan button"},
      {"Events\\ScanButton", "LaunchApplications", "*"},
      {"Events\\CopyButton", "Index", "dword:1"},
      {"Events\\PanelButton", "Index", "dword:2"},
      {"Events\\PanelButton", "Mask", "dword:3"},
  };
  for (const auto& r : rows) EXPECT_EQ(value(r.sub, r.name), r.data) << r.sub << " " << r.name;
  RegCloseKey(key);
  EXPECT_NE(first.find("\"CoinstallerModel\"=\"5130\""), std::string::npos);
}

TEST(DeviceInstall, ASecondDeviceGetsTheNextInstanceAndAnUnknownIdNone) {
  InfFile inf;
  std::string error;
  ASSERT_TRUE(inf.Load(LUMORA_IMGDRV_INF, &error));
  InstalledDevice a, b;
  ASSERT_TRUE(InstallDevice(inf, "imgdrv.inf", "USB\\VID_F3A1&PID_5130", "\\\\.\\usbscan0", &a, &error));
  ASSERT_TRUE(InstallDevice(inf, "imgdrv.inf", "USB\\VID_F3A1&PID_5130", "\\\\.\\usbscan1", &b, &error));
  EXPECT_EQ(b.instance, "0001");
  EXPECT_FALSE(InstallDevice(inf, "imgdrv.inf", "USB\\VID_0000&PID_0000", "\\\\.\\usbscan2", &b, &error));
  EXPECT_EQ(error, "the INF has no install section for USB\\VID_0000&PID_0000");
}

}  // namespace
