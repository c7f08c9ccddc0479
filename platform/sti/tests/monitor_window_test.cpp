// The monitor's window: found by its class, it counts and hands on the
// refresh set-up posts to it.
#include <gtest/gtest.h>

#include "lumora/sti_service.h"
#include "win/kernel.h"

namespace {

TEST(StiMonitorWindow, SetUpFindsItAndItsRefreshArrivesOnTheWindowsThread) {
  EXPECT_EQ(FindWindowA("STIExe_Window_Class", nullptr), nullptr);
  HANDLE got = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  WPARAM seenW = 0;
  LPARAM seenL = 0;
  DWORD seenThread = 0;
  lumora::StiMonitorWindow monitor([&](WPARAM w, LPARAM l) {
    seenW = w, seenL = l, seenThread = GetCurrentThreadId();
    SetEvent(got);
  });
  ASSERT_TRUE(monitor.Open());
  HWND hwnd = FindWindowA("STIExe_Window_Class", nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(hwnd, monitor.Window());

  ASSERT_TRUE(PostMessageA(hwnd, 1225, 2, 2));
  ASSERT_EQ(WaitForSingleObject(got, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(seenW, 2u);
  EXPECT_EQ(seenL, 2);
  EXPECT_EQ(seenThread, GetWindowThreadProcessId(hwnd, nullptr));
  EXPECT_NE(seenThread, GetCurrentThreadId());
  EXPECT_EQ(monitor.Refreshes(), 1u);

  // Other messages are not refreshes.
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 200, 2, 2), 0);
  EXPECT_EQ(monitor.Refreshes(), 1u);

  monitor.Close();
  EXPECT_EQ(FindWindowA("STIExe_Window_Class", nullptr), nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  // A second monitor of the process makes its window again.
  lumora::StiMonitorWindow again;
  ASSERT_TRUE(again.Open());
  EXPECT_NE(FindWindowA("STIExe_Window_Class", nullptr), nullptr);
  CloseHandle(got);
}

}  // namespace
