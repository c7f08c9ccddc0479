// The About box as a person opens it: from the dialog's system menu, by the
// keyboard through the X server. The box's window must appear, close with
// Esc, and leave the dialog taking clicks again.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <thread>

#include "CBtnSwitchApp.h"
#include "ScanManagerStandIn.h"
#include "drawn_dialogs.h"
#include "lumora/dialog_driver.h"
#include "lumora/sysroot.h"
#include "standin/install.h"
#include "test_scanners.h"
#include "virtual_display.h"
#include "win/com.h"

namespace {

constexpr char kDialog[] = "KQ Button Disable Utility";
constexpr char kAbout[] = "About BtnSwitch";
constexpr int kWaitMs = 10000;

TEST(DrawnDialogs, AboutFromTheSystemMenuIsDrawnAndGivesTheDialogBack) {
  lumora::test::VirtualDisplay display;
  if (!display.Started()) GTEST_SKIP() << "no Xvfb";
  lumora::SetProcessBitness(32);
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  ASSERT_EQ(standin::InstallComServer(scnmgr::kModuleName, KQSCNMGR_MODULE_FILE), S_OK);
  AddTestScanner("A1", "KQ Lumora 5130");
  lumora::test::DrawnDialogs dialogs;
  lumora::ui::SetDialogHook([&](HWND hwnd) { dialogs.Take(hwnd); });

  std::thread person([&] {
    lumora::test::CancelAllAtEnd ending(dialogs);
    const auto shown = lumora::test::WaitForDialog(display, dialogs, kDialog, kWaitMs);
    ASSERT_TRUE(shown);
    const Window dialog = shown->window;
    const auto ok = lumora::test::CentreOf(shown->view, "OK");
    ASSERT_TRUE(ok);
    // Alt+Space drops the system menu; its last entry is the About command.
    display.Focus(dialog);
    display.Key(dialog, XK_space, Mod1Mask);
    display.Key(dialog, XK_Up);
    display.Key(dialog, XK_Return);

    const Window about = display.WaitForWindow(kAbout, kWaitMs);
    ASSERT_NE(about, 0u) << "the About box was never drawn";
    display.Focus(about);
    display.Key(about, XK_Escape);
    ASSERT_TRUE(display.WaitForNoWindow(kAbout, kWaitMs)) << "Esc did not close it";

    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the dialog drawn enabled
    display.Click(dialog, ok->x, ok->y);
    EXPECT_TRUE(display.WaitForNoWindow(kDialog, kWaitMs)) << "the dialog took no click after the box";
  });
  CBtnSwitchApp app;
  app.InitInstance();
  person.join();
  lumora::ui::SetDialogHook(nullptr);
  CoUninitialize();
}

}  // namespace
