#include "scripted_machine.h"

#include "PagewiseStandIn.h"
#include "ScanManagerStandIn.h"
#include "ScannerFake.h"
#include "standin/install.h"
#include "standin/script.h"
#include <string>

#include "win/registry.h"

namespace btnpaneltest {
namespace {

constexpr char kClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";

// Writes one text value under HKEY_LOCAL_MACHINE, creating the key if needed. The length passed on
// is size() + 1 because REG_SZ data includes its terminating null.
void Put(const std::string& path, const char* value, const std::string& data) {
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS) return;
  RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>(data.size() + 1));
  RegCloseKey(key);
}

}  // namespace

bool SetUpScriptedMachine() {
  if (standin::InstallComServer(scnmgr::kModuleName, KQSCNMGR_MODULE_FILE) != S_OK ||
      standin::InstallComServer(scannerfake::kModuleName, SCANNERFAKE_MODULE_FILE) != S_OK ||
      !pagewise::Install(PAGEWISE_PROGRAM, PAGEWISE_ENUMERATOR) ||
      !pagewise::SetProfiles("0000", {"Color document", "Grey receipts", "Black and white"}))
    return false;
  Put(kClassKey, "DriverDesc", "Orvane Lumora 5630");
  Put(kClassKey, "CreateFileName", "\\\\.\\usbscan0");
  Put(std::string(kClassKey) + "\\DeviceData", "ModelString", "5630");
  standin::SetScriptString(scnmgr::kScanManagerScript, "ScannerClass", "{5C3E1A70-92B4-4F0D-8E61-5130F0000001}");
  standin::SetScriptString(scannerfake::kScannerFakeScript, "Model", "5630");
  standin::SetScriptDword(scannerfake::kScannerFakeScript, "NVRAMMask", 0x1 | 0x1000000 | 0x2000000 | 0x4000000 |
                                                                             0x8000 | 0x10000 | 0x2000 | 0x400 | 0x800);
  // Each id here also has its bit in the mask above. The numbers give the page 31377 - 20500 =
  // 10877 pages since cleaning and 31377 since the roller change.
  for (auto [id, value] : {std::pair<DWORD, DWORD>{0x1, 48210}, {0x1000000, 31377}, {0x2000000, 20500},
                           {0x4000000, 0}, {0x8000, 2}, {0x10000, 0}, {0x2000, 3}, {0x400, 4}, {0x800, 4}})
    standin::SetScriptDword(scannerfake::kNVRAMValues, scannerfake::NVRAMId(id).c_str(), value);
  standin::SetScriptString(scannerfake::kHWStrings, "Firmware Version", "2.1.0.7");
  standin::SetScriptString(scannerfake::kHWStrings, "ADF Firmware Version", "1.0.3");
  standin::SetScriptDword(scannerfake::kScannerFakeScript, "LampWarmup", 1);
  return true;
}

}  // namespace btnpaneltest
