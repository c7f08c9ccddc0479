/*
 * Installs a scanner from the INF at LUMORA_IMGDRV_INF and checks the registry, the instance
 * numbers and the calls recorded for the co-installer. Install loads the INF, installs the device
 * and returns the Class and Enum trees as text, so two installs can be compared as strings. The
 * co-installer test needs a registry with no other device from this INF, since it expects exactly
 * one id before the removal and none after it.
 */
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

// Last-write lines are left out, since they would make two otherwise equal exports differ. A
// failed export gives an empty string, so the searches in it fail.
std::string Export(const char* key) { return lumora::test::ExportWithoutTimes(HKEY_LOCAL_MACHINE, key); }

std::string Install(InstalledDevice* dev) {
  InfFile inf;
  std::string error;
  // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
  // returns a string. After a failure the helper goes on and still returns the export.
  EXPECT_TRUE(inf.Load(LUMORA_IMGDRV_INF, &error)) << error;
  EXPECT_TRUE(InstallDevice(inf, "imgdrv.inf", "USB\\VID_F3A1&PID_5130", "\\\\.\\usbscan0", dev, &error)) << error;
  return Export("SYSTEM\\CurrentControlSet\\Control\\Class") + Export("SYSTEM\\CurrentControlSet\\Enum");
}

TEST(DeviceInstall, TheScannerInfWritesItsValuesAndAgainTheSame) {
  InstalledDevice dev;
  const std::string first = Install(&dev);
  EXPECT_EQ(dev.instance, "0000");
  // Equal exports mean that the second install found the existing node again: a new instance or an
  // extra value would change the text.
  EXPECT_EQ(Install(&dev), first);
  EXPECT_EQ(dev.instance, "0000");

  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, dev.driverKey.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  // Reads one value as text so that a single table can hold strings and numbers. The results "(no
  // key)" and "(none)" tell a missing subkey from a value that could not be read.
  auto value = [&](const char* sub, const char* name) {
    HKEY k = key;
    if (*sub && RegOpenKeyExA(key, sub, 0, KEY_READ, &k) != ERROR_SUCCESS) return std::string("(no key)");
    BYTE buf[300];
    DWORD type = 0, size = sizeof buf;
    LSTATUS st = RegQueryValueExA(k, name, nullptr, &type, buf, &size);
    // With an empty sub, k is still the driver key, which the later rows need open, so only a
    // subkey opened here is closed.
    if (k != key) RegCloseKey(k);
    if (st != ERROR_SUCCESS) return std::string("(none)");
    if (type == REG_DWORD) return "dword:" + std::to_string(*reinterpret_cast<DWORD*>(buf));
    // The size of a string value includes its terminating null, which is cut off: "Scan" is stored
    // as 5 bytes and compared as 4.
    return std::string(reinterpret_cast<char*>(buf), size ? size - 1 : 0);
  };
  char16_t clsid[40];
  StringFromGUID2(CLSID_MiniDrv, clsid, 40);
  // A GUID in braces is 38 characters, and with the terminator it fits the 40 above. They are all
  // ASCII, so narrowing each one loses nothing.
  std::string usdClass(clsid, clsid + 38);
  // An empty sub means the driver key itself, and an empty name means a key's default value. A row
  // that expects "(none)" checks that the install leaves that value out.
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
  // Searched for in the text of both trees, so this check does not say which key holds the value.
  EXPECT_NE(first.find("\"CoinstallerModel\"=\"5130\""), std::string::npos);
}

