// A second viewer beside a first one in another process.
#include "lumora/process_start.h"
#include "resource.h"
#include "standin/script.h"
#include "viewer_fixture.h"
#include "windows.h"

namespace {

constexpr const char* kProgram = "C:\\Program Files\\Lumora\\LcdView.exe";

}  // namespace

TEST_F(Viewer, ASecondViewerShowsOnlyItsInitialTextWhileTheFirstKeepsThePipe) {
  ASSERT_TRUE(lumora::InstallProgram(kProgram, LCDVIEW_BINARY));
  // The path holds a blank, so without the quotes CreateProcessA would first try C:\Program as the
  // program.
  std::string line = std::string("\"") + kProgram + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION first{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &first));
  HWND firstWnd = nullptr;
  for (int i = 0; i < 10000 && !firstWnd; ++i) {
    firstWnd = FindWindowA("KQQLPanelEcho", "KQ Lumora Panel Echo");
    if (!firstWnd) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(firstWnd, nullptr);
  // The first viewer's reader takes texts: the pipe exists.
  ASSERT_TRUE(SendPanelMessage(std::string("TO FIRST\0", 9)));

  standin::SetScriptString(scannerfake::kScannerFakeScript, "PanelString", "");
  // The second viewer has to show this value as 07, which cannot be mistaken for a text sent
  // through the pipe.
  standin::SetScriptDword(scannerfake::kScannerFakeScript, "PanelValue", 7);
  StartViewer();
  EXPECT_EQ(Text(), "07");
  // The first viewer takes all three; OpenPanelPipe waits until its reader is free again.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(SendPanelMessage(std::string("AGAIN\0", 6)));
  EXPECT_EQ(Text(), "07");

  // The first viewer answers a WM_COPYDATA from this process.
  COPYDATASTRUCT cds{0, 3, const_cast<char*>("ABC")};
  // The call waits for the other process, so 42 shows that the first viewer still handles messages
  // while the second one runs.
  EXPECT_EQ(SendMessageA(firstWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 42);
  StopViewer();
  ASSERT_TRUE(SendPanelMessage(std::string("STILL FIRST\0", 12)));

  // The posted OK is handled in the other process in its own time, hence the wait of up to 10
  // seconds.
  ASSERT_TRUE(PostMessageA(firstWnd, WM_COMMAND, IDOK, 0));
  EXPECT_EQ(WaitForSingleObject(first.hProcess, 10000), WAIT_OBJECT_0);
  // The 99 keeps a failed GetExitCodeProcess from passing as exit code 0.
  DWORD code = 99;
  GetExitCodeProcess(first.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(first.hProcess);
  CloseHandle(first.hThread);
}

TEST_F(Viewer, TheResourceLibraryBesideTheProgramReplacesItsDialog) {
  ASSERT_TRUE(lumora::InstallProgram(kProgram, LCDVIEW_BINARY));
  ASSERT_TRUE(lumora::InstallModule("C:\\Program Files\\Lumora\\LcdViewText.dll", LCDVIEW_TEXT_FILE));
  std::string line = std::string("\"") + kProgram + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION viewer{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &viewer));
  HWND wnd = nullptr;
  for (int i = 0; i < 10000 && !wnd; ++i) {
    // The title is left open because it is what the library changes. The window found by class
    // alone is then compared with the one found under the German title.
    wnd = FindWindowA("KQQLPanelEcho", nullptr);
    if (!wnd) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(FindWindowA("KQQLPanelEcho", "KQ Lumora Bedienfeldanzeige"), wnd);
  ASSERT_TRUE(PostMessageA(wnd, WM_COMMAND, IDOK, 0));
  EXPECT_EQ(WaitForSingleObject(viewer.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(viewer.hProcess);
  CloseHandle(viewer.hThread);
}
