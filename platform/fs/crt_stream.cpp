// C streams on Windows paths. Binary streams are plain host streams; text
// streams are host streams over a translating layer (fopencookie).
//
// A text stream buffers as the Windows runtime's does: the host library holds
// written text until fflush, a full buffer, a seek or the close, and the layer
// writes what it holds, translated, in one write. So a line written with its
// newline and flushed reaches a file shared by several processes whole. The
// host library counts positions in the bytes it holds, which in text mode are
// not the bytes in the file; the layer adds the difference when it is asked
// for a position (ftell).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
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

// The runtime's stream buffer size.
constexpr std::size_t kStreamBuffer = 4096;

// The text layer. Reads go through a raw buffer so a CR at its end can look
// at the next byte; positions are always byte offsets in the file.
class TextStream {
 public:
  TextStream(int fd, bool append) : m_fd(fd), m_append(append) {}
  ~TextStream() { close(m_fd); }

  void Attach(FILE* file) { m_file = file; }
  char* Buffer() { return m_buffer.data(); }

  ssize_t Read(char* out, size_t n) {
    ForgetStdioOffset();
    m_error = false;
    // What the host library keeps unread of a fill of its buffer is told
    // back as a position later (HeldReadStart).
    m_fill = HostFill{};
    if (std::exchange(m_seekedToBlock, false) && IsBlockSeekRead(out, n)) {
      // The host seeks to a set position by way of the block below it and a
      // read of the bytes in between, counted as file bytes. Reading none
      // makes it seek on from the block by that count instead.
      return 0;
    }
    m_fill.valid = m_file && out == m_file->_IO_buf_base;
    m_fill.start = Position();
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
          if (m_fill.valid) m_fill.crlf.push_back(produced);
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
    m_seekedToBlock = false;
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
      base = HeldReadStart();
      if (*offset == 0) {  // ftell: the host goes on reading from what it holds
        *offset = base + HeldWriteGrowth();
        return 0;
      }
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
    m_seekedToBlock = whence == SEEK_SET && m_rawStart % kStreamBuffer == 0;
    *offset = m_rawStart + HeldWriteGrowth();
    return 0;
  }

 private:
  std::int64_t Position() const { return m_rawStart + static_cast<std::int64_t>(m_index); }

  // The position the host library's unread bytes start at in the file, plus
  // their count: the host subtracts that count from what Seek reports.
  std::int64_t HeldReadStart() const {
    if (!m_fill.valid || !m_file || m_file->_IO_write_ptr > m_file->_IO_write_base) return Position();
    const char* base = m_file->_IO_buf_base;
    const char* next = m_file->_IO_read_ptr;
    const char* end = m_file->_IO_read_end;
    if (!base || next < base || end < next) return Position();
    auto at = static_cast<std::size_t>(next - base);
    std::int64_t collapsed = 0;
    for (std::size_t i : m_fill.crlf) collapsed += i < at ? 1 : 0;
    return m_fill.start + static_cast<std::int64_t>(at) + collapsed + (end - next);
  }

  // A read that follows a seek to a block start and is not the host filling
  // its emptied buffer for a read of its own: the host's seek at work.
  bool IsBlockSeekRead(const char* out, size_t n) const {
    if (!m_file || out != m_file->_IO_buf_base) return false;
    const bool ownFill = n == static_cast<size_t>(m_file->_IO_buf_end - m_file->_IO_buf_base) &&
                         m_file->_IO_read_end == m_file->_IO_buf_base && m_file->_IO_write_end == m_file->_IO_buf_base;
    return !ownFill;
  }

  // The CRs that the host library's written bytes gain on their way to the
  // file: the host adds only its own count to what Seek reports.
  std::int64_t HeldWriteGrowth() const {
    if (!m_file || m_file->_IO_write_ptr <= m_file->_IO_write_base) return 0;
    return std::count(m_file->_IO_write_base, m_file->_IO_write_ptr, '\n');
  }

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
  std::array<char, kStreamBuffer> m_buffer{};  // the host library's, freed after its last flush
  FILE* m_file = nullptr;
  std::vector<char> m_raw;
  size_t m_index = 0;
  std::int64_t m_rawStart = 0;
  bool m_error = false;
  bool m_seekedToBlock = false;
  // The last fill of the host library's buffer: where it began in the file
  // and at which bytes of it a CR LF became "\n".
  struct HostFill {
    bool valid = false;
    std::int64_t start = 0;
    std::vector<std::size_t> crlf;
  } m_fill;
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
  setvbuf(file, stream->Buffer(), _IOFBF, kStreamBuffer);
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
