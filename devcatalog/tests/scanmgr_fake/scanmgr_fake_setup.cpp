/*
 * Sets up the scripted scan manager for a test. The module is installed, registered as the
 * in-process server of CLSID_KQScnMgr and loaded, so that creating that class reaches the fake and
 * the test holds the same script. The script is reset before it is returned, so answers, and
 * devices built with FakeDevice, are put in after InstallScanMgrFake.
 */
#include "scanmgr_fake_setup.h"

#include <cstring>

#include "win/com.h"
#include "win/modules.h"
#include "win/registry.h"

namespace lumora::test {

ScanMgrFakeScript* InstallScanMgrFake() {
  constexpr const char* kPath = "C:\\Windows\\system32\\scanmgr_fake.dll";
  if (!lumora::InstallModule(kPath, SCANMGR_FAKE_FILE)) return nullptr;
  OLECHAR clsid[39] = {};
  StringFromGUID2(CLSID_KQScnMgr, clsid, 39);
  char narrow[39] = {};
  // The text form of a GUID has 38 plain ASCII characters with its braces; the 39th place stays
  // zero as the terminator.
  for (int i = 0; i < 38; ++i) narrow[i] = static_cast<char>(clsid[i]);
  std::string key = std::string("CLSID\\") + narrow + "\\InprocServer32";
  HKEY h = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
      ERROR_SUCCESS) {
    return nullptr;
  }
  RegSetValueExA(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kPath), static_cast<DWORD>(strlen(kPath) + 1));
  RegSetValueExA(h, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>("Both"), 5);
  RegCloseKey(h);
  HMODULE module = LoadLibraryA(kPath);
  if (!module) return nullptr;
  auto get = reinterpret_cast<ScanMgrFakeScript* (*)()>(GetProcAddress(module, "ScanMgrFakeScript_Get"));
  if (!get) return nullptr;
  ScanMgrFakeScript* script = get();
  *script = ScanMgrFakeScript{};
  return script;
}

SCNMGR_DEVICE_INFO FakeDevice(const std::u16string& name, const std::u16string& devName, USHORT ioType,
                              const std::u16string& model, const std::u16string& index) {
  SCNMGR_DEVICE_INFO d{};
  auto put = [](WCHAR* to, size_t room, const std::u16string& s) {
    // One place is left for the zero already in the record, so with a room of 6 the index
    // "12345678" becomes "12345".
    std::memcpy(to, s.c_str(), std::min(s.size(), room - 1) * sizeof(WCHAR));
  };
  put(d.wszName, 256, name);
  put(d.wszDevName, 256, devName);
  d.wDevIOType = ioType;
  d.clsidScanner = CLSID_NULL;
  put(d.wszModel, 16, model);
  put(d.wszImageClassIndex, 6, index);
  return d;
}

}  // namespace lumora::test
