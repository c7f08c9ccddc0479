/*
 * Gives each test the three COM servers, installed and ready in a single-threaded apartment, and
 * devices under the Image class key. AttachScanner runs the INF install with an emulated scanner
 * behind it, while AddDevice writes the registry values alone, enough for listing and for the
 * scanner fake. Tests then ask NewManager for the object that looks the devices up.
 */
#include "standin_fixture.h"

#include "device_install.h"
#include "inf_file.h"
#include "standin/install.h"
#include "win/registry.h"

namespace scnmgrtest {

void ScanManagerTest::SetUp() {
  ASSERT_EQ(standin::InstallComServer("C:\\Windows\\system32\\scanlib.dll", SCANLIB_MODULE_FILE), S_OK);
  ASSERT_EQ(standin::InstallComServer(scnmgr::kModuleName, KQSCNMGR_MODULE_FILE), S_OK);
  ASSERT_EQ(standin::InstallComServer(scannerfake::kModuleName, SCANNERFAKE_MODULE_FILE), S_OK);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
}

void ScanManagerTest::TearDown() {
  CoUninitialize();
  m_server.reset();
}

void ScanManagerTest::AttachScanner() {
  lumora::clock::UseTestClock();
  lumora::emu::Settings settings;
  settings.speed = 0;
  // The server shares this device, so a panel value set through m_device is what the scanner
  // object reads.
  m_device = std::make_shared<lumora::emu::Device>(settings);
  m_server = std::make_unique<lumora::emu::DeviceServer>(m_device, 0);
  std::string error;
  ASSERT_TRUE(m_server->Start(&error)) << error;
  lumora::devinstall::InfFile inf;
  ASSERT_TRUE(inf.Load(LUMORA_IMGDRV_INF, &error)) << error;
  lumora::devinstall::InstalledDevice dev;
  ASSERT_TRUE(lumora::devinstall::InstallDevice(inf, "imgdrv.inf", "USB\\VID_F3A1&PID_5130", "\\\\.\\usbscan0", &dev,
                                                &error))
      << error;
}

void ScanManagerTest::AddDevice(const std::string& index, const std::string& description, const std::string& port) {
  const std::string key =
      "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + index;
  HKEY h = nullptr;
  // RegCreateKeyA opens a key that already exists, so reusing an index overwrites that device's
  // values. After AttachScanner the index 0000 is taken.
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, key.c_str(), &h), ERROR_SUCCESS);
  RegSetValueExA(h, "DriverDesc", 0, REG_SZ, reinterpret_cast<const BYTE*>(description.c_str()),
                 static_cast<DWORD>(description.size() + 1));
  RegSetValueExA(h, "CreateFileName", 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                 static_cast<DWORD>(port.size() + 1));
  RegCloseKey(h);
}

Ref<IKQScnMgr> ScanManagerTest::NewManager() {
  Ref<IKQScnMgr> manager;
  EXPECT_EQ(CoCreateInstance(CLSID_KQScnMgr, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                             IID_IKQScnMgr, manager.out()),
            S_OK);
  return manager;
}

}  // namespace scnmgrtest
