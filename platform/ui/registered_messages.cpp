// Registered window messages: one list of names for the whole system root
// (<root>/windows/messages.txt, a name per line, appended under an exclusive
// lock), a name's number being 0xC000 plus its line.
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "lumora/sysroot.h"
#include "win/user.h"

namespace {

constexpr UINT kFirst = 0xC000;
constexpr UINT kLast = 0xFFFF;

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

std::mutex g_lock;
std::map<std::string, UINT, CaseLess> g_known;  // numbers never change once given

// The number of name in the list read from fd, appending it when missing.
UINT Lookup(int fd, const std::string& name) {
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
  UINT number = kFirst;
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find('\n', pos);
    if (end == std::string::npos) break;  // a torn last line is no name
    if (strcasecmp(all.substr(pos, end - pos).c_str(), name.c_str()) == 0) return number;
    ++number;
    pos = end + 1;
  }
  if (number > kLast) return 0;
  if (pos != all.size()) ::ftruncate(fd, static_cast<off_t>(pos));
  std::string line = name + '\n';
  return ::pwrite(fd, line.data(), line.size(), static_cast<off_t>(pos)) == static_cast<ssize_t>(line.size()) ? number
                                                                                                             : 0;
}

}  // namespace

UINT RegisterWindowMessageA(LPCSTR text) {
  if (!text || !*text) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string name(text);
  if (name.find_first_of("\r\n") != std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);  // a line break would make it two names
    return 0;
  }
  std::lock_guard guard(g_lock);
  if (auto it = g_known.find(name); it != g_known.end()) return it->second;
  auto dir = lumora::SystemRoot() / "windows";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  int fd = ::open((dir / "messages.txt").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  ::flock(fd, LOCK_EX);
  UINT number = Lookup(fd, name);
  ::close(fd);
  if (!number) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  g_known[name] = number;
  return number;
}
