// Messages sent to a window of another thread (of this process or, through
// the message port, of another): each waits in the owning thread's queue as a
// marked message until that thread dispatches it, then its result goes back
// to the sender. The data a message points to is copied into the record.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "win/user.h"

namespace lumora::ui {

class PendingSend {
 public:
  using Reply = std::function<void(LRESULT result, const std::string& text)>;
  // `data` is the COPYDATASTRUCT block (WM_COPYDATA) or the text with its NUL
  // (WM_SETTEXT); WM_GETTEXT gets a buffer of wParam bytes.
  PendingSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, ULONG_PTR copyTag, std::string data, Reply reply);
  ~PendingSend();  // a message never run is answered with 0
  PendingSend(const PendingSend&) = delete;
  PendingSend& operator=(const PendingSend&) = delete;

  HWND Hwnd() const { return m_hwnd; }
  // Runs the window procedure on the calling (owning) thread and answers.
  LRESULT Run();
  void Answer(LRESULT result);

 private:
  HWND m_hwnd;
  UINT m_msg;
  WPARAM m_wParam;
  LPARAM m_lParam;
  COPYDATASTRUCT m_copy{};
  std::string m_data;
  Reply m_reply;
  bool m_answered = false;
};

// Queues the message for thread tid; answered with 0 at once when the thread
// has no queue.
void QueueSend(DWORD tid, std::shared_ptr<PendingSend> send);
// Answers with 0 every queued message for hwnd (the window is going).
void CancelSendsTo(HWND hwnd);
// The message's bytes to copy for a send across threads ("" for others).
std::string PayloadOf(UINT msg, WPARAM wParam, LPARAM lParam, ULONG_PTR* copyTag);

// Installed as DispatchMessageA's hook.
LRESULT DispatchWindowMessage(const MSG* msg);

}  // namespace lumora::ui
