// The maintenance dialog as a person opens it: a click on the information
// page's button through the X server. The dialog's window must appear, close
// with its OK button, and leave the sheet taking clicks again.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "PadConfApp.h"
#include "PadConfDlg.h"
#include "drawn_dialogs.h"
#include "lumora/dialog_driver.h"
#include "lumora/sysroot.h"
#include "scripted_machine.h"
#include "virtual_display.h"

namespace {

constexpr char kSheet[] = "KQ Key Mapping--KQ Lumora 5630";
constexpr int kWaitMs = 10000;

TEST(DrawnDialogs, MaintenanceOpenedByAClickIsDrawnAndGivesTheSheetBack) {
  lumora::test::VirtualDisplay display;
  if (!display.Started()) GTEST_SKIP() << "no Xvfb";
  lumora::SetProcessBitness(32);
  ASSERT_TRUE(btnpaneltest::SetUpScriptedMachine());
  CPadConfApp app;
  lumora::test::DrawnDialogs dialogs;
  lumora::ui::SetDialogHook([&](HWND hwnd) {
    if (app.m_pMainWnd && app.m_pMainWnd->m_hWnd == hwnd) SendMessageA(hwnd, PSM_SETCURSEL, 1, 0);
    dialogs.Take(hwnd);
  });

  std::thread person([&] {
    lumora::test::CancelAllAtEnd ending(dialogs);
    const auto shown = lumora::test::WaitForDialog(display, dialogs, kSheet, kWaitMs);
    ASSERT_TRUE(shown);
    const Window sheet = shown->window;
    const auto maintenance = lumora::test::CentreOf(shown->view, "Maintenance");
    const auto cancel = lumora::test::CentreOf(shown->view, "Cancel");
    ASSERT_TRUE(maintenance && cancel);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the information page drawn
    display.Click(sheet, maintenance->x, maintenance->y);

    const auto dialog = lumora::test::WaitForDialog(display, dialogs, "Maintenance", kWaitMs);
    ASSERT_TRUE(dialog) << "the dialog was never drawn";
    const auto ok = lumora::test::CentreOf(dialog->view, "OK");
    ASSERT_TRUE(ok);
    display.Click(dialog->window, ok->x, ok->y);
    ASSERT_TRUE(display.WaitForNoWindow("Maintenance", kWaitMs)) << "OK did not close it";

    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the sheet drawn enabled
    display.Click(sheet, cancel->x, cancel->y);
    EXPECT_TRUE(display.WaitForNoWindow(kSheet, kWaitMs)) << "the sheet took no click after the dialog";
  });
  app.InitInstance();
  app.ExitInstance();
  person.join();
  lumora::ui::SetDialogHook(nullptr);
}

}  // namespace
