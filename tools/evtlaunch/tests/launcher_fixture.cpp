/*
 * Builds the machine each launcher test runs on and reads back what the launcher did there.
 * SetUp() installs the programs and COM servers and writes one scanner instance; the registry
 * helpers then let a test change single values before Run(). Results come by two ways: Started()
 * filters the recorded process starts, counted from the mark ForgetStarts() sets, while
 * PagewiseSwitches() polls the record the started application writes itself. The two are
 * independent, so moving the mark does not clear that record.
 */
#include "launcher_fixture.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "CopyProgramStandIn.h"
#include "PagewiseStandIn.h"
#include "ScanManagerStandIn.h"
#include "ScannerFake.h"
#include "lumora/message_boxes.h"
#include "lumora/process_start.h"
#include "lumora/sysroot.h"
#include "standin/install.h"
#include "standin/script.h"
#include "run_program.h"

namespace {

// Ends in a backslash, so an instance name such as "0000" can be appended directly.
constexpr char kClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\";
constexpr char kLauncher[] = "C:\\Program Files\\Orvane\\Lumora\\evtlaunch.exe";

// Opens the key if it exists and creates it otherwise, so helpers can be called repeatedly. The
// caller closes the handle. A failure is reported without ending the test.
HKEY Create(HKEY root, const std::string& path, REGSAM view = 0) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  return key;
}

void SetText(HKEY key, const char* name, const std::string& value) {
  // The size passed for a REG_SZ value includes the terminating NUL, hence the added one.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
}

}  // namespace

void Launcher::SetUp() {
  // Holds for the whole process, so TearDown() sets 64 again.
  lumora::SetProcessBitness(32);
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  ASSERT_TRUE(lumora::InstallProgram(kLauncher, EVTLAUNCH_BINARY));
  ASSERT_EQ(standin::InstallComServer(scnmgr::kModuleName, KQSCNMGR_MODULE_FILE), S_OK);
  ASSERT_EQ(standin::InstallComServer(scannerfake::kModuleName, SCANNERFAKE_MODULE_FILE), S_OK);
  // A GUID in braces is 38 characters long, and the NUL makes 39.
  OLECHAR fake[39] = {};
  StringFromGUID2(CLSID_ScannerFake, fake, 39);
  ASSERT_TRUE(standin::SetScriptString(scnmgr::kScanManagerScript, "ScannerClass", standin::Narrow(fake)));
  ASSERT_TRUE(standin::SetScriptDword(scannerfake::kScannerFakeScript, "PanelValue", 3));

  pagewise::Parts parts;
  parts.enumerator = parts.installerRecord = false;
  ASSERT_TRUE(pagewise::Install(PAGEWISE_BINARY, "", parts));
  ASSERT_TRUE(copyprog::Install(KQCOPY_BINARY));
  ASSERT_TRUE(lumora::InstallProgram(kButtonPanel, KQCOPY_BINARY));
  SetSoftwareValue("DocCopy", copyprog::kProgramPath);
  SetSoftwareValue("PadConf", kButtonPanel);
  AddInstance("0000", "0000", "12-1-2026");
}

void Launcher::TearDown() {
  CoUninitialize();
  lumora::SetProcessBitness(64);
}

// Calling it again for the same instance overwrites the values. A null driverDate writes none, so
// a date from an earlier call stays.
void Launcher::AddInstance(const std::string& instance, const std::string& deviceIdIndex, const char* driverDate) {
  const std::string path = kClassKey + instance;
  HKEY key = Create(HKEY_LOCAL_MACHINE, path);
  SetText(key, "DeviceID", "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + deviceIdIndex);
  SetText(key, "FriendlyName", "Orvane Lumora 5130");
  SetText(key, "CreateFileName", "\\\\.\\usbscan0");
  if (driverDate) SetText(key, "DriverDate", driverDate);
  RegCloseKey(key);
  key = Create(HKEY_LOCAL_MACHINE, path + "\\DeviceData");
  SetText(key, "InstallRegPath", "Software\\Orvane\\Lumora");
  SetText(key, "InstallCLSID", "{67C6A295-6E94-42B2-97A4-80EAEDACFEEE}");
  RegCloseKey(key);
  const std::pair<const char*, const char*> events[] = {
      {"ScanButton", kScanEvent}, {"CopyButton", kCopyEvent}, {"PanelButton", kPanelEvent}, {"OtherButton", kOtherEvent}};
  const DWORD indexes[] = {0, 1, 2, 7};
  // Both arrays are read by the same position, so they and the bound of 4 must change together: i
  // = 3 gives OtherButton the Index 7.
  for (int i = 0; i < 4; ++i) {
    key = Create(HKEY_LOCAL_MACHINE, path + "\\Events\\" + events[i].first);
    SetText(key, "GUID", events[i].second);
    RegSetValueExA(key, "Index", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&indexes[i]), sizeof(DWORD));
    RegCloseKey(key);
  }
}

void Launcher::MapValue(HKEY root, const char* name, const std::string& profile) {
  HKEY key = Create(root, kMapKey);
  SetText(key, name, profile);
  RegCloseKey(key);
}

void Launcher::SetSoftwareValue(const char* name, const std::string& value) {
  // Asks for the 32-bit registry view explicitly, whereas MapValue() takes the default one.
  HKEY key = Create(HKEY_LOCAL_MACHINE, kSoftwareKey, KEY_WOW64_32KEY);
  SetText(key, name, value);
  RegCloseKey(key);
}

DWORD Launcher::Run(const std::string& cmdLine) { return lumora::test::RunToExit(cmdLine, 0x12345678, 60000); }

std::string Launcher::EventLine(const char* event, const std::string& instance) {
  // Gives the quoted launcher path, a lone #, then the device with its instance and the event. The
  // malformed lines in the launch tests are variations of this form.
  return std::string("\"") + kLauncher + "\" # /StiDevice:{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + instance +
         " /StiEvent:" + event;
}

std::vector<std::string> Launcher::Started() const {
  std::vector<std::string> lines;
  // Run() starts the launcher itself through the same record, so its own command line is filtered
  // out below.
  const auto starts = lumora::RecordedProcessStarts();
  for (std::size_t i = m_startsForgotten; i < starts.size(); ++i)
    if (starts[i].commandLine.find("evtlaunch.exe") == std::string::npos) lines.push_back(starts[i].commandLine);
  return lines;
}

// Only moves the mark; the recorded starts themselves remain.
void Launcher::ForgetStarts() { m_startsForgotten = lumora::RecordedProcessStarts().size(); }

std::vector<std::vector<std::string>> Launcher::PagewiseSwitches(std::size_t starts) {
  // The launcher ends once the application runs, before it has written its record.
  std::vector<std::vector<std::string>> out;
  // Sleeps at most 1000 times 10 ms, about ten seconds, then returns whatever is there, so a
  // missing entry shows up in the caller's comparison.
  for (int i = 0; i < 1000; ++i) {
    // Each poll reads the whole record again; without clearing, earlier entries would be counted
    // twice.
    out.clear();
    for (const auto& fields : standin::Records(pagewise::kAppRecord))
      if (!fields.empty() && fields[0] == "switches") out.emplace_back(fields.begin() + 1, fields.end());
    if (out.size() >= starts) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return out;
}

std::string Launcher::PagewiseProgram() { return pagewise::kProgramPath; }
