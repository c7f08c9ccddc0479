/*
 * Starts an Xvfb process, learns its display number through a pipe, and keeps one connection over
 * which windows are found and input is sent. Finding a window is a poll over the root's children,
 * repeated until the title matches or time runs out. Clicks and keys are events sent straight to a
 * window, so the real pointer never moves. The constructor can fail and leave no connection; the
 * waiting methods allow for that, while the input methods need a started display.
 */
#include "virtual_display.h"

#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// The font library the toolkit draws text with keeps its caches for the
// process's life; the leak checker is not to count them.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace lumora::test {
namespace {

// Reads the display number Xvfb writes once it listens; -1 after 10 s.
int ReadDisplayNumber(int fd) {
  std::string text;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    // Waiting in slices of 100 ms lets the loop look at its deadline even when nothing arrives.
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[16];
    ssize_t n = read(fd, buf, sizeof buf);
    // End of file means the server went away without giving a number.
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // The number may come in pieces, so it counts only once its newline is there: "1" could still
    // become "12".
    if (text.find('\n') != std::string::npos) return std::atoi(text.c_str());
  }
  return -1;
}

// A window met while it goes away is no failure of the test (the front
// end sets a handler of its own once it starts, which warns).
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Tests the condition before the clock, so even a timeout of 0 tries once.
bool WaitFor(int timeoutMs, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return;
  // The server inherits the write end under the same descriptor number, so the number can be
  // passed as text.
  const std::string fd = std::to_string(pipeFds[1]);
  // It ends by itself once this process's connections close, the front
  // end's among them, which lasts until the process exits.
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                   "-terminate"};
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // With this copy left open, the read would never see end of file if the server died, and would
  // wait out the whole 10 s.
  close(pipeFds[1]);
  const int number = spawned ? ReadDisplayNumber(pipeFds[0]) : -1;
  close(pipeFds[0]);
  if (number < 0) {
    if (spawned) kill(pid, SIGTERM);
    return;
  }
  const std::string name = ":" + std::to_string(number);
  XSetErrorHandler(IgnoreError);
  m_display = XOpenDisplay(name.c_str());
  if (!m_display) return;
  // The environment changes only once the connection stands, so after a failed start the process
  // keeps its earlier settings.
  setenv("DISPLAY", name.c_str(), 1);
  unsetenv("LUMORA_HEADLESS");
}

VirtualDisplay::~VirtualDisplay() {
  if (m_display) XCloseDisplay(m_display);
}

// Looks only at direct children of the root, which is where top-level windows sit when no window
// manager wraps them in frames.
Window VirtualDisplay::Find(const std::string& title) {
  Window root = DefaultRootWindow(m_display), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(m_display, root, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    // A window can vanish between the listing and this request; it is then skipped like one that
    // is not mapped.
    if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    char* name = nullptr;
    if (XFetchName(m_display, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

Window VirtualDisplay::WaitForWindow(const std::string& title, int timeoutMs) {
  Window found = 0;
  if (m_display) WaitFor(timeoutMs, [&] { return (found = Find(title)) != 0; });
  return found;
}

bool VirtualDisplay::WaitForNoWindow(const std::string& title, int timeoutMs) {
  return m_display && WaitFor(timeoutMs, [&] { return Find(title) == 0; });
}

void VirtualDisplay::Click(Window window, int x, int y, unsigned button) {
  Window root = DefaultRootWindow(m_display), child = 0;
  int rootX = 0, rootY = 0;
  // The event carries root coordinates as well, so they are worked out from the window's present
  // place.
  XTranslateCoordinates(m_display, window, root, x, y, &rootX, &rootY, &child);
  XButtonEvent e{};
  e.display = m_display;
  e.window = window;
  e.root = root;
  e.time = CurrentTime;
  e.x = x;
  e.y = y;
  e.x_root = rootX;
  e.y_root = rootY;
  e.button = button;
  e.same_screen = True;
  e.type = ButtonPress;
  XSendEvent(m_display, window, True, ButtonPressMask, reinterpret_cast<XEvent*>(&e));
  e.type = ButtonRelease;
  // In a release the state still shows the button as held, since X reports the state just before
  // the event.
  e.state = button == Button1 ? Button1Mask : button == Button3 ? Button3Mask : 0;
  XSendEvent(m_display, window, True, ButtonReleaseMask, reinterpret_cast<XEvent*>(&e));
  // Requests are buffered, and without the flush the click could stay in this process.
  XFlush(m_display);
}

// X refuses focus to a window that is not viewable, so wait for the window first.
void VirtualDisplay::Focus(Window window) {
  XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
  XFlush(m_display);
}

void VirtualDisplay::Key(Window window, KeySym key, unsigned state) {
  XKeyEvent e{};
  e.display = m_display;
  e.window = window;
  e.root = DefaultRootWindow(m_display);
  e.time = CurrentTime;
  // A keycode names a key, not a character: XK_A and XK_a usually share one, so a capital also
  // needs ShiftMask in `state`.
  e.keycode = XKeysymToKeycode(m_display, key);
  e.state = state;
  e.same_screen = True;
  e.type = KeyPress;
  XSendEvent(m_display, window, True, KeyPressMask, reinterpret_cast<XEvent*>(&e));
  e.type = KeyRelease;
  XSendEvent(m_display, window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
  XFlush(m_display);
}

}  // namespace lumora::test
