// Path-based operations on files and folders.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "host_file.h"
#include "lumora/cp1252.h"
#include "win/errors.h"
#include "win/files.h"

namespace fs = std::filesystem;

namespace {

// The host path for a call's path argument; on failure the last error is set.
std::optional<fs::path> Resolve(LPCSTR path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  DWORD error = 0;
  auto host = lumora::ResolveFilePath(path, &error);
  if (!host) SetLastError(error);
  return host;
}

// Lets a caller set the error and leave in one return statement.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Uses lstat, so a symbolic link is looked at itself: one whose target is gone still exists here
// and can be deleted or moved.
bool Exists(const fs::path& p, struct stat* st) { return lstat(p.c_str(), st) == 0; }

// Copies the bytes of an open source into an open target.
bool CopyBytes(int from, int to) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = read(from, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // One write may take less than it was given. If 40000 of 65536 bytes go out, the next round
    // starts at offset 40000 with 25536 left.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = write(to, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      off += w;
    }
  }
}

}  // namespace

BOOL DeleteFileA(LPCSTR path) {
  auto host = Resolve(path);
  if (!host) return FALSE;
  struct stat st{};
  if (!Exists(*host, &st)) return Fail(lumora::MissingError(*host));
  // On the host, unlink asks for write permission on the folder, not on the file, so read-only
  // files have to be refused here. Read-only means no write bit for owner, group or others: 0444
  // is refused, 0644 goes on.
  if (S_ISDIR(st.st_mode) || (st.st_mode & 0222) == 0) return Fail(ERROR_ACCESS_DENIED);
  if (lumora::DeleteDenied(*host)) return Fail(ERROR_SHARING_VIOLATION);
  if (unlink(host->c_str()) != 0) return Fail(lumora::Win32ErrorOf(errno));
  return TRUE;
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  auto src = Resolve(from);
  if (!src) return FALSE;
  auto dst = Resolve(to);
  if (!dst) return FALSE;
  // The source is opened before the target, so a missing or locked source fails before
  // CREATE_ALWAYS can touch an existing target.
  auto in = lumora::OpenHostFile(*src, lumora::ShareOf(GENERIC_READ, FILE_SHARE_READ), OPEN_EXISTING, 0);
  if (in.fd < 0) return Fail(in.error);
  struct stat st{};
  fstat(in.fd, &st);
  const DWORD attrs = (st.st_mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : 0;
  auto out = lumora::OpenHostFile(*dst, lumora::ShareOf(GENERIC_WRITE, 0), failIfExists ? CREATE_NEW : CREATE_ALWAYS,
                                  attrs);
  if (out.fd < 0) {
    close(in.fd);
    return Fail(out.error);
  }
  const bool ok = CopyBytes(in.fd, out.fd);
  // Saved at once, because the close calls below may change errno.
  const int err = errno;
  close(in.fd);
  close(out.fd);
  if (!ok) return Fail(lumora::Win32ErrorOf(err));
  return TRUE;
}

BOOL MoveFileA(LPCSTR from, LPCSTR to) {
  auto src = Resolve(from);
  if (!src) return FALSE;
  auto dst = Resolve(to);
  if (!dst) return FALSE;
  struct stat st{}, dstSt{};
  if (!Exists(*src, &st)) return Fail(lumora::MissingError(*src));
  fs::path target = *dst;
  if (Exists(*dst, &dstSt)) {
    // Only a change of letter case may name the source itself.
    if (dstSt.st_ino != st.st_ino || dstSt.st_dev != st.st_dev) return Fail(ERROR_ALREADY_EXISTS);
    // *dst names an entry that already exists, so the new spelling has to come from the caller's
    // string: the part after the last separator, or the whole string if there is none. A `to` of
    // "C:\docs\README.TXT" gives README.TXT in the same host folder.
    std::string given(to);
    auto cut = given.find_last_of("\\/");
    target = dst->parent_path() / lumora::Cp1252ToUtf8(cut == std::string::npos ? given : given.substr(cut + 1));
  }
  if (!S_ISDIR(st.st_mode) && lumora::DeleteDenied(*src)) return Fail(ERROR_SHARING_VIOLATION);
  // rename would silently replace an existing file, which is why an occupied target was turned
  // down above.
  if (rename(src->c_str(), target.c_str()) == 0) return TRUE;
  // EXDEV says that the two paths lie on different host file systems. Only that error, and only
  // for something other than a folder, goes on to the copy below; all else ends here.
  if (errno != EXDEV || S_ISDIR(st.st_mode)) {
    return Fail(errno == ENOENT ? lumora::MissingError(target) : lumora::Win32ErrorOf(errno));
  }
  // Across host file systems a file moves as a copy.
  if (!CopyFileA(from, to, TRUE)) return FALSE;
  unlink(src->c_str());
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  auto host = Resolve(path);
  if (!host) return FALSE;
  if (mkdir(host->c_str(), 0777) == 0) return TRUE;
  if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  // For mkdir, ENOENT means that a parent folder is missing, hence the path error and not the file
  // one.
  return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : lumora::Win32ErrorOf(errno));
}

BOOL RemoveDirectoryA(LPCSTR path) {
  auto host = Resolve(path);
  if (!host) return FALSE;
  struct stat st{};
  if (!Exists(*host, &st)) return Fail(lumora::MissingError(*host));
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (rmdir(host->c_str()) == 0) return TRUE;
  return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : lumora::Win32ErrorOf(errno));
}

DWORD GetFileAttributesA(LPCSTR path) {
  auto host = Resolve(path);
  if (!host) return INVALID_FILE_ATTRIBUTES;
  struct stat st{};
  // Follows symbolic links, so the attributes are those of the link's target, unlike the checks
  // made through Exists.
  if (stat(host->c_str(), &st) != 0) {
    SetLastError(lumora::MissingError(*host));
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attrs = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if ((st.st_mode & 0222) == 0) attrs |= FILE_ATTRIBUTE_READONLY;
  return attrs;
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
  auto host = Resolve(path);
  if (!host) return FALSE;
  struct stat st{};
  if (stat(host->c_str(), &st) != 0) return Fail(lumora::MissingError(*host));
  mode_t mode = st.st_mode & 07777;
  // Read-only is the one attribute that has an effect; the others are ignored. Setting it turns
  // 0644 into 0444. Clearing it gives write permission back to the owner alone, so 0666 comes back
  // from a round trip as 0644.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | 0200);
  if (chmod(host->c_str(), mode) != 0) return Fail(lumora::Win32ErrorOf(errno));
  return TRUE;
}
