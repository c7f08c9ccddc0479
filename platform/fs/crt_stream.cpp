// C streams on Windows paths. Binary streams are plain host streams; text
// streams are host streams over a translating layer (fopencookie).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host_file.h"
#include "win/crt.h"
#include "win/errors.h"
#include "win/files.h"

namespace {

struct Mode {
  bool read = false;
  bool write = false;
  bool append = false;
  bool truncate = false;
  bool create = false;
  bool text = true;
};

// "r", "w" or "a", then any of "+", "b", "t" and the runtime's hint letters.
bool ParseMode(const char* mode, Mode* out) {
  if (!mode) return false;
  switch (*mode) {
    case 'r': out->read = true; break;
    case 'w': out->write = out->truncate = out->create = true; break;
    case 'a': out->write = out->append = out->create = true; break;
    default: return false;
  }
  for (const char* p = mode + 1; *p; ++p) {
    switch (*p) {
      case '+': out->read = out->write = true; break;
      case 'b': out->text = false; break;
      case 't': out->text = true; break;
      case 'c': case 'n': case 'N': case 'S': case 'R': case 'T': case 'D': break;
      default: return false;
    }
  }
  return true;
}

DWORD ShareOfFlag(int shflag) {
  switch (shflag) {
    case _SH_DENYRW: return 0;
    case _SH_DENYWR: return FILE_SHARE_READ;
    case _SH_DENYRD: return FILE_SHARE_WRITE;
    default: return FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
}

// The text layer. Reads go through a raw buffer so a CR at its end can look
// at the next byte; positions are always byte offsets in the file.
class TextStream {
 public:
  TextStream(int fd, bool append) : m_fd(fd), m_append(append) {}
  ~TextStream() { close(m_fd); }

  void Attach(FILE* file) { m_file = file; }

  ssize_t Read(char* out, size_t n) {
    ForgetStdioOffset();
    m_error = false;
    size_t produced = 0;
    while (produced < n) {
      if (m_index == m_raw.size() && !Fill(false)) break;
      if (m_index == m_raw.size()) break;
      char c = m_raw[m_index];
      if (c == '\r') {
        if (m_index + 1 == m_raw.size() && !Fill(true)) return produced ? static_cast<ssize_t>(produced) : -1;
        if (m_index + 1 < m_raw.size() && m_raw[m_index + 1] == '\n') {
          ++m_index;
          c = '\n';
        }
      }
      ++m_index;
      out[produced++] = c;
    }
    if (m_error && produced == 0) return -1;
    return static_cast<ssize_t>(produced);
  }

  ssize_t Write(const char* data, size_t n) {
    ForgetStdioOffset();
    std::string text;
    text.reserve(n + n / 8);
    for (size_t i = 0; i < n; ++i) {
      if (data[i] == '\n') text += '\r';
      text += data[i];
    }
    std::int64_t at = Position();
    if (!m_append && lseek(m_fd, at, SEEK_SET) < 0) return -1;
    for (size_t off = 0; off < text.size();) {
      ssize_t w = write(m_fd, text.data() + off, text.size() - off);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return -1;
      off += static_cast<size_t>(w);
    }
    // With O_APPEND the write went to the end, wherever that was.
    Reset(lseek(m_fd, 0, SEEK_CUR));
    return static_cast<ssize_t>(n);
  }

  int Seek(off64_t* offset, int whence) {
    std::int64_t base = 0;
    if (whence == SEEK_CUR) {
      base = Position();
    } else if (whence == SEEK_END) {
      struct stat st{};
      if (fstat(m_fd, &st) != 0) return -1;
      base = st.st_size;
    } else if (whence != SEEK_SET) {
      errno = EINVAL;
      return -1;
    }
    if (base + *offset < 0) {
      errno = EINVAL;
      return -1;
    }
    Reset(base + *offset);
    *offset = m_rawStart;
    return 0;
  }

 private:
  std::int64_t Position() const { return m_rawStart + static_cast<std::int64_t>(m_index); }

  void Reset(std::int64_t at) {
    m_raw.clear();
    m_index = 0;
    m_rawStart = at;
  }

  // Reads more raw bytes: after the unread ones, or (keep) appended to them.
  bool Fill(bool keep) {
    if (!keep) Reset(Position());
    char chunk[4096];
    for (;;) {
      ssize_t r = pread(m_fd, chunk, sizeof chunk, m_rawStart + static_cast<std::int64_t>(m_raw.size()));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        m_error = true;
        return false;
      }
      m_raw.insert(m_raw.end(), chunk, chunk + r);
      return true;
    }
  }

  // The host library keeps a cached offset that it advances by the bytes it
  // sees, which in text mode are not the bytes in the file. Marking it
  // unknown makes ftell ask Seek each time.
  void ForgetStdioOffset() {
    if (m_file) m_file->_offset = -1;
  }

  int m_fd;
  bool m_append;
  FILE* m_file = nullptr;
  std::vector<char> m_raw;
  size_t m_index = 0;
  std::int64_t m_rawStart = 0;
  bool m_error = false;
};

FILE* OpenText(int fd, const Mode& m, const char* hostMode) {
  auto* stream = new TextStream(fd, m.append);
  cookie_io_functions_t io{};
  io.read = [](void* c, char* buf, size_t n) { return static_cast<TextStream*>(c)->Read(buf, n); };
  io.write = [](void* c, const char* buf, size_t n) { return static_cast<TextStream*>(c)->Write(buf, n); };
  io.seek = [](void* c, off64_t* off, int whence) { return static_cast<TextStream*>(c)->Seek(off, whence); };
  io.close = [](void* c) {
    delete static_cast<TextStream*>(c);
    return 0;
  };
  FILE* file = fopencookie(stream, hostMode, io);
  if (!file) {
    delete stream;
    return nullptr;
  }
  stream->Attach(file);
  // Unbuffered, so the host library holds no translated bytes that would
  // make its positions differ from the file's; the layer buffers reads.
  setvbuf(file, nullptr, _IONBF, 0);
  if (m.append) {
    off64_t end = 0;
    stream->Seek(&end, SEEK_END);
  }
  return file;
}

// The host mode that matches a parsed one.
std::string HostModeOf(const Mode& m) {
  std::string mode = m.append ? "a" : m.truncate ? "w" : "r";
  if (m.read && m.write) mode += '+';
  return mode;
}

int FailErrno(int err) {
  errno = err;
  return -1;
}

}  // namespace

