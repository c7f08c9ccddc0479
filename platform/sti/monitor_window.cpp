// The monitor's window: the handle set-up tells the monitor through that the
// devices' event settings changed.
#include "lumora/sti_service.h"
#include "win/kernel.h"

namespace lumora {

StiMonitorWindow::StiMonitorWindow(Handler onRefresh) : onRefresh_(std::move(onRefresh)) {}

StiMonitorWindow::~StiMonitorWindow() { Close(); }

bool StiMonitorWindow::Open() {
  // A second call keeps the running thread and its window.
  if (thread_) return hwnd_ != nullptr;
  ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread_ = CreateThread(nullptr, 0, &StiMonitorWindow::ThreadProc, this, 0, nullptr);
  // Once this wait returns, the thread has either stored hwnd_ or failed, so hwnd_ can be read
  // below.
  if (thread_) WaitForSingleObject(ready_, INFINITE);
  CloseHandle(ready_);
  ready_ = nullptr;
  // Without a window the thread is on its way out; Close joins it and clears thread_, so Open can
  // be tried again.
  if (!hwnd_) Close();
  return hwnd_ != nullptr;
}

void StiMonitorWindow::Close() {
  if (!thread_) return;
  // Only the thread that made a window can destroy it, so the request is posted. Default handling
  // of WM_CLOSE destroys the window, WM_DESTROY posts the quit message, and GetMessageA then
  // returns 0 and ends the thread.
  if (hwnd_) PostMessageA(hwnd_, WM_CLOSE, 0, 0);
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
  hwnd_ = nullptr;
}

DWORD WINAPI StiMonitorWindow::ThreadProc(LPVOID param) {
  auto* self = static_cast<StiMonitorWindow*>(param);
  WNDCLASSA wc{};
  wc.lpfnWndProc = &StiMonitorWindow::WndProc;
  wc.lpszClassName = kStiMonitorWindowClass;
  // Another monitor of this process may have registered the class already.
  if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    // Failure has to signal too, or Open would wait forever.
    SetEvent(self->ready_);
    return 1;
  }
  HWND hwnd = CreateWindowExA(0, kStiMonitorWindowClass, "STI Monitor", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                              nullptr, self);
  self->hwnd_ = hwnd;
  SetEvent(self->ready_);
  if (!hwnd) return 1;
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
  return 0;
}

LRESULT StiMonitorWindow::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // This message brings the pointer passed to CreateWindowExA. Messages that arrive before it find
  // no self and get default handling.
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<StiMonitorWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (msg == kStiMonitorRefresh && self) {
    ++self->refreshes_;
    if (self->onRefresh_) self->onRefresh_(wParam, lParam);
    return 0;
  }
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace lumora
