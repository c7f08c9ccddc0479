// The switch on a root prepared by `lumora install`, as a user first opens
// it: the scan manager and the device come from the install alone.
#include <string>
#include <vector>

#include "lumora/dialog_driver.h"
#include "lumora/sysroot.h"
#include "run_program.h"
#include "switch_fixture.h"
#include "win/com.h"

namespace {

class InstalledRoot : public Switch {
 protected:
  void SetUp() override {
    ASSERT_EQ(lumora::test::RunToExit(std::string("\"") + LUMORA_PROGRAM + "\" install", 99, 120000), 0u);
    lumora::SetProcessBitness(32);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  void TearDown() override {
    Switch::TearDown();
    lumora::test::RunToExit(std::string("\"") + LUMORA_PROGRAM + "\" emu detach", 99, 60000);
  }
};

TEST_F(InstalledRoot, TheSwitchListsTheInstalledScanner) {
  const DialogState shown = RunDialog([](HWND dlg) { SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); });
  EXPECT_EQ(shown.devices, std::vector<std::string>{"Orvane Lumora 5130"});
  EXPECT_EQ(shown.selected, 0);
}

}  // namespace
