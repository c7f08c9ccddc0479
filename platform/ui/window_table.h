// This process's windows and window classes. A window handle carries its
// process id in the high 32 bits, so any process can tell where to deliver a
// message for it; the low bits count this process's windows.
#pragma once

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

// A class of this process (then a system class) by name, any case.
std::shared_ptr<WindowClass> FindClass(const char* name);

// True while a window of the class exists (TableLock held).
bool ClassInUseLocked(const WindowClass* cls);

// Runs on the window's own thread: its procedure, or 0 once it is gone.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace lumora::ui
