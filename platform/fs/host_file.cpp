/*
 * Opens host files under Windows' rules for names, dispositions and sharing, and translates errors
 * both ways. ResolveFilePath checks a name and finds its host path, ShareOf turns access and share
 * flags into a request, and OpenHostFile opens the file, claims the request through ClaimShare and
 * truncates last. The claims are locks tied to the open file description, so closing its last
 * descriptor releases them and no release call exists. Failures are handed back as Win32 codes;
 * setting the last error is left to the callers.
 */
#include "host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "lumora/sysroot.h"
#include "win/errors.h"
#include "win/files.h"

namespace fs = std::filesystem;

namespace lumora {
namespace {

// The share lock bytes, far beyond any file's data.
constexpr off_t kShareBase = 0x7FFFFFFF00000000LL;
// Each value is an offset from kShareBase. Processes find each other's claims by these positions,
// so all of them must use the same order.
enum ShareByte : off_t { kHasRead, kHasWrite, kDeniesRead, kDeniesWrite, kDeniesDelete };

// Opens in this process check and claim under one lock, so they never race.
std::mutex g_shareLock;

// Zeroing the struct matters: the F_OFD commands require l_pid to be 0.
struct flock ByteLock(short type, ShareByte byte) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareBase + byte;
  fl.l_len = 1;
  return fl;
}

// Whether another open file description holds the byte. A file system
// without these locks shares freely.
bool Held(int fd, ShareByte byte) {
  // Asks about a write lock because that conflicts with the read locks Hold places. The
  // descriptor's own locks are not reported, and a free byte comes back as F_UNLCK.
  struct flock fl = ByteLock(F_WRLCK, byte);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

void Hold(int fd, ShareByte byte) {
  // A read lock lets many opens hold one byte together, for instance several readers on kHasRead.
  // It needs a descriptor that is open for reading.
  struct flock fl = ByteLock(F_RDLCK, byte);
  fcntl(fd, F_OFD_SETLK, &fl);
}

bool ValidNameChar(unsigned char c) {
  if (c < 0x20) return false;
  switch (c) {
    case '<': case '>': case '"': case '|': case '?': case '*':
      return false;
    default:
      return true;
  }
}

}  // namespace

// ENOENT and EEXIST have one fixed code here. Callers that need a finer answer test errno first,
// as OpenHostFile does with MissingError and ERROR_FILE_EXISTS.
DWORD Win32ErrorOf(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EISDIR: case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC: case EDQUOT: case EFBIG: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    default: return ERROR_GEN_FAILURE;
  }
}

// Not the inverse of Win32ErrorOf: ENOTDIR becomes ERROR_PATH_NOT_FOUND there, which becomes
// ENOENT here.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EINVAL;
  }
}

