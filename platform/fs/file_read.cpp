#include "lumora/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumora {

bool ReadRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::vector<std::uint8_t>* bytes,
                     std::string* error) {
  const std::string name = path.string();
  bytes->clear();
  // Non-blocking, so that opening a pipe cannot wait for a writer; the type is checked on the open file.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *error = name + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    *error = name + ": " + std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    *error = name + " is a directory";
    ok = false;
  } else if (!S_ISREG(st.st_mode)) {
    *error = name + " is not a regular file";
    ok = false;
  } else if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    *error = name + " is larger than " + std::to_string(maxBytes) + " bytes";
    ok = false;
  }
  if (ok) bytes->resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (ok && got < bytes->size()) {
    const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = name + ": " + std::strerror(errno);
      ok = false;
    }
    if (n <= 0) break;  // a file that shrank meanwhile: what it holds now
    got += static_cast<std::size_t>(n);
  }
  if (ok) bytes->resize(got);
  ::close(fd);
  return ok;
}

}  // namespace lumora
