// Loading the window front end, and telling it which windows changed.
//
// The front end is a library of its own, opened with dlopen only when there is
// a display to draw on. So the `platform` library never links the toolkit,
// programs need no change to get real windows, and headless runs (every test,
// a program started with nobody at the screen) never load X11 at all. The
// library is taken from the folder of the `platform` library itself, never
// from a path in the environment.
#include "front_end.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "window_table.h"

namespace lumora::ui {
namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

const FrontEnd* Load() {
  if (Set("LUMORA_HEADLESS") || !Set("DISPLAY")) return nullptr;
  Dl_info self{};
  if (!dladdr(reinterpret_cast<void*>(&ActiveFrontEnd), &self) || !self.dli_fname) return nullptr;
  auto path = std::filesystem::path(self.dli_fname).parent_path() / kFrontEndLibrary;
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;  // not built here: the dialogs stay headless
  auto entry = reinterpret_cast<FrontEndEntry>(dlsym(library, kFrontEndEntry));
  return entry ? entry() : nullptr;
}

// The top-level window above hwnd (hwnd itself for one), or null.
HWND TopLevelOf(HWND hwnd) {
  std::lock_guard guard(TableLock());
  for (auto w = FindLocalWindowLocked(hwnd); w; w = FindLocalWindowLocked(w->parent))
    if (!(w->style & WS_CHILD)) return w->hwnd;
  return nullptr;
}

thread_local int t_depth = 0;
thread_local bool t_flushing = false;
thread_local std::vector<HWND> t_changed;

void Flush(const FrontEnd* frontEnd) {
  if (!frontEnd || t_flushing) return;
  t_flushing = true;
  std::vector<HWND> changed;
  changed.swap(t_changed);
  for (HWND top : changed)
    if (FindLocalWindow(top)) frontEnd->windowChanged(top);
  t_changed.clear();
  t_flushing = false;
}

}  // namespace

const FrontEnd* ActiveFrontEnd() {
  static const FrontEnd* frontEnd = Load();
  return frontEnd;
}

FrontEndWatch::FrontEndWatch(HWND hwnd) : m_frontEnd(ActiveFrontEnd()) {
  if (!m_frontEnd) return;
  ++t_depth;
  if (t_flushing) return;  // the front end reading the state it was told of
  HWND top = TopLevelOf(hwnd);
  if (top && std::find(t_changed.begin(), t_changed.end(), top) == t_changed.end()) t_changed.push_back(top);
}

FrontEndWatch::~FrontEndWatch() {
  if (!m_frontEnd || --t_depth > 0) return;
  Flush(m_frontEnd);
}

void HandPendingWindowChanges() {
  if (t_depth > 0) Flush(ActiveFrontEnd());
}

FrontEndModalLoop::FrontEndModalLoop() : m_frontEnd(ActiveFrontEnd()), m_outerDepth(t_depth) {
  if (!m_frontEnd) return;
  Flush(m_frontEnd);
  t_depth = 0;
}

FrontEndModalLoop::~FrontEndModalLoop() {
  if (!m_frontEnd) return;
  Flush(m_frontEnd);
  t_depth = m_outerDepth;
}

}  // namespace lumora::ui
