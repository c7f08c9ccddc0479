/*
 * Sets the scene for driver tests: an emulated scanner behind its server, two modules installed
 * and registered, and a device installed from an INF file. SetUp leaves the device's registry key
 * path in m_driverKey, which Initialize, Start and the registry helpers rely on. Modules loaded by
 * CallExport stay in m_modules until TearDown frees them.
 */
#include "driver_fixture.h"

#include <fstream>
#include <sstream>

#include "device_install.h"
#include "imgdrv_clsid.h"
#include "lumora/clock.h"
#include "lumora/sti_service.h"
#include "lumora/sysroot.h"
#include "win/com.h"
#include "win/modules.h"
#include "win/registry.h"

namespace imgdrvtest {

void DriverTest::SetUp() {
  lumora::clock::UseTestClock();
  lumora::emu::Settings settings;
  settings.speed = 0;
  m_pDevice = std::make_shared<lumora::emu::Device>(settings);
  m_pServer = std::make_unique<lumora::emu::DeviceServer>(m_pDevice, 0);
  std::string error;
  ASSERT_TRUE(m_pServer->Start(&error)) << error;

  ASSERT_TRUE(lumora::InstallModule("C:\\Windows\\system32\\scanlib.dll", SCANLIB_MODULE_FILE));
  ASSERT_TRUE(lumora::InstallModule("C:\\Windows\\system32\\imgdrv.dll", IMGDRV_MODULE_FILE));
  // Anything but S_OK fails, including the S_FALSE given when COM is already initialised on this
  // thread.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  ASSERT_EQ(CallExport("scanlib", "DllRegisterServer"), S_OK);
  ASSERT_EQ(CallExport("imgdrv", "DllRegisterServer"), S_OK);

  lumora::devinstall::InfFile inf;
  ASSERT_TRUE(inf.Load(IMGDRV_INF_FILE, &error)) << error;
  lumora::devinstall::InstalledDevice dev;
  ASSERT_TRUE(lumora::devinstall::InstallDevice(inf, "imgdrv.inf", "USB\\VID_F3A1&PID_5130", kPort, &dev, &error))
      << error;
  m_driverKey = dev.driverKey;
}

// COM shuts down while the modules are still loaded, since letting go of in-process servers may
// run their code. CallExport adds an entry per load, so a module loaded twice is freed twice.
void DriverTest::TearDown() {
  CoUninitialize();
  for (HMODULE h : m_modules) FreeLibrary(h);
  m_pServer.reset();
}

void DriverTest::EnableTrace(const char* pszOwner, const char* pszFile) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string("Software\\Orvane\\Lumora\\Nuvaro\\") + pszOwner).c_str(),
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD one = 1, all = 0xFFFFFFFF;
  const std::string file = std::string("C:\\Windows\\Temp\\") + pszFile;
  RegSetValueExA(key, "LogEnabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  RegSetValueExA(key, "LogLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&all), 4);
  RegSetValueExA(key, "LogDestination", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  RegSetValueExA(key, "LogFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                 static_cast<DWORD>(file.size() + 1));
  RegCloseKey(key);
}

// Reads through the host path the file that EnableTrace names by its Windows path. A missing file
// gives an empty string, not a failure.
std::string DriverTest::TraceText(const char* pszFile) {
  std::ifstream in(lumora::SystemRoot() / "drive_c/Windows/Temp" / pszFile, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// E_FAIL means the module did not load, E_NOTIMPL that it has no such export; otherwise the
// export's own result comes back.
HRESULT DriverTest::CallExport(const char* pszModule, const char* pszName) {
  HMODULE h = LoadLibraryA((std::string("C:\\Windows\\system32\\") + pszModule + ".dll").c_str());
  if (!h) return E_FAIL;
  m_modules.push_back(h);
  auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddress(h, pszName));
  return fn ? fn() : E_NOTIMPL;
}

// The caller owns the returned reference. A failure is recorded but does not stop the test, and
// the result is then null.
IUnknown* DriverTest::NewDriver() {
  IUnknown* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_MiniDrv, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&p)),
            S_OK);
  return p;
}