FILE* _fsopen(const char* path, const char* mode, int shflag) {
  Mode m;
  if (!path || !ParseMode(mode, &m)) {
    errno = EINVAL;
    return nullptr;
  }
  DWORD error = 0;
  auto host = lumora::ResolveFilePath(path, &error);
  if (!host) {
    errno = lumora::ErrnoOf(error);
    return nullptr;
  }
  const DWORD access = (m.read ? GENERIC_READ : 0) | (m.write ? GENERIC_WRITE : 0);
  const DWORD disposition = m.truncate ? CREATE_ALWAYS : m.create ? OPEN_ALWAYS : OPEN_EXISTING;
  auto opened = lumora::OpenHostFile(*host, lumora::ShareOf(access, ShareOfFlag(shflag)), disposition, 0);
  if (opened.fd < 0) {
    errno = lumora::ErrnoOf(opened.error);
    return nullptr;
  }
  int fd = opened.fd;
  if (m.append) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND);
  const std::string hostMode = HostModeOf(m);
  FILE* file = m.text ? OpenText(fd, m, hostMode.c_str()) : fdopen(fd, hostMode.c_str());
  if (!file) {
    const int err = errno;
    if (!m.text) close(fd);
    errno = err;
  }
  return file;
}

FILE* win_fopen(const char* path, const char* mode) { return _fsopen(path, mode, _SH_DENYNO); }

int _mkdir(const char* path) {
  if (CreateDirectoryA(path, nullptr)) return 0;
  return FailErrno(GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : lumora::ErrnoOf(GetLastError()));
}

int _rmdir(const char* path) {
  if (RemoveDirectoryA(path)) return 0;
  return FailErrno(lumora::ErrnoOf(GetLastError()));
}

int win_remove(const char* path) {
  if (DeleteFileA(path)) return 0;
  return FailErrno(lumora::ErrnoOf(GetLastError()));
}
