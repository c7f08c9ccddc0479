/*
 * Builds the registry, files and COM servers that a test of the driver information server needs,
 * and calls that server as a client would. SetUp installs the scan manager, the scanner object and
 * the server under test; a test then adds instances, driver files or VRS answers before it calls
 * GetDriverInfo. The fixture keeps one server object in m_info for all calls of a test. Recorded
 * calls come back as plain strings, so a test can compare a whole sequence at once.
 */
#include "devcatalog_fixture.h"

#include <cstring>

#include "lumora/sysroot.h"
#include "standin/install.h"
#include "sysroot_fixture.h"
#include "vrs/VRSInfoStandIn.h"
#include "windows.h"

namespace {

// The GUID names the Image device class; the instance subkeys such as "0000" lie directly below
// it.
constexpr const char* kClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

// Creates the key when it is missing and replaces an existing value. The stored length includes
// the terminator, as REG_SZ expects. A failed ASSERT leaves only this helper; the calling code
// goes on.
void SetText(HKEY root, const std::string& path, const char* name, const char* value, REGSAM view = 0) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           static_cast<DWORD>(std::strlen(value) + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Takes over the string: it is freed here, so the caller must not use it again.
std::string Take(BSTR b) {
  std::string s = Narrow(b);
  SysFreeString(b);
  return s;
}

}  // namespace

std::string Narrow(const WCHAR* text) { return lumora::WideToAnsi(text); }

void DevCatalog::SetUp() {
  // The bitness is set before anything is installed or registered and put back to 64 in TearDown,
  // so the change does not reach later tests.
  lumora::SetProcessBitness(32);
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  ASSERT_EQ(standin::InstallComServer(scnmgr::kModuleName, KQSCNMGR_MODULE_FILE), S_OK);
  ASSERT_EQ(standin::InstallComServer(scannerfake::kModuleName, SCANNERFAKE_MODULE_FILE), S_OK);
  // A GUID in text form has 38 characters with its braces, plus the terminator.
  OLECHAR fake[39] = {};
  StringFromGUID2(CLSID_ScannerFake, fake, 39);
  // The scan manager is told by script which class to create as its scanner, so the recorded
  // scanner calls come from the fake.
  ASSERT_TRUE(standin::SetScriptString(scnmgr::kScanManagerScript, "ScannerClass", standin::Narrow(fake)));
  ASSERT_EQ(standin::InstallComServer("C:\\Program Files\\Lumora\\devcatalog.dll", DEVCATALOG_FILE), S_OK);
  // The server creates its log in the current folder, which this line fixes.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\Windows\\Temp"));
}

void DevCatalog::TearDown() {
  // The object must be released while COM is still initialized on this thread.
  if (m_info) m_info->Release();
  CoUninitialize();
  lumora::SetProcessBitness(64);
}

void DevCatalog::AddInstance(const std::string& index, const Instance& instance) {
  std::string key = std::string(kClassKey) + "\\" + index;
  SetText(HKEY_LOCAL_MACHINE, key, "DriverDesc", "Scanner");
  if (instance.friendlyName) SetText(HKEY_LOCAL_MACHINE, key, "FriendlyName", instance.friendlyName);
  if (instance.port) SetText(HKEY_LOCAL_MACHINE, key, "CreateFileName", instance.port);
  HKEY data = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, (key + "\\DeviceData").c_str(), &data), ERROR_SUCCESS);
  // Tests add the same index several times. Without this deletion, a case with no ModelString
  // would still find the text of the case before it.
  RegDeleteValueA(data, "ModelString");
  RegSetValueExA(data, "NuvaroIOType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&instance.ioType), sizeof(DWORD));
  RegCloseKey(data);
  if (instance.modelString) SetText(HKEY_LOCAL_MACHINE, key + "\\DeviceData", "ModelString", instance.modelString);
}

void DevCatalog::AddIsisFile(const std::string& fileName) {
  lumora::test::WriteRootFile("drive_c/Windows/PIXTRAN/" + fileName, "ISIS");
}

void DevCatalog::InstallVrs(const char* model, const char* driverName, const char* description) {
  ASSERT_EQ(standin::InstallComServer(kVRSInfoModule, VRSINFO_FILE), S_OK);
  const char* names[] = {"Model", "Driver Name", "Description", "Location", "Version"};
  const char* values[] = {model, driverName, description, "C:\\Kofax\\VRS", "4.5"};
  // A null value removes the scripted answer, so one left from an earlier call cannot stand in for
  // a method that is meant to fail.
  for (int i = 0; i < 5; ++i) {
    if (values[i]) ASSERT_TRUE(standin::SetScriptString(kVRSInfoScript, names[i], values[i]));
    else standin::ClearScriptValue(kVRSInfoScript, names[i]);
  }
}

void DevCatalog::SetSourceName(const char* text) {
  // The 32-bit view is named explicitly, because that is where a 32-bit process reads
  // HKLM\Software.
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
  // The object is created at the first call only; later calls in the same test see registry
  // changes because each lookup starts anew.
  if (!m_info) {
    out.hr = CoCreateInstance(CLSID_KQScanDriverInfo, nullptr, CLSCTX_ALL, IID_IKQScanDriverInfo,
                              reinterpret_cast<void**>(&m_info));
    if (FAILED(out.hr)) return out;
  }
  BSTR bIndex = index ? SysAllocString(index) : nullptr;
  BSTR name = nullptr, description = nullptr, vrsName = nullptr, vrsDescription = nullptr, model = nullptr;
  // The flag goes in as -1 and the texts as null, so an untouched output can be told from one set
  // to 0 or to an empty string.
  out.hr = m_info->GetDriverInfo(bIndex, &name, &description, &out.vrsInstalled, &vrsName, &vrsDescription, &model);
  SysFreeString(bIndex);
  // Decided on the raw pointers before Take turns them into strings, since an empty text that was
  // written would otherwise look like no text.
  out.written = name || description || vrsName || vrsDescription || model || out.vrsInstalled != -1;
  out.isisName = Take(name);
  out.isisDescription = Take(description);
  out.vrsName = Take(vrsName);
  out.vrsDescription = Take(vrsDescription);
  out.model = Take(model);
  return out;
}

std::vector<std::string> DevCatalog::ScannerCalls() {
  std::vector<std::string> out;
  for (const auto& c : scannerfake::RecordedCalls()) {
    // A call without arguments gets no extra space, as in "UnlockScanner locked". The last word is
    // the lock state recorded with the call.
    out.push_back(c.operation + (c.arguments.empty() ? "" : " " + c.arguments) + (c.locked ? " locked" : " unlocked"));
  }
  return out;
}

std::vector<std::string> DevCatalog::ScanManagerCalls() {
  std::vector<std::string> out;
  for (const auto& fields : standin::Records(scnmgr::kScanManagerScript)) {
    // The first field of a record is the operation; its arguments are dropped.
    out.push_back(fields.empty() ? "" : fields[0]);
  }
  return out;
}
