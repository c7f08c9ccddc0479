/*
 * Passes snapshots of dialogs from the thread that runs them to the thread that tests them,
 * through one list guarded by a mutex and a condition variable. Snapshots are added and never
 * removed, so a title can occur more than once, and each keeps the state its dialog had when
 * taken.
 */
#include "drawn_dialogs.h"

#include <algorithm>
#include <chrono>

namespace lumora::test {

void DrawnDialogs::Take(HWND dialog) {
  auto view = ui::ViewOf(dialog);
  if (!view) return;
  std::lock_guard guard(m_lock);
  m_views.push_back(std::move(*view));
  m_taken.notify_all();
}

std::optional<ui::WindowView> DrawnDialogs::Wait(const std::string& title, int timeoutMs) {
  std::unique_lock guard(m_lock);
  std::optional<ui::WindowView> found;
  m_taken.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
    // Searching from the back finds the newest snapshot when a title was used before.
    for (auto it = m_views.rbegin(); it != m_views.rend(); ++it)
      if (it->title == title) return (found = *it).has_value();
    return false;
  });
  return found;
}

void DrawnDialogs::CancelAll() {
  std::vector<HWND> dialogs;
  {
    std::lock_guard guard(m_lock);
    // Handles are copied out so that no message is posted while the lock is held.
    for (const auto& v : m_views) dialogs.push_back(v.hwnd);
  }
  std::reverse(dialogs.begin(), dialogs.end());
  for (HWND d : dialogs) PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

std::optional<Point> CentreOf(const ui::WindowView& view, const std::string& text) {
  for (const ui::ControlView& c : view.controls) {
    std::string shown = c.text;
    std::erase(shown, '&');
    if (shown == text) return Point{c.box.x + c.box.w / 2, c.box.y + c.box.h / 2};
  }
  return std::nullopt;
}

std::optional<OpenDialog> WaitForDialog(VirtualDisplay& display, DrawnDialogs& dialogs, const std::string& title,
                                        int timeoutMs) {
  OpenDialog open;
  open.window = display.WaitForWindow(title, timeoutMs);
  auto view = open.window ? dialogs.Wait(title, timeoutMs) : std::nullopt;
  if (!view) return std::nullopt;
  open.view = std::move(*view);
  return open;
}

}  // namespace lumora::test
