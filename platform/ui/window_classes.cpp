// Window classes: the ones a process registers, and the system classes every
// process has (the dialog class and the dialogs' controls).
#include <strings.h>

#include <map>

#include "system_classes.h"
#include "window_table.h"

namespace lumora::ui {
namespace {

// Names differing only in case compare as equal, which makes them one key in the maps. This is
// what makes registration and lookup case-blind.
struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};
using ClassMap = std::map<std::string, std::shared_ptr<WindowClass>, CaseLess>;

// Callers hold TableLock for as long as they use the map or an iterator into it.
ClassMap& Registered() {
  static auto* classes = new ClassMap;  // outlives windows destroyed at exit
  return *classes;
}

// Built from SystemClasses() on first use and not changed afterwards. These records keep atom 0,
// as only RegisterClassA hands out atoms.
ClassMap& System() {
  static auto* classes = [] {
    auto* map = new ClassMap;
    for (const SystemClass& sc : SystemClasses()) {
      auto cls = std::make_shared<WindowClass>();
      cls->name = sc.name;
      cls->info.lpfnWndProc = sc.proc;
      cls->info.cbWndExtra = sc.windowExtra;
      cls->info.lpszClassName = cls->name.c_str();
      cls->system = true;
      (*map)[cls->name] = cls;
    }
    return map;
  }();
  return *classes;
}

ATOM g_nextAtom = 0xC000;

}  // namespace

// A registered class hides a system class of the same name. Takes TableLock itself, which is not
// recursive, so a caller must not already hold it. The returned pointer keeps the record alive
// even if the class is unregistered meanwhile.
std::shared_ptr<WindowClass> FindClass(const char* name) {
  if (!name) return nullptr;
  std::lock_guard guard(TableLock());
  if (auto it = Registered().find(name); it != Registered().end()) return it->second;
  if (auto it = System().find(name); it != System().end()) return it->second;
  return nullptr;
}

}  // namespace lumora::ui

ATOM RegisterClassA(const WNDCLASSA* wc) {
  using namespace lumora::ui;
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard guard(TableLock());
  // Only the process's own classes count as duplicates, so a system class's name can be registered
  // too.
  if (Registered().count(wc->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto cls = std::make_shared<WindowClass>();
  cls->name = wc->lpszClassName;
  cls->info = *wc;
  // The struct copy still points at the caller's string, which may go away after the call. Point
  // it at the record's own name instead, which must be set by then.
  cls->info.lpszClassName = cls->name.c_str();
  cls->info.lpszMenuName = nullptr;
  cls->atom = g_nextAtom++;
  Registered()[cls->name] = cls;
  return cls->atom;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  using namespace lumora::ui;
  std::lock_guard guard(TableLock());
  // System classes are not searched, so asking to unregister one reports that it does not exist. A
  // null name ends the same way.
  auto it = className ? Registered().find(className) : Registered().end();
  if (it == Registered().end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Checked under the lock already held, as ClassInUseLocked requires.
  if (ClassInUseLocked(it->second.get())) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  Registered().erase(it);
  return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR className, LPWNDCLASSA wc) {
  // FindClass has released the lock by now, but `cls` keeps the record alive during the copy. The
  // copied lpszClassName points into that record, so it is only good while the record lives.
  auto cls = lumora::ui::FindClass(className);
  if (!cls || !wc) {
    // When the class is unknown and wc is null as well, the unknown class is what gets reported.
    SetLastError(cls ? ERROR_INVALID_PARAMETER : ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *wc = cls->info;
  return TRUE;
}