TEST(DeviceInstall, ASecondDeviceGetsTheNextInstanceAndAnUnknownIdNone) {
  InfFile inf;
  std::string error;
  ASSERT_TRUE(inf.Load(LUMORA_IMGDRV_INF, &error));
  InstalledDevice a, b;
  ASSERT_TRUE(InstallDevice(inf, "imgdrv.inf", "USB\\VID_F3A1&PID_5130", "\\\\.\\usbscan0", &a, &error));
  // The hardware id is the same as for a and only the port differs, which must be enough to get a
  // second instance.
  ASSERT_TRUE(InstallDevice(inf, "imgdrv.inf", "USB\\VID_F3A1&PID_5130", "\\\\.\\usbscan1", &b, &error));
  EXPECT_EQ(b.instance, "0001");
  EXPECT_FALSE(InstallDevice(inf, "imgdrv.inf", "USB\\VID_0000&PID_0000", "\\\\.\\usbscan2", &b, &error));
  EXPECT_EQ(error, "the INF has no install section for USB\\VID_0000&PID_0000");
}

}  // namespace

namespace {

// Follows one device through install, lookup, removal and a second removal that must fail, so the
// order of the steps matters.
TEST(DeviceInstall, TheInfsCoInstallerGetsTheInstallAndTheRemoval) {
  InfFile inf;
  std::string error;
  ASSERT_TRUE(inf.Load(LUMORA_IMGDRV_INF, &error));
  EXPECT_EQ(lumora::devinstall::CoInstallerEntry(inf, "Lumora5130"), "devsetup.dll,KQScannerCoInstaller");
  EXPECT_EQ(lumora::devinstall::CoInstallerEntry(inf, "Lumora5130.HW"), "");
  InstalledDevice dev;
  ASSERT_TRUE(InstallDevice(inf, "imgdrv.inf", "USB\\VID_F3A1&PID_5130", "\\\\.\\usbscan0", &dev, &error)) << error;
  EXPECT_EQ(dev.coInstaller, "devsetup.dll,KQScannerCoInstaller");
  // Found beside the layer, as the package's modules are.
  ASSERT_TRUE(dev.coInstallerRan);
  // ASSERT, because the next lines index into calls and must not run when it is shorter.
  ASSERT_EQ(dev.record.calls.size(), 6u);
  EXPECT_EQ(dev.record.calls[1].dif, DIF_INSTALLDEVICE);
  EXPECT_TRUE(dev.record.calls[1].postProcessing);
  EXPECT_NE(Export("SYSTEM\\CurrentControlSet\\Enum").find("\"Index\"=\"0000\""), std::string::npos);
  // The driver key names the co-installer for the removal.
  const std::string drv = Export(dev.driverKey.c_str());
  // hex(7) is how registry text writes a REG_MULTI_SZ, the type of a list of strings.
  EXPECT_NE(drv.find("\"CoInstallers32\"=hex(7):"), std::string::npos) << drv;
  EXPECT_NE(drv.find("\"NeedsTWAIN32Dir\"=dword:00000001"), std::string::npos);
  EXPECT_NE(drv.find("\"FriendlyName\"=\"Orvane Lumora 5130\""), std::string::npos);

  // The name differs in case from the "imgdrv.inf" given at install, so this also checks that the
  // match ignores case.
  EXPECT_EQ(lumora::devinstall::DevicesFromInf("IMGDRV.INF"), std::vector<std::string>{dev.instanceId});
  lumora::devinstall::RemovedDevice removed;
  ASSERT_TRUE(lumora::devinstall::RemoveDevice(dev.instanceId, &removed, &error)) << error;
  EXPECT_EQ(removed.instance, "0000");
  EXPECT_TRUE(removed.coInstallerRan);
  ASSERT_EQ(removed.record.calls.size(), 1u);
  EXPECT_EQ(removed.record.calls[0].dif, DIF_REMOVE);
  EXPECT_EQ(removed.description, "Orvane Lumora 5130");
  EXPECT_TRUE(lumora::devinstall::DevicesFromInf("imgdrv.inf").empty());
  EXPECT_FALSE(lumora::devinstall::RemoveDevice(dev.instanceId, &removed, &error));
  EXPECT_EQ(error, "no device USB\\VID_F3A1&PID_5130\\0 is installed");
}

}  // namespace
