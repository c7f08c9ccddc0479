// Posting and sending to windows of any thread and process, and finding them.
#include <strings.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "lumora/thread_queue.h"
#include "message_port.h"
#include "sent_messages.h"
#include "window_directory.h"
#include "window_table.h"

namespace lumora::ui {
namespace {

bool IsLocal(HWND hwnd) { return PidOfWindow(hwnd) == GetCurrentProcessId(); }

// A send to a window of another thread of this process: queued for that
// thread, the caller waiting for the answer.
LRESULT SendToThread(DWORD tid, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  struct Wait {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    LRESULT result = 0;
    std::string text;
  };
  // Shared with the reply callback, which may still be releasing the lock when the waiting thread
  // wakes and returns.
  auto wait = std::make_shared<Wait>();
  ULONG_PTR tag = 0;
  std::string data = PayloadOf(msg, wParam, lParam, &tag);
  auto reply = [wait](LRESULT result, const std::string& text) {
    std::lock_guard guard(wait->lock);
    wait->done = true;
    wait->result = result;
    wait->text = text;
    wait->cv.notify_all();
  };
  QueueSend(tid, std::make_shared<PendingSend>(hwnd, msg, wParam, lParam, tag, std::move(data), reply));
  std::unique_lock guard(wait->lock);
  // The done flag covers an answer that arrives before the wait begins, as well as spurious
  // wakeups.
  wait->cv.wait(guard, [&] { return wait->done; });
  // The text is copied by the waiting thread into its own buffer, cut to wParam - 1 bytes to leave
  // room for the terminator.
  if (msg == WM_GETTEXT && wParam && lParam) {
    std::size_t n = std::min<std::size_t>(wait->text.size(), wParam - 1);
    std::memcpy(reinterpret_cast<char*>(lParam), wait->text.data(), n);
    reinterpret_cast<char*>(lParam)[n] = '\0';
  }
  return wait->result;
}

// The message goes to the queue of the thread that owns the window, whichever thread posts it.
bool PostOne(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!IsLocal(hwnd)) return RemotePost(hwnd, msg, wParam, lParam);
  auto w = FindLocalWindow(hwnd);
  if (!w) return false;
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  return PostToThreadQueue(w->tid, m);
}

// False when the window does not exist.
bool SendOne(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (!IsLocal(hwnd)) return RemoteSend(hwnd, msg, wParam, lParam, result);
  // A window of the calling thread is called directly. Queueing the message and waiting would
  // block forever, since this thread would be the one that has to answer.
  auto w = FindLocalWindow(hwnd);
  if (!w) return false;
  *result = w->tid == GetCurrentThreadId() ? CallProc(hwnd, msg, wParam, lParam)
                                           : SendToThread(w->tid, hwnd, msg, wParam, lParam);
  return true;
}

}  // namespace
}  // namespace lumora::ui

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // lParam points at the sender's data, which is sure to exist only while the sender waits, so
  // this message can only be sent.
  if (msg == WM_COPYDATA) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  if (hwnd == HWND_BROADCAST) {
    // A broadcast succeeds even when some windows, or all of them, could not be reached.
    for (const auto& w : lumora::ui::ListedWindows()) lumora::ui::PostOne(w.hwnd, msg, wParam, lParam);
    return TRUE;
  }
  if (hwnd && lumora::ui::PostOne(hwnd, msg, wParam, lParam)) return TRUE;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (hwnd == HWND_BROADCAST) {
    // Windows are handled one after another, each send waiting for its answer, so one slow window
    // delays the rest. Their results are dropped.
    for (const auto& w : lumora::ui::ListedWindows()) lumora::ui::SendOne(w.hwnd, msg, wParam, lParam, &result);
    return 0;
  }
  if (!hwnd || !lumora::ui::SendOne(hwnd, msg, wParam, lParam, &result)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return result;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  // The first listed window that matches wins. A null class or title matches anything, so two
  // nulls return the first window listed; case is ignored in both.
  for (const auto& w : lumora::ui::ListedWindows()) {
    if (className && strcasecmp(w.className.c_str(), className) != 0) continue;
    if (windowName && strcasecmp(w.title.c_str(), windowName) != 0) continue;
    return w.hwnd;
  }
  return nullptr;
}
