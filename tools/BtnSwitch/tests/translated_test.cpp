// The program on its own, with the translated library beside it.
#include <chrono>
#include <thread>

#include "lumora/process_start.h"
#include "switch_fixture.h"

namespace {

constexpr char kProgram[] = "C:\\Program Files\\Orvane\\Lumora\\BtnSwitch.exe";

TEST_F(Switch, TheLibraryBesideTheProgramReplacesItsDialog) {
  AddScanner("A1", "KQ Lumora 5130");
  ASSERT_TRUE(lumora::InstallProgram(kProgram, BTNSWITCH_BINARY));
  ASSERT_TRUE(lumora::InstallModule("C:\\Program Files\\Orvane\\Lumora\\BtnSwitchText.dll", BTNSWITCH_TEXT_FILE));
  // The path has spaces and needs the quotes. The string is a writable copy because CreateProcessA
  // may change the command line it is given.
  std::string line = std::string("\"") + kProgram + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  HWND dlg = nullptr;
  for (int i = 0; i < 10000 && !dlg; ++i) {
    // The built-in dialog has another title, so finding this one shows that the library's dialog
    // was used. The loop gives the new process at least ten seconds.
    dlg = FindWindowA(nullptr, "KQ Tasten abschalten");
    if (!dlg) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_NE(dlg, nullptr);
  // OK on the enabled device changes nothing and ends the program.
  if (dlg) PostMessageA(dlg, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  // Starts as a failure, so an exit code that could not be read does not pass for 0.
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(Value(EventsKey("0000") + "\\ScanButton", "DefaultHandler"), kLauncherClsid);
}

}  // namespace
