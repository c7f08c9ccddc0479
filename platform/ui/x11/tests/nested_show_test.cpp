// A window shown inside a click's call is drawn before the call returns: a
// handler that shows a window and then works on (here: waits until the
// window is seen on the X server) must not leave it undrawn meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../../tests/dialog_ids.h"
#include "drawn_dialogs.h"
#include "lumora/dialog_driver.h"
#include "virtual_display.h"
#include "windows.h"

namespace {

constexpr char kOwner[] = "Every control";
constexpr char kShown[] = "Shown inside a click";
constexpr int kWaitMs = 10000;

HANDLE g_seen = nullptr;
std::atomic<bool> g_drawnInTime{false};

INT_PTR CALLBACK OwnerProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg != WM_COMMAND || LOWORD(wParam) != IDOK) return FALSE;
  HWND shown = CreateWindowExA(0, WC_DIALOG, kShown, WS_POPUP | WS_CAPTION, 0, 0, 240, 120, dlg, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  ShowWindow(shown, SW_SHOW);
  g_drawnInTime = WaitForSingleObject(g_seen, kWaitMs) == WAIT_OBJECT_0;
  DestroyWindow(shown);
  EndDialog(dlg, IDOK);
  return TRUE;
}

TEST(NestedShow, AWindowShownInsideAClickIsDrawnBeforeTheClickReturns) {
  lumora::test::VirtualDisplay display;
  if (!display.Started()) GTEST_SKIP() << "no Xvfb";
  g_seen = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  lumora::test::DrawnDialogs dialogs;
  lumora::ui::SetDialogHook([&](HWND hwnd) { dialogs.Take(hwnd); });
  std::thread person([&] {
    lumora::test::CancelAllAtEnd ending(dialogs);
    const auto owner = lumora::test::WaitForDialog(display, dialogs, kOwner, kWaitMs);
    ASSERT_TRUE(owner);
    const auto ok = lumora::test::CentreOf(owner->view, "OK");
    ASSERT_TRUE(ok);
    display.Click(owner->window, ok->x, ok->y);
    if (display.WaitForWindow(kShown, kWaitMs)) SetEvent(g_seen);
  });
  EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CONTROLS), nullptr, OwnerProc, 0), IDOK);
  person.join();
  EXPECT_TRUE(g_drawnInTime);
  lumora::ui::SetDialogHook(nullptr);
  CloseHandle(g_seen);
}

}  // namespace
