// A system root with scanners in the device tree, the co-installer object on
// it, and readers of what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "CSetupExtension.h"
#include "lumora/sysroot.h"
#include "registry_text.h"
#include "setup_test_log.h"
#include "sysroot_fixture.h"
#include "win/version.h"

namespace devsetup_test {

inline constexpr char kClassKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
inline constexpr char kScanner[] = "USB\\VID_F3A1&PID_5130\\SN5130A";
inline constexpr char kScanEventGuid[] = "{A6C5A715-8C6E-11D2-977A-0000F87A926F}";

inline void Import(const std::string& text) {
  std::string error;
  ASSERT_EQ(lumora::ImportRegistryText("Windows Registry Editor Version 5.00\n\n" + text, "fixture", &error),
            ERROR_SUCCESS)
      << error;
}

// A string value, or "<none>"; view KEY_WOW64_32KEY for the 32-bit programs' tree.
inline std::string Value(const std::string& path, const char* name, REGSAM view = 0) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) {
    return "<none>";
  }
  char buffer[1024] = {};
  DWORD size = sizeof buffer - 1;
  const bool read = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) ==
                    ERROR_SUCCESS;
  RegCloseKey(key);
  return read ? std::string(buffer) : "<none>";
}

inline bool KeyExists(const std::string& path, REGSAM view = 0) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

inline std::string Driver(const std::string& instance) { return std::string(kClassKey) + "\\" + instance; }
inline std::string Hardware(const std::string& instanceId) {
  return "SYSTEM\\CurrentControlSet\\Enum\\" + instanceId + "\\Device Parameters";
}
inline std::string Vistrel(const std::string& mfg, const std::string& desc, const std::string& serial) {
  return "Software\\" + mfg + "\\Vistrel\\" + desc + "\\DeviceInstances\\" + serial;
}

inline std::string TwainFile(const std::string& relative) {
  return (lumora::test::TestRoot() / "drive_c/Windows/twain_32" / relative).string();
}
inline bool Exists(const std::string& hostPath) { return std::filesystem::exists(hostPath); }

inline void RunOn(DWORD major, DWORD minor, DWORD platform = VER_PLATFORM_WIN32_NT) {
  lumora::MachineInfo machine;
  machine.major = major;
  machine.minor = minor;
  machine.platform = platform;
  lumora::SetMachine(machine);
}

inline lumora::ImageDevice Scanner(const std::string& instanceId = kScanner,
                                   const std::string& description = "Lumora 5130") {
  lumora::ImageDevice d;
  d.instanceId = instanceId;
  d.mfg = "Orvane";
  d.description = description;
  d.hardwareIds = {"USB\\VID_F3A1&PID_5130"};
  return d;
}

// The driver INF's writes for a device: the model value, the DeviceData the
// co-installer reads, a friendly name and one button event.
inline void WriteInfValues(const std::string& instanceId, const std::string& instance,
                           const std::string& model = "5130") {
  const std::string drv = "HKEY_LOCAL_MACHINE\\" + Driver(instance);
  Import("[HKEY_LOCAL_MACHINE\\" + Hardware(instanceId) + "]\n\"CoinstallerModel\"=\"" + model + "\"\n\n[" + drv +
         "]\n\"FriendlyName\"=\"Lumora 5130\"\n\n[" + drv +
         "\\DeviceData]\n\"TwainDSmodule\"=\"kqtwainsrc\"\n"
         "\"InstallCLSID\"=\"{67C6A295-6E94-42B2-97A4-80EAEDACFEEE}\"\n"
         "\"InstallRegPath\"=\"Software\\\\Orvane\\\\Lumora\"\n\n[" +
         drv + "\\Events\\ScanButton]\n@=\"Scan\"\n\"GUID\"=\"" + kScanEventGuid + "\"\n\n");
}

// The generic data source the device names.
inline void PutGenericSource(const std::string& name = "kqtwainsrc") {
  lumora::test::WriteRootFile("drive_c/Windows/twain_32/" + name, "generic data source");
}

inline std::string Unix(std::string text) {
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; ++at) text.erase(at, 1);
  return text;
}

// One device of the Image class as a device information set and element.
class DeviceRef {
 public:
  explicit DeviceRef(const std::string& instanceId) {
    set = SetupDiGetClassDevsA(&GUID_DEVCLASS_IMAGE, nullptr, nullptr, 0);
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
      char id[512] = {};
      SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr);
      if (_stricmp(id, instanceId.c_str()) == 0) {
        found = true;
        return;
      }
    }
  }
  ~DeviceRef() { SetupDiDestroyDeviceInfoList(set); }
  DeviceRef(const DeviceRef&) = delete;
  DeviceRef& operator=(const DeviceRef&) = delete;
  PSP_DEVINFO_DATA Device() { return &data; }

  HDEVINFO set;
  SP_DEVINFO_DATA data{};
  bool found = false;
};

// The co-installer object of one test; its log is read once it is gone.
class Extension : public testing::Test {
 protected:
  void SetUp() override { NewObject(); }
  void NewObject() { ext = std::make_unique<CSetupExtension5130>(); }
  // The object's log, complete once the object is gone (ended here).
  const std::string& Log() {
    if (ext) {
      ext.reset();
      // Matched with plain line ends; the logger's own tests hold its CR LF.
      log_ = Unix(setup_test::TempFile("_coInst.log"));
    }
    return log_;
  }
  bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
  size_t Count(const std::string& text) {
    size_t n = 0;
    for (size_t at = Log().find(text); at != std::string::npos; at = Log().find(text, at + 1)) ++n;
    return n;
  }

  std::unique_ptr<CSetupExtension5130> ext;
  std::string log_;
};

}  // namespace devsetup_test
