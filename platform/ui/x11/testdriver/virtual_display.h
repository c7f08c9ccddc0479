// A virtual X server for tests that drive the window front end as a person
// would: the server is started for the test, the process's windows appear on
// it, and the test clicks and types into them through the X server.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace lumora::test {

class VirtualDisplay {
 public:
  // Starts Xvfb on a free display and points this process's windows at it
  // (DISPLAY set, LUMORA_HEADLESS cleared): call before the first window.
  // The server ends with the process, so a test program holds one test.
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // False when no X server could be started (Xvfb not installed).
  bool Started() const { return m_display != nullptr; }

  // The viewable top-level window titled `title`, waited for up to
  // timeoutMs; 0 when none appears.
  Window WaitForWindow(const std::string& title, int timeoutMs);
  // True once no viewable window has that title, waited for up to timeoutMs.
  bool WaitForNoWindow(const std::string& title, int timeoutMs);

  // A press and release of the mouse button at (x, y) of the window.
  void Click(Window window, int x, int y, unsigned button = Button1);
  // The window gets the keyboard, as a window manager gives it a new window.
  void Focus(Window window);
  // A press and release of the key with the modifier state (Mod1Mask: Alt).
  void Key(Window window, KeySym key, unsigned state = 0);

 private:
  Window Find(const std::string& title);

  Display* m_display = nullptr;
};

}  // namespace lumora::test
