// The window front end on X11, drawn with FLTK. FLTK fits dialogs well: its
// widgets sit at absolute pixel positions, as a dialog template places its
// controls, it is small, and Debian keeps it (libfltk1.3).
//
// One thread of the library owns the toolkit and runs its event loop. Model
// threads never wait on it except for a message box's answer: they hand it
// views of their windows with Fl::awake, and it hands the person's input back
// with posted messages (post.h), so neither can block the other in a cycle.
#include <FL/Fl.H>
#include <FL/x.H>

#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "../front_end.h"
#include "../window_table.h"
#include "dialog_window.h"
#include "message_box_window.h"
#include "post.h"
#include "view.h"
#include "widgets.h"

namespace lumora::ui::x11 {
namespace {

// Opens the display and starts the toolkit's thread, once; false when no
// display can be opened (the dialogs then stay headless).
bool StartToolkit() {
  static const bool started = [] {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    auto ready = std::make_shared<std::promise<void>>();
    std::thread([display, ready] {
      Fl::lock();
      fl_open_display(display);
      Fl::scheme("gtk+");
      Fl::background(0xF0, 0xF0, 0xF0);
      Fl::visible_focus(1);
      FL_NORMAL_SIZE = kFontSize;
      ready->set_value();
      for (;;) Fl::wait(1e6);
    }).detach();
    ready->get_future().wait();
    return true;
  }();
  return started;
}

// Toolkit thread only.
std::map<HWND, DialogWindow*>& Windows() {
  static auto* windows = new std::map<HWND, DialogWindow*>;
  return *windows;
}

void ApplyView(void* data) {
  std::unique_ptr<WindowView> view(static_cast<WindowView*>(data));
  DialogWindow*& window = Windows()[view->hwnd];
  if (!window) window = new DialogWindow(*view);
  window->Update(*view);
}

void RemoveWindow(void* hwnd) {
  auto it = Windows().find(static_cast<HWND>(hwnd));
  if (it == Windows().end()) return;
  it->second->hide();
  Fl::delete_widget(it->second);
  Windows().erase(it);
}

// The last view handed over per window, so an unchanged window costs the
// toolkit nothing.
std::mutex g_viewLock;
std::map<HWND, WindowView>& LastViews() {
  static auto* views = new std::map<HWND, WindowView>;
  return *views;
}

void WindowChanged(HWND top) {
  auto view = ViewOf(top);
  if (!view) return;
  {
    std::lock_guard guard(g_viewLock);
    auto it = LastViews().find(top);
    if (it == LastViews().end() && !view->visible) return;  // never shown: nothing to draw yet
    if (it != LastViews().end() && it->second == *view) return;
    LastViews()[top] = *view;
  }
  auto* handed = new WindowView(std::move(*view));
  if (Fl::awake(ApplyView, handed) == 0) return;
  // The toolkit's queue is full: an empty view stands in, so the next change
  // hands the whole view again (and the window's end is still told).
  delete handed;
  std::lock_guard guard(g_viewLock);
  LastViews()[top] = WindowView{};
}

void WindowDestroyed(HWND top) {
  {
    std::lock_guard guard(g_viewLock);
    if (!LastViews().erase(top)) return;
  }
  Fl::awake(RemoveWindow, top);
}

struct BoxJob {
  MessageBoxRequest box;
  std::promise<int> answer;
};

int AskMessageBox(const MessageBoxRequest& box) {
  auto* job = new BoxJob{box, {}};
  auto answer = job->answer.get_future();
  auto show = [](void* data) {
    auto* job = static_cast<BoxJob*>(data);
    ShowMessageBox(job->box, [job](int id) {
      job->answer.set_value(id);
      delete job;
    });
  };
  if (Fl::awake(show, job) != 0) {
    delete job;
    return 0;  // not shown: the box's default answer
  }
  return answer.get();
}

// Work handed to model threads, each taken by the thread it is for.
struct Posted {
  DWORD tid;
  std::function<void()> action;
};
std::mutex g_postLock;
std::deque<Posted>& PostedWork() {
  static auto* work = new std::deque<Posted>;
  return *work;
}

void RunPostedWork() {
  std::deque<Posted> mine;
  {
    std::lock_guard guard(g_postLock);
    DWORD self = GetCurrentThreadId();
    auto& all = PostedWork();
    for (auto it = all.begin(); it != all.end();) {
      if (it->tid == self) {
        mine.push_back(std::move(*it));
        it = all.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Posted& p : mine) p.action();
}

const std::function<void()> kRunPosted = RunPostedWork;

}  // namespace

void PostToWindowThread(HWND window, std::function<void()> action) {
  DWORD tid = GetWindowThreadProcessId(window, nullptr);
  if (!tid) return;
  {
    std::lock_guard guard(g_postLock);
    PostedWork().push_back({tid, std::move(action)});
  }
  // The message carries no work of its own: whichever of the thread's wake-ups
  // comes first runs all that is queued for it, in order.
  if (PostMessageA(window, kRunActionMessage, 0, reinterpret_cast<LPARAM>(&kRunPosted))) return;
  std::lock_guard guard(g_postLock);  // the window went away: its work with it (only this thread posts)
  PostedWork().pop_back();
}

}  // namespace lumora::ui::x11

extern "C" __attribute__((visibility("default"))) const lumora::ui::FrontEnd* LumoraUiFrontEnd() {
  static const lumora::ui::FrontEnd frontEnd{lumora::ui::x11::WindowChanged, lumora::ui::x11::WindowDestroyed,
                                             lumora::ui::x11::AskMessageBox};
  return lumora::ui::x11::StartToolkit() ? &frontEnd : nullptr;
}
