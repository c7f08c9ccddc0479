// This process's windows and window classes. A window handle carries its
// process id in the high 32 bits, so any process can tell where to deliver a
// message for it; the low bits count this process's windows.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win/user.h"

namespace lumora::ui {

struct WindowClass {
  std::string name;
  WNDCLASSA info{};  // lpszClassName points at `name`
  ATOM atom = 0;
  bool system = false;
};

// What a top-level window or dialog keeps beside its record.
struct WindowFrame {
  HMENU systemMenu = nullptr;
  HICON icons[2] = {};  // ICON_SMALL, ICON_BIG
  bool modal = false;   // run by a modal loop
  bool ended = false;   // EndDialog was called
  INT_PTR result = 0;
  int baseX = 6, baseY = 13;  // pixels per 4 horizontal / 8 vertical dialog units
};

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<WindowClass> cls;
  DWORD tid = 0;
  HWND parent = nullptr;
  std::vector<HWND> children;  // in creation order
  int id = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  HINSTANCE instance = nullptr;
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  std::vector<unsigned char> extra;  // cbWndExtra bytes
  std::string text;
  bool destroying = false;
  RECT rect{};  // pixels, relative to the parent
  WindowFrame frame;
  std::shared_ptr<void> state;  // the class procedure's own data (a control's items)
};

// The owning process of a handle of any process.
inline DWORD PidOfWindow(HWND hwnd) {
  return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(hwnd) >> 32);
}

// Guards every window and class record of the process; never held while a
// window procedure runs.
std::mutex& TableLock();

// This process's window, or null (also for another process's handle).
std::shared_ptr<Window> FindLocalWindow(HWND hwnd);
// A fresh handle and record, entered in the table.
std::shared_ptr<Window> FindLocalWindowLocked(HWND hwnd);  // TableLock held
std::shared_ptr<Window> AddLocalWindow();
void RemoveLocalWindow(HWND hwnd);

// Drops the calling thread's focus when it is on `hwnd`.
void ForgetFocus(HWND hwnd);

// The children of a window of this process, in creation order.
std::vector<HWND> ChildrenOf(HWND hwnd);

// A class of this process (then a system class) by name, any case.
std::shared_ptr<WindowClass> FindClass(const char* name);

// True while a window of the class exists (TableLock held).
bool ClassInUseLocked(const WindowClass* cls);

// The class state of a window of this process, made on first use; null for
// an unknown window.
template <class T>
std::shared_ptr<T> StateOf(HWND hwnd) {
  auto w = FindLocalWindow(hwnd);
  if (!w) return nullptr;
  std::lock_guard guard(TableLock());
  if (!w->state) w->state = std::make_shared<T>();
  return std::static_pointer_cast<T>(w->state);
}

// A message no window procedure sees: its lParam is a std::function<void()>
// of this process to run on the window's thread (the headless driver's way to
// act as the user would).
inline constexpr UINT kRunActionMessage = 0x10001;

// Runs on the window's own thread: its procedure, or 0 once it is gone.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace lumora::ui
