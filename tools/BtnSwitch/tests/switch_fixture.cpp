/*
 * Runs the switch's dialog inside the test process and reads back what it left in the registry.
 * RunDialog installs a hook that records the main dialog's state before the caller's driver
 * touches it, then calls InitInstance, so the result describes the dialog at opening; ChooseAndOk
 * builds on it. Value, SetValue and Backup reach HKEY_LOCAL_MACHINE without going through the
 * program. TearDown clears the hook and returns the process to 64 bits after SetUp made it 32.
 */
#include "switch_fixture.h"

#include "CBtnSwitchApp.h"
#include "ScanManagerStandIn.h"
#include "lumora/dialog_driver.h"
#include "lumora/sysroot.h"
#include "resource.h"
#include "standin/install.h"

namespace ui = lumora::ui;

void Switch::SetUp() {
  // Comes first, so COM and the server's installation below already run as a 32-bit process.
  lumora::SetProcessBitness(32);
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  ASSERT_EQ(standin::InstallComServer(scnmgr::kModuleName, KQSCNMGR_MODULE_FILE), S_OK);
}

void Switch::TearDown() {
  ui::SetDialogHook(nullptr);
  CoUninitialize();
  lumora::SetProcessBitness(64);
}

std::string Switch::DeviceId(const std::string& instance) {
  return "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + instance;
}

void Switch::SetValue(const std::string& key, const char* name, const std::string& value, REGSAM view) {
  ASSERT_TRUE(SetMachineText(key, name, value, view));
}

std::string Switch::Value(const std::string& key, const char* name, REGSAM view) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | view, &h) != ERROR_SUCCESS) return "<none>";
  char buf[600] = {};
  DWORD size = sizeof buf - 1;
  const bool read = RegQueryValueExA(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS;
  RegCloseKey(h);
  return read ? std::string(buf) : "<none>";
}

DialogState Switch::RunDialog(const std::function<void(HWND)>& drive, const std::function<void(HWND)>& nested) {
  DialogState state;
  // The hook holds references to the local state and to both callbacks, so it must be cleared
  // before this function returns.
  ui::SetDialogHook([&](HWND dlg) {
    char caption[128] = {};
    GetWindowTextA(dlg, caption, sizeof caption);
    if (std::string(caption) != "KQ Button Disable Utility") {
      if (nested) nested(dlg);
      return;
    }
    HWND list = ui::Control(dlg, IDC_DEVICE_LIST);
    const int count = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[300] = {};
      SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      state.devices.emplace_back(text);
    }
    state.selected = static_cast<int>(SendMessageA(list, CB_GETCURSEL, 0, 0));
    state.checked = ui::CheckState(dlg, IDC_ENABLE_BUTTONS) == BST_CHECKED    ? IDC_ENABLE_BUTTONS
                    : ui::CheckState(dlg, IDC_DISABLE_BUTTONS) == BST_CHECKED ? IDC_DISABLE_BUTTONS
                                                                              : 0;
    drive(dlg);
  });
  CBtnSwitchApp app;
  EXPECT_FALSE(app.InitInstance());
  ui::SetDialogHook(nullptr);
  return state;
}

DialogState Switch::ChooseAndOk(int radio) {
  return RunDialog([radio](HWND dlg) {
    if (radio) {
      EXPECT_TRUE(ui::Click(dlg, radio));
    }
    EXPECT_TRUE(ui::Click(dlg, IDOK));
  });
}

std::map<std::string, std::string> Switch::Backup() {
  std::map<std::string, std::string> out;
  HKEY backup = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBackupKey, 0, KEY_READ | KEY_WOW64_32KEY, &backup) != ERROR_SUCCESS) return out;
  char event[260];
  for (DWORD i = 0; RegEnumKeyA(backup, i, event, sizeof event) == ERROR_SUCCESS; ++i) {
    HKEY saved = nullptr;
    if (RegOpenKeyExA(backup, event, 0, KEY_READ, &saved) != ERROR_SUCCESS) continue;
    char name[260];
    BYTE data[600];
    for (DWORD j = 0;; ++j) {
      // RegEnumValueA overwrites both sizes with the lengths it found, so they are set anew for
      // each value.
      DWORD nameChars = sizeof name, size = sizeof data - 1, type = 0;
      if (RegEnumValueA(saved, j, name, &nameChars, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
      // At most 599 bytes were read into the 600, so the terminator fits.
      data[size] = 0;
      out[std::string(event) + "\\" + name] = reinterpret_cast<char*>(data);
    }
    RegCloseKey(saved);
  }
  RegCloseKey(backup);
  return out;
}
