/*
 * Gives a host descriptor the read, write and seek behaviour of a Win32 file handle. Read and
 * Write get their offset from StartOf, transfer in a loop with pread or pwrite, and pass the
 * outcome to Complete, which updates the file pointer and the OVERLAPPED. The pointer is kept in
 * m_position under m_lock, not in the descriptor; Seek moves it and SetEnd resizes the file to it.
 * Transfers finish before the call returns, on overlapped handles too.
 */
#include "file_object.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host_file.h"
#include "lumora/waitable.h"
#include "win/errors.h"
#include "win/files.h"

namespace lumora {
namespace {

constexpr ULONG_PTR kStatusSuccess = 0;
constexpr ULONG_PTR kStatusEndOfFile = 0xC0000011;

}  // namespace

FileObject::FileObject(int fd, bool canRead, bool canWrite, bool overlapped)
    : m_fd(fd), m_canRead(canRead), m_canWrite(canWrite), m_overlapped(overlapped) {}

FileObject::~FileObject() { close(m_fd); }

std::int64_t FileObject::StartOf(const OVERLAPPED* ov) {
  // OffsetHigh = 1 and Offset = 0x10 give 0x100000010. The file pointer plays no part when an
  // OVERLAPPED is passed.
  if (ov) return static_cast<std::int64_t>((static_cast<std::uint64_t>(ov->OffsetHigh) << 32) | ov->Offset);
  std::lock_guard guard(m_lock);
  return m_position;
}

void FileObject::Complete(OVERLAPPED* ov, std::int64_t start, DWORD done, ULONG_PTR status) {
  if (!m_overlapped) {
    std::lock_guard guard(m_lock);
    m_position = start + done;
  }
  if (!ov) return;
  ov->Internal = status;
  ov->InternalHigh = done;
  // Signalled last, so that a thread woken by the event finds the status and count already stored.
  if (ov->hEvent) SignalEvent(ov->hEvent);
}

BOOL FileObject::Read(void* buf, DWORD n, DWORD* done, OVERLAPPED* ov) {
  if (!m_canRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const std::int64_t start = StartOf(ov);
  DWORD got = 0;
  while (got < n) {
    ssize_t r = pread(m_fd, static_cast<char*>(buf) + got, n - got, start + got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      SetLastError(Win32ErrorOf(errno));
      return FALSE;
    }
    if (r == 0) break;
    got += static_cast<DWORD>(r);
  }
  *done = got;
  // A read from at or past the end with an OVERLAPPED reports the end.
  const bool atEnd = ov && got == 0 && n > 0;
  // With 100 bytes in the file and 10 asked for, offset 95 gives 5 bytes and success, while offset
  // 100 gives none and the end status. Without an OVERLAPPED, the second case returns TRUE with a
  // count of 0.
  Complete(ov, start, got, atEnd ? kStatusEndOfFile : kStatusSuccess);
  if (atEnd) {
    SetLastError(ERROR_HANDLE_EOF);
    return FALSE;
  }
  return TRUE;
}

BOOL FileObject::Write(const void* buf, DWORD n, DWORD* done, OVERLAPPED* ov) {
  if (!m_canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const std::int64_t start = StartOf(ov);
  DWORD put = 0;
  while (put < n) {
    ssize_t w = pwrite(m_fd, static_cast<const char*>(buf) + put, n - put, start + put);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      *done = put;
      Complete(ov, start, put, kStatusSuccess);
      SetLastError(Win32ErrorOf(errno));
      return FALSE;
    }
    put += static_cast<DWORD>(w);
  }
  *done = put;
  Complete(ov, start, put, kStatusSuccess);
  return TRUE;
}

BOOL FileObject::Flush() {
  if (!m_canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // EINVAL means that the descriptor's kind cannot be synced, which counts as flushed.
  if (fdatasync(m_fd) != 0 && errno != EINVAL) {
    SetLastError(Win32ErrorOf(errno));
    return FALSE;
  }
  return TRUE;
}

bool FileObject::Seek(std::int64_t distance, DWORD method, std::int64_t* newPosition, DWORD* error) {
  std::int64_t base = 0;
  if (method == FILE_CURRENT) {
    std::lock_guard guard(m_lock);
    base = m_position;
  } else if (method == FILE_END) {
    if (!Size(&base)) {
      *error = Win32ErrorOf(errno);
      return false;
    }
  } else if (method != FILE_BEGIN) {
    *error = ERROR_INVALID_PARAMETER;
    return false;
  }
  // Checked before m_position changes, so a refused seek leaves the pointer where it was. A target
  // past the end is accepted.
  if (base + distance < 0) {
    *error = ERROR_NEGATIVE_SEEK;
    return false;
  }
  // std::mutex is not recursive: this works because the guard of the FILE_CURRENT branch has
  // already gone out of scope.
  std::lock_guard guard(m_lock);
  m_position = base + distance;
  *newPosition = m_position;
  return true;
}

BOOL FileObject::SetEnd() {
  if (!m_canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::int64_t at;
  {
    std::lock_guard guard(m_lock);
    at = m_position;
  }
  // Shortens or lengthens the file; bytes added this way read as zero.
  if (ftruncate(m_fd, at) != 0) {
    SetLastError(Win32ErrorOf(errno));
    return FALSE;
  }
  return TRUE;
}

bool FileObject::Size(std::int64_t* size) {
  struct stat st{};
  if (fstat(m_fd, &st) != 0) return false;
  *size = st.st_size;
  return true;
}

}  // namespace lumora
