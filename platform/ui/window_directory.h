// The machine-wide list of top-level windows: one small file per window under
// <root>/windows/, so FindWindowA and broadcasts see the windows of every
// process. Entries of processes that ended are dropped when met.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win/types.h"

namespace lumora::ui {

struct ListedWindow {
  HWND hwnd = nullptr;
  DWORD pid = 0;
  DWORD tid = 0;
  std::string className;
  std::string title;
};

// Writes (or rewrites, after a title change) the entry of a window of this
// process.
void ListWindow(const ListedWindow& w);
void UnlistWindow(HWND hwnd);
// Drops the entry of hwnd when its process has ended (a process that was
// killed never takes its windows away); for a caller that could not reach it.
void UnlistIfEnded(HWND hwnd);
// Every listed window of a live process, oldest first.
std::vector<ListedWindow> ListedWindows();

}  // namespace lumora::ui
