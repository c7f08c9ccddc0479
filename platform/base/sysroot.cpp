/*
 * Translates Windows path names in code page 1252 to host paths in UTF-8 and back, through a table
 * that maps drive letters to host folders. The root and the C and Z drives are set up on first
 * need or by SetSystemRoot. HostPath picks a starting folder from the drive or the current
 * directory and walks the components down from it; WindowsPath finds the longest drive folder that
 * holds the path. One non-recursive mutex guards root and table, so HostPath calls the locking
 * functions without holding it.
 */
#include "lumora/sysroot.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "lumora/cp1252.h"

namespace fs = std::filesystem;

namespace lumora {
namespace {

std::mutex g_lock;
fs::path g_root;
bool g_rootReady = false;
int g_bitness = 64;
std::map<char, fs::path> g_drives;  // upper-case letter -> host folder

void CreateLayout(const fs::path& root) {
  std::error_code ec;
  for (const char* sub : {"drive_c/Windows/Temp", "drive_c/Windows/system32", "drive_c/Windows/twain_32",
                          "drive_c/Program Files/Common Files",
                          "drive_c/Program Files (x86)/Common Files", "registry"}) {
    fs::create_directories(root / sub, ec);
  }
}

fs::path DefaultRoot() {
  if (const char* env = std::getenv("LUMORA_SYSROOT"); env && *env) return env;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local/state/lumora";
}

// Callers hold g_lock.
void EnsureRootLocked() {
  if (g_rootReady) return;
  // Made absolute once, so a later change of the current directory does not move the root.
  g_root = fs::absolute(DefaultRoot());
  CreateLayout(g_root);
  g_drives['C'] = g_root / "drive_c";
  g_drives['Z'] = "/";
  g_rootReady = true;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows folds names without regard to case; ASCII and the Latin-1 letters
// of 1252 cover the names the system uses.
std::string FoldName(std::string_view ansi) {
  std::string out(ansi);
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    // Lower and upper case lie 32 apart in both ranges: 0xE9 becomes 0xC9. 0xF7 is the division
    // sign, and 0xFF has its capital outside this pattern, so both stay.
    if (u >= 'a' && u <= 'z') c = static_cast<char>(u - 32);
    else if (u >= 0xE0 && u <= 0xFE && u != 0xF7) c = static_cast<char>(u - 32);
  }
  return out;
}

// The entry of dir whose name matches component, preferring an exact match.
fs::path MatchComponent(const fs::path& dir, const std::string& component) {
  std::string utf8 = Cp1252ToUtf8(component);
  fs::path exact = dir / utf8;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as an existing entry.
  if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) return exact;
  std::string want = FoldName(component);
  std::vector<std::string> candidates;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (FoldName(Utf8ToCp1252(name)) == want) candidates.push_back(name);
  }
  if (candidates.empty()) return exact;  // missing: keep the case given
  // Directory order is unspecified; sorting makes the pick repeatable when several names differ
  // only in case.
  std::sort(candidates.begin(), candidates.end());
  return dir / candidates.front();
}

std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(std::move(cur));
      // A moved-from string has an unspecified value, so it is cleared before reuse. Empty pieces
      // are dropped: "\a\\b/" gives "a" and "b".
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(std::move(cur));
  return parts;
}

fs::path Resolve(const fs::path& base, const std::vector<std::string>& parts) {
  // The stack holds the folder reached after each component, so ".." steps back by popping,
  // without asking the file system. The base stays at the bottom: "C:\..\..\Windows" ends in the
  // Windows folder of C.
  std::vector<fs::path> stack{base};
  for (const auto& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (stack.size() > 1) stack.pop_back();
      continue;
    }
    // Windows drops trailing dots and blanks of a component.
    std::string name = part;
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    if (name.empty()) continue;
    stack.push_back(MatchComponent(stack.back(), name));
  }
  return stack.back();
}

}  // namespace

const fs::path& SystemRoot() {
  std::lock_guard guard(g_lock);
  EnsureRootLocked();
  return g_root;
}

