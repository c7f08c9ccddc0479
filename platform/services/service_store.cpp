/*
 * Keeps each service's state in a small text file of key=value lines, so that it outlives a
 * process and is shared by those on the same system root. UpdateService is the one way in: it
 * takes the lock, reads the file over the defaults, lets the caller's function change the state in
 * memory, and writes the whole of it back. Callers that just want to look go the same way. The
 * lock is held throughout, so no change made by another process in between can be lost.
 */
#include "service_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lumora/sysroot.h"

namespace lumora::svc {
namespace {

// Creates the folder when needed. An error is not reported here; opening files in it then fails.
std::filesystem::path Folder() {
  auto folder = SystemRoot() / "services";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

// Service names ignore case, so "STISVC" and "stisvc" share one file. The cast is needed because
// tolower is undefined for negative char values.
std::string FileName(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// A fresh root knows only the Still Image service.
StoredService Default(const std::string& name) {
  StoredService s;
  s.record.setup.installed = FileName(name) == "stisvc";
  return s;
}

StoredService Read(const std::filesystem::path& file, const std::string& name) {
  // Starting from the defaults means that a missing file, or a key missing from it, leaves the
  // default in place.
  StoredService s = Default(name);
  std::ifstream in(file);
  if (!in) return s;
  ServiceSetup& setup = s.record.setup;
  for (std::string line; std::getline(in, line);) {
    // Splits at the first '=', so a program's command line may contain more of them.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    // Parsed for every line, and 0 for text that isn't a number; "program" uses the text itself.
    const unsigned long long n = std::strtoull(value.c_str(), nullptr, 10);
    if (key == "installed") setup.installed = n != 0;
    if (key == "state") setup.state = static_cast<DWORD>(n);
    if (key == "acceptsstop") setup.acceptsStop = n != 0;
    if (key == "stopms") setup.stopMs = static_cast<DWORD>(n);
    if (key == "disabled") setup.disabled = n != 0;
    if (key == "window") setup.monitorWindow = n != 0;
    if (key == "program") setup.program = value;
    if (key == "starts") s.record.starts = static_cast<unsigned>(n);
    if (key == "stoprequests") s.record.stopRequests = static_cast<unsigned>(n);
    if (key == "stopdue") s.stopDueMs = n;
    if (key == "pid") s.pid = static_cast<long>(n);
  }
  return s;
}

void Write(const std::filesystem::path& file, const StoredService& s) {
  const ServiceSetup& setup = s.record.setup;
  std::ostringstream out;
  // The keys must match those in Read, which skips a key it doesn't know without a word.
  out << "installed=" << setup.installed << "\nstate=" << setup.state << "\nacceptsstop=" << setup.acceptsStop
      << "\nstopms=" << setup.stopMs << "\ndisabled=" << setup.disabled << "\nwindow=" << setup.monitorWindow
      << "\nprogram=" << setup.program << "\nstarts=" << s.record.starts << "\nstoprequests=" << s.record.stopRequests
      << "\nstopdue=" << s.stopDueMs << "\npid=" << s.pid << "\n";
  // Written beside and renamed over, so a reader never sees half a file.
  auto tmp = file;
  // The same folder means the same file system, which rename needs to replace the file in one
  // step. The fixed name is enough because the lock admits one writer at a time.
  tmp += ".new";
  std::ofstream(tmp, std::ios::trunc) << out.str();
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
}

// Holds an exclusive lock for as long as it lives. Each instance opens the file anew, so the lock
// also keeps threads of one process apart.
class StoreLock {
 public:
  // A file of its own is locked because the service files are replaced by renaming. O_CLOEXEC
  // keeps the lock from passing to a program started meanwhile.
  StoreLock() : m_fd(open((Folder() / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (m_fd >= 0) flock(m_fd, LOCK_EX);
  }
  ~StoreLock() {
    // Closing the descriptor releases the lock.
    if (m_fd >= 0) close(m_fd);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int m_fd;
};

}  // namespace

// The function passed in must not call UpdateService again: the inner call would wait for ever for
// the lock held by the outer one.
void UpdateService(const std::string& name, const std::function<void(StoredService&)>& change) {
  StoreLock lock;
  const auto file = Folder() / FileName(name);
  StoredService s = Read(file, name);
  change(s);
  Write(file, s);
}

}  // namespace lumora::svc
