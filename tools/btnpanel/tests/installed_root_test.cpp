// The panel on a root prepared by `lumora install`, as a user first opens it:
// the scan manager and the device come from the install alone.
#include <gtest/gtest.h>

#include <string>

#include "PadConfApp.h"
#include "PadConfDlg.h"
#include "lumora/dialog_driver.h"
#include "lumora/message_boxes.h"
#include "lumora/sysroot.h"
#include "run_program.h"
#include "windows.h"

namespace {

class InstalledRoot : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lumora::test::RunToExit(std::string("\"") + LUMORA_PROGRAM + "\" install", 99, 120000), 0u);
    lumora::SetProcessBitness(32);
  }
  void TearDown() override {
    lumora::ui::SetDialogHook(nullptr);
    lumora::SetProcessBitness(64);
    lumora::test::RunToExit(std::string("\"") + LUMORA_PROGRAM + "\" emu detach", 99, 60000);
  }
};

TEST_F(InstalledRoot, ThePanelFindsTheInstalledScanner) {
  CPadConfApp app;
  std::string caption;
  lumora::ui::SetDialogHook([&](HWND hwnd) {
    char text[128] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    caption = text;
    SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  app.InitInstance();
  app.ExitInstance();
  MSG m;  // the quit message the program posted
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_EQ(caption, "KQ Key Mapping--KQ Lumora 5130");
  for (const auto& box : lumora::RecordedMessageBoxes()) ADD_FAILURE() << box.text;
}

}  // namespace
