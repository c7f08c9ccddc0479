// btnpanel on a scripted machine for screenshots (scripted_machine.h), the
// sheet opened on the page the argument names ("buttons", "info" or
// "maintenance": the maintenance dialog opened by a click on the information
// page's button). It runs until it is ended; screenshot.sh shows it under a
// virtual X server.
#include <string>

#include "PadConfApp.h"
#include "PadConfDlg.h"
#include "lumora/dialog_driver.h"
#include "lumora/sysroot.h"
#include "resource.h"
#include "scripted_machine.h"

int main(int argc, char** argv) {
  lumora::SetProcessBitness(32);
  const std::string page = argc > 1 ? argv[1] : "buttons";
  if (!btnpaneltest::SetUpScriptedMachine()) return 2;
  CPadConfApp app;
  bool opened = false;
  lumora::ui::SetDialogHook([&](HWND hwnd) {
    if (opened) return;  // the maintenance dialog runs as the user sees it
    opened = true;
    auto* sheet = dynamic_cast<CPadConfDlg*>(app.m_pMainWnd);
    if (!sheet || page == "buttons") return;
    SendMessageA(hwnd, PSM_SETCURSEL, 1, 0);
    // The click reaches the page as the front end delivers one: a posted
    // command that the sheet's loop runs.
    if (page == "maintenance") {
      HWND info = sheet->InfoPage().m_hWnd;
      PostMessageA(info, WM_COMMAND, MAKEWPARAM(IDC_MAINTENANCE, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(info, IDC_MAINTENANCE)));
    }
  });
  app.InitInstance();
  return app.ExitInstance();
}
