// A program the window tests start (mode in UICHILD_MODE):
//   window    registers UICHILD_CLASS, makes a top-level window titled
//             "ready", sets the named event UICHILD_READY and runs a message
//             loop. WM_COPYDATA puts its text in the title and answers 42;
//             other messages of WM_USER and up, and registered ones, put
//             "<msg> <wParam> <lParam>" in the title; WM_CLOSE ends it.
//   register  exits with RegisterWindowMessageA(UICHILD_NAME).
//   box       shows MessageBoxA(UICHILD_TEXT, "Child", MB_YESNO) and exits
//             with the answer.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "windows.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    std::string text(static_cast<const char*>(cds->lpData), cds->cbData);
    SetWindowTextA(hwnd, text.c_str());
    return 42;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  if (msg >= WM_USER && msg != WM_COPYDATA) {
    char title[96];
    std::snprintf(title, sizeof title, "%u %zu %zd", msg, static_cast<size_t>(wParam), static_cast<ssize_t>(lParam));
    SetWindowTextA(hwnd, title);
    return 7;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

int main() {
  alarm(60);  // never outlives a test that lost track of it
  std::string mode = Env("UICHILD_MODE");
  if (mode == "register") return static_cast<int>(RegisterWindowMessageA(Env("UICHILD_NAME").c_str()) - 0xC000);
  if (mode == "box") return MessageBoxA(nullptr, Env("UICHILD_TEXT").c_str(), "Child", MB_YESNO);
  if (mode != "window") return 100;
  std::string cls = Env("UICHILD_CLASS");
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = cls.c_str();
  if (!RegisterClassA(&wc)) return 101;
  HWND hwnd = CreateWindowExA(0, cls.c_str(), "ready", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return 102;
  SetEvent(OpenEventA(EVENT_MODIFY_STATE, FALSE, Env("UICHILD_READY").c_str()));
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
  return 0;
}
