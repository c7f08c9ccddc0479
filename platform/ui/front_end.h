// The seam between the dialog model and a window front end. The model runs
// headless on its own; when a front end is loaded it learns, on each window's
// own thread, that a top-level window changed or went away, and it may show
// message boxes to a person.
#pragma once

#include <string>
#include <vector>

#include "win/user.h"

namespace lumora::ui {

struct MessageBoxRequest {
  HWND owner = nullptr;
  std::string caption;  // UTF-8
  std::string text;     // UTF-8
  UINT type = 0;
  std::vector<int> buttons;  // left to right
  int defaultButton = 0;
};

struct FrontEnd {
  // A top-level window of the calling thread (its own or its controls'
  // state) changed; called once the thread's outermost message is done, or
  // as a modal loop starts and with each message it runs.
  void (*windowChanged)(HWND topLevel);
  // The top-level window is being destroyed.
  void (*windowDestroyed)(HWND topLevel);
  // Shows the box and waits for the person's answer; 0 when it cannot.
  int (*messageBox)(const MessageBoxRequest& box);
};

// The library a program loads for its windows, and the function in it that
// hands over its FrontEnd.
inline constexpr const char* kFrontEndLibrary = "libplatform_ui_x11.so";
inline constexpr const char* kFrontEndEntry = "LumoraUiFrontEnd";
using FrontEndEntry = const FrontEnd* (*)();

// The process's front end: loaded on first use when a display is there
// ($DISPLAY set) and LUMORA_HEADLESS is not set; else null (headless).
const FrontEnd* ActiveFrontEnd();

// Held around every window procedure call: the front end hears of the
// window's top level once the thread's outermost call has returned.
class FrontEndWatch {
 public:
  explicit FrontEndWatch(HWND hwnd);
  ~FrontEndWatch();
  FrontEndWatch(const FrontEndWatch&) = delete;
  FrontEndWatch& operator=(const FrontEndWatch&) = delete;

 private:
  const FrontEnd* m_frontEnd;
};

// Inside a call (a click's or a menu command's), hands the changes so far to
// the front end: a window shown there is drawn before the call returns.
void HandPendingWindowChanges();

// Held around a modal loop: what changed so far goes to the front end, and
// each message the loop dispatches counts as an outermost call. A dialog run
// from inside a click would else never be drawn, nor its owner shown
// disabled and enabled again, until the click's call returned.
class FrontEndModalLoop {
 public:
  FrontEndModalLoop();
  ~FrontEndModalLoop();
  FrontEndModalLoop(const FrontEndModalLoop&) = delete;
  FrontEndModalLoop& operator=(const FrontEndModalLoop&) = delete;

 private:
  const FrontEnd* m_frontEnd;
  int m_outerDepth;
};

}  // namespace lumora::ui
