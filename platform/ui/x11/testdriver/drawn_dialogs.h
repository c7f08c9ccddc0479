// The dialogs of a program driven through the X server, as the front end
// draws them: the model's thread hands each dialog's view over when its modal
// loop starts (a dialog hook), the test's driving thread waits for it and
// finds where to click.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "view.h"
#include "virtual_display.h"

namespace lumora::test {

struct Point {
  int x = 0, y = 0;
};

class DrawnDialogs {
 public:
  // On the dialog's thread: takes its view as it is now.
  void Take(HWND dialog);
  // The view taken last of a dialog with that title, waited for up to timeoutMs.
  std::optional<ui::WindowView> Wait(const std::string& title, int timeoutMs);
  // Ends every dialog taken, the last first, as Cancel would.
  void CancelAll();

 private:
  std::mutex m_lock;
  std::condition_variable m_taken;
  std::vector<ui::WindowView> m_views;
};

// Cancels every dialog taken as it goes: held by the driving thread, so a
// test that failed half-way still gets its program's loops to return.
class CancelAllAtEnd {
 public:
  explicit CancelAllAtEnd(DrawnDialogs& dialogs) : m_dialogs(dialogs) {}
  ~CancelAllAtEnd() { m_dialogs.CancelAll(); }
  CancelAllAtEnd(const CancelAllAtEnd&) = delete;
  CancelAllAtEnd& operator=(const CancelAllAtEnd&) = delete;

 private:
  DrawnDialogs& m_dialogs;
};

// The centre of the control that shows `text` ("&" marks ignored).
std::optional<Point> CentreOf(const ui::WindowView& view, const std::string& text);

// A dialog both drawn on the X server and taken on its thread.
struct OpenDialog {
  Window window = 0;
  ui::WindowView view;
};
// Waits up to timeoutMs for both; nothing when either does not come.
std::optional<OpenDialog> WaitForDialog(VirtualDisplay& display, DrawnDialogs& dialogs, const std::string& title,
                                        int timeoutMs);

}  // namespace lumora::test
