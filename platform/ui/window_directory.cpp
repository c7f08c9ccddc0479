#include "window_directory.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../kernel/identity.h"
#include "lumora/sysroot.h"

namespace lumora::ui {
namespace {

namespace fs = std::filesystem;

fs::path Folder() {
  fs::path dir = SystemRoot() / "windows";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

std::string FileName(HWND hwnd) {
  char name[32];
  std::snprintf(name, sizeof name, "%016" PRIxPTR ".win", reinterpret_cast<std::uintptr_t>(hwnd));
  return name;
}

// Line 1: pid, process start time, tid; line 2: class; line 3: title.
std::optional<ListedWindow> ReadEntry(const fs::path& file, std::uint64_t* start) {
  std::ifstream in(file);
  std::string head;
  ListedWindow w;
  if (!std::getline(in, head) || !std::getline(in, w.className)) return std::nullopt;
  std::getline(in, w.title);
  std::uintptr_t hwnd = 0;
  if (std::sscanf(file.filename().c_str(), "%" SCNxPTR, &hwnd) != 1) return std::nullopt;
  if (std::sscanf(head.c_str(), "%u %" SCNu64 " %u", &w.pid, start, &w.tid) != 3) return std::nullopt;
  w.hwnd = reinterpret_cast<HWND>(hwnd);
  return w;
}

// Titles and class names are one line each: a line break would end them.
std::string OneLine(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  return s;
}

}  // namespace

void ListWindow(const ListedWindow& w) {
  fs::path dir = Folder();
  fs::path file = dir / FileName(w.hwnd);
  fs::path temp = file;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << w.pid << ' ' << CurrentStartTime() << ' ' << w.tid << '\n'
        << OneLine(w.className) << '\n'
        << OneLine(w.title) << '\n';
  }
  std::error_code ec;
  fs::rename(temp, file, ec);  // readers see the old entry or the new, never half
}

void UnlistWindow(HWND hwnd) {
  std::error_code ec;
  fs::remove(Folder() / FileName(hwnd), ec);
}

void UnlistIfEnded(HWND hwnd) {
  const fs::path file = Folder() / FileName(hwnd);
  std::uint64_t start = 0;
  auto w = ReadEntry(file, &start);
  std::error_code ec;
  if (w && ProcessHasEnded(static_cast<pid_t>(w->pid), start)) fs::remove(file, ec);
}

std::vector<ListedWindow> ListedWindows() {
  std::vector<ListedWindow> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Folder(), ec)) {
    if (entry.path().extension() != ".win") continue;
    std::uint64_t start = 0;
    auto w = ReadEntry(entry.path(), &start);
    if (!w) continue;
    if (ProcessHasEnded(static_cast<pid_t>(w->pid), start)) {
      fs::remove(entry.path(), ec);
      continue;
    }
    out.push_back(std::move(*w));
  }
  // Handles grow with creation within a process; across processes the order
  // is by process id, which is all a caller can rely on either way.
  std::sort(out.begin(), out.end(), [](const ListedWindow& a, const ListedWindow& b) { return a.hwnd < b.hwnd; });
  return out;
}

}  // namespace lumora::ui