void SetSystemRoot(const fs::path& root) {
  std::lock_guard guard(g_lock);
  g_root = fs::absolute(root);
  CreateLayout(g_root);
  // Drives mapped under the previous root are dropped too; setting g_rootReady below keeps
  // EnsureRootLocked from putting the default root back.
  g_drives.clear();
  g_drives['C'] = g_root / "drive_c";
  g_drives['Z'] = "/";
  g_rootReady = true;
}

int ProcessBitness() { return g_bitness; }
void SetProcessBitness(int bits) { g_bitness = bits; }

void MapDrive(char letter, const fs::path& hostFolder) {
  std::lock_guard guard(g_lock);
  // The defaults go in first; otherwise a later first use would overwrite a mapping made here for
  // C or Z.
  EnsureRootLocked();
  g_drives[Upper(letter)] = hostFolder;
}

void UnmapDrive(char letter) {
  std::lock_guard guard(g_lock);
  EnsureRootLocked();
  g_drives.erase(Upper(letter));
}

std::optional<fs::path> DriveFolder(char letter) {
  std::lock_guard guard(g_lock);
  EnsureRootLocked();
  auto it = g_drives.find(Upper(letter));
  if (it == g_drives.end()) return std::nullopt;
  return it->second;
}

bool IsDevicePath(std::string_view p) {
  return p.size() > 4 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/') && p[2] == '.' &&
         (p[3] == '\\' || p[3] == '/');
}

std::optional<fs::path> HostPath(std::string_view win) {
  if (win.empty() || IsDevicePath(win)) return std::nullopt;
  const bool hasDrive = win.size() >= 2 && win[1] == ':' &&
                        ((win[0] >= 'A' && win[0] <= 'Z') || (win[0] >= 'a' && win[0] <= 'z'));
  if (hasDrive) {
    auto folder = DriveFolder(win[0]);
    if (!folder) return std::nullopt;
    return Resolve(*folder, SplitComponents(win.substr(2)));
  }
  const bool rooted = win[0] == '\\' || win[0] == '/';
  if (rooted) {
    // "\\server\share" names are not reached by the system.
    if (win.size() > 1 && (win[1] == '\\' || win[1] == '/')) return std::nullopt;
    // A path with a leading separator but no drive belongs to the drive of the current directory,
    // which is the first letter of its Windows form.
    std::string cwd = WindowsPath(fs::current_path());
    auto folder = DriveFolder(cwd.empty() ? 'C' : cwd[0]);
    if (!folder) return std::nullopt;
    return Resolve(*folder, SplitComponents(win));
  }
  return Resolve(fs::current_path(), SplitComponents(win));
}

std::string WindowsPath(const fs::path& hostPath) {
  fs::path p = fs::absolute(hostPath).lexically_normal();
  std::string best;
  std::size_t bestLen = 0;
  char bestLetter = 'Z';
  {
    std::lock_guard guard(g_lock);
    EnsureRootLocked();
    for (const auto& [letter, folder] : g_drives) {
      fs::path f = folder.lexically_normal();
      std::string fs_ = f.string();
      while (fs_.size() > 1 && fs_.back() == '/') fs_.pop_back();
      std::string ps = p.string();
      // The character after the prefix must be a separator, so "/r/drive_c2" is not taken to lie
      // under "/r/drive_c". The folder "/" already ends in one and needs its own case.
      bool under = ps == fs_ || (ps.size() > fs_.size() && ps.compare(0, fs_.size(), fs_) == 0 &&
                                 (ps[fs_.size()] == '/' || fs_ == "/"));
      // The longest folder wins, so C beats Z for a path under drive_c although "/" matches as
      // well. On equal lengths the later letter wins, as the map runs in ascending order.
      if (under && fs_.size() >= bestLen) {
        bestLen = fs_.size();
        bestLetter = letter;
        best = ps.substr(fs_ == "/" ? 1 : fs_.size());
      }
    }
  }
  std::string out;
  out += bestLetter;
  out += ":\\";
  std::string rest = best;
  while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
  std::replace(rest.begin(), rest.end(), '/', '\\');
  out += Utf8ToCp1252(rest);
  return out;
}

}  // namespace lumora