DWORD MissingError(const fs::path& host) {
  std::error_code ec;
  return fs::is_directory(host.parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

std::optional<fs::path> ResolveFilePath(std::string_view win, DWORD* error) {
  if (win.empty()) {
    *error = ERROR_PATH_NOT_FOUND;
    return std::nullopt;
  }
  // A ':' belongs only to the drive.
  const size_t start = win.size() >= 2 && win[1] == ':' ? 2 : 0;
  for (size_t i = start; i < win.size(); ++i) {
    auto c = static_cast<unsigned char>(win[i]);
    if (!ValidNameChar(c) || c == ':') {
      *error = ERROR_INVALID_NAME;
      return std::nullopt;
    }
  }
  auto host = HostPath(win);
  if (!host) *error = ERROR_PATH_NOT_FOUND;
  return host;
}

bool IsReadOnly(const fs::path& host) {
  struct stat st{};
  // All three write bits must be clear: 0444 is read-only, 0644 is not. A file that cannot be
  // examined counts as writable.
  return stat(host.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

ShareRequest ShareOf(DWORD access, DWORD share) {
  ShareRequest r;
  r.read = access & (GENERIC_READ | GENERIC_ALL);
  r.write = access & (GENERIC_WRITE | GENERIC_ALL);
  r.share = share;
  return r;
}

DWORD ClaimShare(int fd, const ShareRequest& r) {
  std::lock_guard guard(g_shareLock);
  // Conflicts are checked in both directions: what others deny against this access, and what
  // others already do against what this open denies. After a reader that shares only reading, a
  // second such reader passes, but a writer meets kDeniesWrite.
  if ((r.read && Held(fd, kDeniesRead)) || (r.write && Held(fd, kDeniesWrite)) ||
      (!(r.share & FILE_SHARE_READ) && Held(fd, kHasRead)) ||
      (!(r.share & FILE_SHARE_WRITE) && Held(fd, kHasWrite))) {
    return ERROR_SHARING_VIOLATION;
  }
  // Claims start after every check has passed, so a refused open leaves no lock behind.
  if (r.read) Hold(fd, kHasRead);
  if (r.write) Hold(fd, kHasWrite);
  if (!(r.share & FILE_SHARE_READ)) Hold(fd, kDeniesRead);
  if (!(r.share & FILE_SHARE_WRITE)) Hold(fd, kDeniesWrite);
  if (!(r.share & FILE_SHARE_DELETE)) Hold(fd, kDeniesDelete);
  return 0;
}

bool DeleteDenied(const fs::path& host) {
  // A fresh descriptor sees the locks of this process's other opens too, and closing it leaves
  // those locks in place.
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool denied;
  {
    std::lock_guard guard(g_shareLock);
    denied = Held(fd, kDeniesDelete);
  }
  close(fd);
  return denied;
}

OpenResult OpenHostFile(const fs::path& host, const ShareRequest& r, DWORD disposition, DWORD attributes) {
  OpenResult out;
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (disposition == TRUNCATE_EXISTING && !r.write)) {
    out.error = ERROR_INVALID_PARAMETER;
    return out;
  }
  struct stat st{};
  out.existed = stat(host.c_str(), &st) == 0;
  if (out.existed && S_ISDIR(st.st_mode)) {
    out.error = ERROR_ACCESS_DENIED;
    return out;
  }
  if (!out.existed && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
    out.error = MissingError(host);
    return out;
  }
  if (out.existed && disposition == CREATE_NEW) {
    out.error = ERROR_FILE_EXISTS;
    return out;
  }
  const bool truncate = out.existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  // The mode bits are tested here because a root user's open would succeed regardless.
  // CREATE_ALWAYS is refused even when just reading was asked for, since it would empty the file.
  if (out.existed && (st.st_mode & 0222) == 0 && (r.write || truncate)) {
    out.error = ERROR_ACCESS_DENIED;
    return out;
  }
  // O_EXCL reveals a file that appeared after the stat. O_TRUNC is left out because the data must
  // survive if the share claim fails.
  int flags = O_CLOEXEC | (out.existed ? 0 : O_CREAT | O_EXCL);
  const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  // Reading and writing is tried first because the share locks need a readable descriptor. If
  // permissions forbid it, the next open asks for just the access needed.
  int fd = open(host.c_str(), flags | O_RDWR, mode);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    fd = open(host.c_str(), flags | (r.write || truncate ? O_WRONLY : O_RDONLY), mode);
  }
  // Made by another process since the stat: opened as the existing file it now is.
  if (fd < 0 && errno == EEXIST && disposition != CREATE_NEW) return OpenHostFile(host, r, disposition, attributes);
  if (fd < 0) {
    out.error = errno == ENOENT ? MissingError(host) : errno == EEXIST ? ERROR_FILE_EXISTS : Win32ErrorOf(errno);
    return out;
  }
  if (DWORD e = ClaimShare(fd, r)) {
    close(fd);
    out.error = e;
    return out;
  }
  // Comes after the claim, so a sharing conflict never costs another open its data. The error is
  // read before close, which may change errno.
  if (truncate && ftruncate(fd, 0) != 0) {
    out.error = Win32ErrorOf(errno);
    close(fd);
    return out;
  }
  out.fd = fd;
  return out;
}

}  // namespace lumora
