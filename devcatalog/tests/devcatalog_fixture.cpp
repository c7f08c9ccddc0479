#include "devcatalog_fixture.h"

#include <cstring>

#include "lumora/sysroot.h"
#include "sysroot_fixture.h"
#include "windows.h"

namespace {

constexpr const char* kClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

void SetText(HKEY root, const std::string& path, const char* name, const char* value, REGSAM view = 0) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           static_cast<DWORD>(std::strlen(value) + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

HRESULT RegisterModule(const char* windowsPath, const char* hostFile) {
  if (!lumora::InstallModule(windowsPath, hostFile)) return E_FAIL;
  HMODULE module = LoadLibraryA(windowsPath);
  if (!module) return E_FAIL;
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
  return reg ? reg() : E_FAIL;
}

std::string Take(BSTR b) {
  std::string s = Narrow(b);
  SysFreeString(b);
  return s;
}

}  // namespace

std::string Narrow(const WCHAR* text) {
  char buf[1024] = {};
  if (text) WideCharToMultiByte(CP_ACP, 0, text, -1, buf, sizeof(buf), nullptr, nullptr);
  return buf;
}

void DevCatalog::SetUp() {
  lumora::SetProcessBitness(32);
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  m_scanMgr = lumora::test::InstallScanMgrFake();
  ASSERT_NE(m_scanMgr, nullptr);
  ASSERT_EQ(RegisterModule("C:\\Program Files\\Lumora\\devcatalog.dll", DEVCATALOG_FILE), S_OK);
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\Windows\\Temp"));
}

void DevCatalog::TearDown() {
  if (m_info) m_info->Release();
  CoUninitialize();
  lumora::SetProcessBitness(64);
}

void DevCatalog::AddInstance(const std::string& index, const char* friendlyName, const char* modelString) {
  std::string key = std::string(kClassKey) + "\\" + index;
  SetText(HKEY_LOCAL_MACHINE, key, "DriverDesc", "Scanner");
  if (friendlyName) SetText(HKEY_LOCAL_MACHINE, key, "FriendlyName", friendlyName);
  if (modelString) SetText(HKEY_LOCAL_MACHINE, key + "\\DeviceData", "ModelString", modelString);
  else SetText(HKEY_LOCAL_MACHINE, key + "\\DeviceData", "PortID", "1");
}

void DevCatalog::AddIsisFile(const std::string& fileName) {
  lumora::test::WriteRootFile("drive_c/Windows/PIXTRAN/" + fileName, "ISIS");
}

void DevCatalog::InstallVrs(const char* model, const char* driverName, const char* description) {
  ASSERT_EQ(RegisterModule("C:\\Program Files\\Kofax\\vrsinfo.dll", VRSINFO_FILE), S_OK);
  const char* names[] = {"Model", "Driver Name", "Description", "Location", "Version"};
  const char* values[] = {model, driverName, description, "C:\\Kofax\\VRS", "4.5"};
  for (int i = 0; i < 5; ++i) {
    if (values[i]) SetText(HKEY_LOCAL_MACHINE, "Software\\Kofax\\VRS Info", names[i], values[i], KEY_WOW64_32KEY);
  }
}

void DevCatalog::SetSourceName(const char* text) {
  SetText(HKEY_LOCAL_MACHINE, "Software\\Kofax\\Kofax ISIS Scanner Source", "Source Name", text, KEY_WOW64_32KEY);
}

void DevCatalog::SwitchLogOn() {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Orvane\\KQScanDriverInfoFlags", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD one = 1;
  RegSetValueExA(key, "GenerateLogFile", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
  RegCloseKey(key);
}

DevCatalog::DriverInfo DevCatalog::GetDriverInfo(const char16_t* index) {
  DriverInfo out;
  if (!m_info) {
    out.hr = CoCreateInstance(CLSID_KQScanDriverInfo, nullptr, CLSCTX_ALL, IID_IKQScanDriverInfo,
                              reinterpret_cast<void**>(&m_info));
    if (FAILED(out.hr)) return out;
  }
  BSTR bIndex = index ? SysAllocString(index) : nullptr;
  BSTR name = nullptr, description = nullptr, vrsName = nullptr, vrsDescription = nullptr, model = nullptr;
  out.hr = m_info->GetDriverInfo(bIndex, &name, &description, &out.vrsInstalled, &vrsName, &vrsDescription, &model);
  SysFreeString(bIndex);
  out.written = name || description || vrsName || vrsDescription || model || out.vrsInstalled != -1;
  out.isisName = Take(name);
  out.isisDescription = Take(description);
  out.vrsName = Take(vrsName);
  out.vrsDescription = Take(vrsDescription);
  out.model = Take(model);
  return out;
}
