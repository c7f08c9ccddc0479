/*
 * Runs the whole program inside the test process and lets tests look at what it leaves behind.
 * SetUp prepares the machine, a test then attaches a device and installs the application, and
 * RunProgram starts the program with callbacks that play the user. Since its dialogs are modal,
 * those callbacks run while InitInstance is still on the stack. Afterwards the map, log and box
 * helpers read the results from the registry, the log file and the recorded message boxes.
 */
#include "btnpanel_fixture.h"

#include <fstream>
#include <sstream>

#include "PagewiseStandIn.h"
#include "PanelConfigStandIn.h"
#include "ScanManagerStandIn.h"
#include "ScannerFake.h"
#include "lumora/dialog_driver.h"
#include "lumora/message_boxes.h"
#include "lumora/sysroot.h"
#include "win/registry.h"

namespace btnpaneltest {

namespace {

LSTATUS OpenOrCreate(HKEY root, const std::string& path, HKEY* key) {
  return RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr);
}

// A failed assertion returns from this helper only, so the calling test goes on with the failure
// recorded. The stored size counts the NUL.
void PutString(HKEY root, const std::string& path, const std::string& value, const std::string& data) {
  HKEY key = nullptr;
  ASSERT_EQ(OpenOrCreate(root, path, &key), ERROR_SUCCESS) << path;
  RegSetValueExA(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                 static_cast<DWORD>(data.size() + 1));
  RegCloseKey(key);
}

}  // namespace

void BtnPanelTest::SetUp() {
  lumora::SetProcessBitness(32);
  ScanManagerTest::SetUp();
  ASSERT_TRUE(kqpanelcfg::Install(KQPANELCFG_PROGRAM));
  // The log on, so the tests can see the program's steps.
  HKEY key = nullptr;
  ASSERT_EQ(OpenOrCreate(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvane\\Lumora\\pvulog", &key), ERROR_SUCCESS);
  const DWORD on = 1;
  RegSetValueExA(key, "PadConf", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
  RegCloseKey(key);
}

void BtnPanelTest::TearDown() {
  // The hook goes first, so no callback of a finished test can run during the base class's
  // clean-up.
  lumora::ui::SetDialogHook(nullptr);
  ScanManagerTest::TearDown();
}

void BtnPanelTest::Attach5130() {
  AttachScanner();
  // What the co-installer adds for the panel programs.
  SetDeviceData("0000", "ModelString", "5130");
  SetDeviceData("0000", "QorDeviceID", "USB\\VID_F3A1&PID_5130\\0001");
}

void BtnPanelTest::AddFakeDevice(const std::string& index, const std::string& name, const std::string& model) {
  AddDevice(index, name, "\\\\.\\usbscan" + index);
  if (!model.empty()) SetDeviceData(index, "ModelString", model);
  SetDeviceData(index, "QorDeviceID", "USB\\VID_F3A1&PID_5630\\" + index);
  ASSERT_TRUE(standin::SetScriptString(scnmgr::kScanManagerScript, "ScannerClass",
                                       "{5C3E1A70-92B4-4F0D-8E61-5130F0000001}"));
  // Neither script setting is given the index, so the class and the model aren't tied to one
  // instance.
  ASSERT_TRUE(standin::SetScriptString(scannerfake::kScannerFakeScript, "Model", model.empty() ? "5630" : model));
}

void BtnPanelTest::InstallPagewise(const std::vector<std::string>& profiles, bool installerRecord) {
  pagewise::Parts parts;
  parts.installerRecord = installerRecord;
  ASSERT_TRUE(pagewise::Install(PAGEWISE_PROGRAM, PAGEWISE_ENUMERATOR, parts));
  ASSERT_TRUE(pagewise::SetProfiles("0000", profiles));
}

// Blocks until the program's start-up is over. Each dialog passed to the hook must be ended by its
// callback or, without one, by the Cancel sent here; otherwise InitInstance would not return.
BOOL BtnPanelTest::RunProgram(const Run& run) {
  CPadConfApp app;
  lumora::ui::SetDialogHook([&](HWND hwnd) {
    auto* sheet = dynamic_cast<CPadConfDlg*>(app.m_pMainWnd);
    // The handle is compared as well as the type, because the main window stays the sheet while
    // another dialog opens above it.
    if (sheet && sheet->m_hWnd == hwnd) {
      if (run.sheet) run.sheet(*sheet, hwnd);
      else SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return;
    }
    if (run.other) run.other(hwnd);
    else SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  const BOOL result = app.InitInstance();
  app.ExitInstance();
  // The hook captures this function's locals by reference, so it must be gone before they are.
  lumora::ui::SetDialogHook(nullptr);
  // A quit message the program posted ends nothing else of the test.
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  return result;
}

// Gives "<no key>" and "<missing>" for the two failures, so a test can tell them from a value
// stored as "".
std::string BtnPanelTest::MapString(const char* key, const std::string& subkey, const std::string& value) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(key) + subkey).c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS)
    return "<no key>";
  char buffer[1024] = {};
  // One byte of the zeroed buffer is held back, so text stored without a NUL still ends. Data
  // longer than 1023 bytes fails the query and reads as "<missing>".
  DWORD type = 0, size = sizeof buffer - 1;
  LSTATUS rc = RegQueryValueExA(h, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS) return "<missing>";
  return buffer;
}

// A missing key, a missing value and a stored 0xFFFFFFFF all look the same to the caller.
DWORD BtnPanelTest::MapDword(const char* key, const char* value) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS) return 0xFFFFFFFF;
  DWORD data = 0xFFFFFFFF, type = 0, size = sizeof data;
  if (RegQueryValueExA(h, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS)
    data = 0xFFFFFFFF;
  RegCloseKey(h);
  return data;
}

void BtnPanelTest::SetMapString(const char* key, const std::string& subkey, const std::string& value,
                                const std::string& data) {
  PutString(HKEY_CURRENT_USER, std::string(key) + subkey, value, data);
}

void BtnPanelTest::SetMapDword(const char* key, const char* value, DWORD data) {
  HKEY h = nullptr;
  ASSERT_EQ(OpenOrCreate(HKEY_CURRENT_USER, key, &h), ERROR_SUCCESS);
  RegSetValueExA(h, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
  RegCloseKey(h);
}

void BtnPanelTest::SetDeviceData(const std::string& index, const char* value, const std::string& data) {
  PutString(HKEY_LOCAL_MACHINE, std::string(kImageClass) + index + "\\DeviceData", value, data);
}

std::vector<std::string> BtnPanelTest::LogLines() {
  // Binary mode keeps each CR, which the check of line ends below depends on. A log that doesn't
  // exist gives no lines.
  std::ifstream in(lumora::SystemRoot() / "drive_c" / "pvu.log", std::ios::binary);
  std::vector<std::string> lines;
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find("\r\n", start);
    if (end == std::string::npos) {
      // An unfinished last line is marked so that it can't equal an expected one: "a\r\nb" gives
      // "a" and "b<no CR LF>".
      lines.push_back(all.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(all.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Compares whole lines and reads the file afresh on each call.
bool BtnPanelTest::HasLogLine(const std::string& line) {
  for (const std::string& l : LogLines())
    if (l == line) return true;
  return false;
}

std::vector<std::string> BtnPanelTest::BoxTexts() {
  std::vector<std::string> texts;
  for (const auto& box : lumora::RecordedMessageBoxes()) texts.push_back(box.caption + ": " + box.text);
  return texts;
}

void BtnPanelTest::Pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
}

}  // namespace btnpaneltest
