// Window classes: registration by name in any case, the dialog class and a
// copy of it under another name, unregistering only once no window uses it.
#include <gtest/gtest.h>

#include "windows.h"

namespace {

// Classes need a procedure, since RegisterClassA refuses a null lpfnWndProc.
LRESULT CALLBACK Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

TEST(WindowClasses, RegisteredOnceInAnyCase) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Plain;
  wc.lpszClassName = "Lumora Test Class";
  ASSERT_NE(RegisterClassA(&wc), 0);
  wc.lpszClassName = "LUMORA test CLASS";
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  WNDCLASSA got{};
  ASSERT_TRUE(GetClassInfoA(nullptr, "lumora test class", &got));
  // Lookup ignores case, but the class keeps the spelling it was first registered with.
  EXPECT_STREQ(got.lpszClassName, "Lumora Test Class");
  // Any spelling unregisters the class. The second attempt then finds nothing and sets the same
  // error as a lookup of an unknown name.
  EXPECT_TRUE(UnregisterClassA("LUMORA TEST CLASS", nullptr));
  EXPECT_FALSE(UnregisterClassA("Lumora Test Class", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
  EXPECT_FALSE(GetClassInfoA(nullptr, "Lumora Test Class", &got));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
}

TEST(WindowClasses, CopyOfTheDialogClassRunsUnderItsNewName) {
  WNDCLASSA wc{};
  // This fills wc with the dialog class's procedure and extra bytes. Only the name is replaced
  // before registering, so the copy behaves like a dialog.
  ASSERT_TRUE(GetClassInfoA(nullptr, WC_DIALOG, &wc));
  EXPECT_EQ(wc.lpfnWndProc, DefDlgProcA);
  EXPECT_GE(wc.cbWndExtra, DLGWINDOWEXTRA);
  wc.lpszClassName = "KQQLPanelEcho";
  ASSERT_NE(RegisterClassA(&wc), 0);

  HWND hwnd = CreateWindowExA(0, "KQQLPanelEcho", "Echo", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  char name[64];
  ASSERT_GT(GetClassNameA(hwnd, name, sizeof name), 0);
  EXPECT_STREQ(name, "KQQLPanelEcho");
  // A null title matches any title, so the class name alone finds the window, again in any case.
  EXPECT_EQ(FindWindowA("kqqlpanelecho", nullptr), hwnd);

  // The window must be destroyed first: a class stays registered while a window uses it, and the
  // refused call leaves it intact for the later one.
  EXPECT_FALSE(UnregisterClassA("KQQLPanelEcho", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(FindWindowA("KQQLPanelEcho", nullptr), nullptr);
  EXPECT_TRUE(UnregisterClassA("KQQLPanelEcho", nullptr));
  // The system class itself stays.
  EXPECT_TRUE(GetClassInfoA(nullptr, WC_DIALOG, &wc));
}

TEST(WindowClasses, UnknownClassMakesNoWindow) {
  EXPECT_EQ(CreateWindowExA(0, "No Such Class", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  // The error tells an unknown class apart from other reasons for getting no window.
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
}

}  // namespace
