// The screenshot script's helper: "root" prepares the system root of
// LUMORA_SYSROOT with the scan manager and two scanners, one of them with
// its buttons switched off; "about" runs the switch with its About box
// opened from the system menu.
#include <cstdio>
#include <cstring>
#include <utility>

#include "CBtnSwitchApp.h"
#include "CBtnSwitchDlg.h"
#include "ScanManagerStandIn.h"
#include "lumora/dialog_driver.h"
#include "lumora/sysroot.h"
#include "resource.h"
#include "standin/install.h"
#include "test_scanners.h"
#include "win/com.h"

namespace {
CBtnSwitchApp theApp;
}  // namespace

int main(int argc, char** argv) {
  lumora::SetProcessBitness(32);
  if (argc == 2 && !std::strcmp(argv[1], "about")) {
    // The switch's dialog, with its About box opened from the system menu as
    // the front end chooses a menu entry: a command the dialog's loop runs.
    bool opened = false;
    lumora::ui::SetDialogHook([&](HWND hwnd) {
      if (!std::exchange(opened, true)) PostMessageA(hwnd, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    });
    theApp.InitInstance();
    return 0;
  }
  if (argc != 2 || std::strcmp(argv[1], "root")) {
    std::fprintf(stderr, "usage: btnswitch_screenshot_root root|about\n");
    return 2;
  }
  CoInitialize(nullptr);
  const HRESULT hr = standin::InstallComServer(scnmgr::kModuleName, KQSCNMGR_MODULE_FILE);
  CoUninitialize();
  if (FAILED(hr)) return 1;
  AddTestScanner("A1", "KQ Lumora 5130");
  const std::string second = AddTestScanner("B2", "KQ Lumora 5130 (front desk)");
  for (const char* event : {"\\ScanButton", "\\CopyButton"})
    SetMachineText(EventsKeyOf(second) + event, "DefaultHandler", kNoAction);
  return 0;
}