HRESULT DriverTest::Initialize(IUnknown* pDriver, const std::u16string& port) {
  IStiUSD* pUsd = nullptr;
  HRESULT hr = pDriver->QueryInterface(IID_IStiUSD, reinterpret_cast<void**>(&pUsd));
  if (FAILED(hr)) return hr;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_driverKey.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    pUsd->Release();
    return E_FAIL;
  }
  IStiDeviceControl* pControl = lumora::CreateStiDeviceControl(port);
  hr = pUsd->Initialize(pControl, STI_VERSION_REAL, key);
  // Control and key are given up right after the call, so a driver that uses them later must hold
  // its own reference or duplicate.
  pControl->Release();
  RegCloseKey(key);
  pUsd->Release();
  return hr;
}

// Passes the key's path, not an open handle. Settings the driver should find at its start must be
// in the registry before this, as with MarkSettingsDone.
HRESULT DriverTest::Start(IUnknown* pDriver, std::unique_ptr<lumora::WiaDevice>* pDevice, LONG* plDevErr) {
  lumora::WiaDeviceConfig config;
  config.deviceId = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";
  config.portName = u"\\\\.\\usbscan0";
  config.driverKeyPath = m_driverKey;
  config.vendor = u"Orvane";
  config.description = u"Orvane Lumora 5130";
  return lumora::WiaDevice::Start(pDriver, config, pDevice, plDevErr);
}

void DriverTest::MarkSettingsDone() {
  SetDword("DeviceData", "LoadSettingsOnce", 2);
  SetDword("DeviceData", "InstantLampWarmUp", 0);
  SetString("DeviceData", "ModelString", "5130");
}

namespace {

// An empty sub means the driver key itself. The result is null on failure; otherwise the caller
// closes the key.
HKEY OpenSub(const std::string& driverKey, const char* sub, bool create) {
  std::string path = driverKey + (*sub ? std::string("\\") + sub : "");
  HKEY key = nullptr;
  LSTATUS rc =
      create ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
             : RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key);
  return rc == ERROR_SUCCESS ? key : nullptr;
}

}  // namespace

void DriverTest::SetDword(const char* sub, const char* name, DWORD value) {
  HKEY key = OpenSub(m_driverKey, sub, true);
  ASSERT_NE(key, nullptr);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(key);
}

void DriverTest::SetString(const char* sub, const char* name, const std::string& value) {
  HKEY key = OpenSub(m_driverKey, sub, true);
  ASSERT_NE(key, nullptr);
  // The size counts the terminating null: "5130" is stored as 5 bytes, and Value drops the last
  // one again.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

void DriverTest::DeleteValue(const char* sub, const char* name) {
  // Opened without creating, so a missing key stays missing and counts as nothing to delete.
  if (HKEY key = OpenSub(m_driverKey, sub, false)) {
    RegDeleteValueA(key, name);
    RegCloseKey(key);
  }
}

// Gives text to compare with: a DWORD of 2 reads "dword:2", a key that cannot be opened "(no
// key)", and a failed query "(none)", which includes data longer than the 600-byte buffer.
std::string DriverTest::Value(const char* sub, const char* name) {
  HKEY key = OpenSub(m_driverKey, sub, false);
  if (!key) return "(no key)";
  BYTE buf[600];
  DWORD type = 0, size = sizeof buf;
  LSTATUS rc = RegQueryValueExA(key, name, nullptr, &type, buf, &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return "(none)";
  if (type == REG_DWORD) return "dword:" + std::to_string(*reinterpret_cast<DWORD*>(buf));
  // The size test keeps an empty value from wrapping size - 1 round to a huge length.
  return std::string(reinterpret_cast<char*>(buf), size ? size - 1 : 0);
}

}  // namespace imgdrvtest
