// File mappings: views of files, and named shared memory that every process
// of the system root sees (backed by a file under <root>/objects/mappings).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "file_object.h"
#include "host_file.h"
#include "lumora/handles.h"
#include "lumora/sysroot.h"
#include "win/errors.h"
#include "win/files.h"
#include "win/memory.h"

namespace fs = std::filesystem;

namespace {

// View offsets must be multiples of this: 65536 is accepted, 4096 gives ERROR_MAPPED_ALIGNMENT.
constexpr std::uint64_t kAllocationGranularity = 64 * 1024;

// A named mapping's backing file holds a shared lock on kInUse for each
// handle's open description, so a creator can tell a live object from a file
// left behind; kCreating serialises creators.
constexpr off_t kInUse = 0;
// Held just while OpenNamed runs. Both constants are lock positions, and the locks are advisory,
// so the mapped bytes at 0 and 1 remain ordinary data.
constexpr off_t kCreating = 1;

// Restarts after a signal. Without `wait`, a conflicting lock gives false at once.
bool LockByte(int fd, short type, off_t byte, bool wait) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool HeldByOthers(int fd, off_t byte) {
  struct flock fl{};
  // A write lock conflicts with the shared locks of users, so a single user is enough to be
  // noticed. This descriptor's own lock does not count.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

class MappingObject final : public lumora::KernelObject {
 public:
  // Takes over fd and closes it in the destructor. For a named mapping that also gives up its
  // kInUse lock, so the name stays live while a handle or a view refers to this object.
  MappingObject(int fd, std::uint64_t size, bool writable) : m_fd(fd), m_size(size), m_writable(writable) {}
  ~MappingObject() override { close(m_fd); }
  int Fd() const { return m_fd; }
  std::uint64_t Size() const { return m_size; }
  bool Writable() const { return m_writable; }

 private:
  int m_fd;
  std::uint64_t m_size;
  bool m_writable;
};

// A view keeps its mapping alive, as on Windows, after the handle is closed.
struct View {
  // Kept because UnmapViewOfFile receives just the address, while munmap needs the length.
  size_t length;
  std::shared_ptr<MappingObject> mapping;
};
std::mutex g_viewLock;
std::map<std::uintptr_t, View> g_views;

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// The backing file of a name: "Local\" is this session, the one there is;
// other characters than letters and digits are escaped.
fs::path BackingFile(std::string_view name) {
  // A bare "Local\" is not stripped, as that would leave an empty name. "Local\Score" and "Score"
  // share one file.
  if (name.size() > 6 && (name.substr(0, 6) == "Local\\" || name.substr(0, 6) == "local\\")) name.remove_prefix(6);
  std::string file;
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
        c == '.') {
      file += static_cast<char>(c);
    } else {
      char esc[4];
      // Four bytes hold the percent sign, two digits and the NUL. A space becomes "%20", and a
      // percent sign itself "%25", so an escaped name cannot be confused with one that contained
      // the escape.
      std::snprintf(esc, sizeof esc, "%%%02X", c);
      file += esc;
    }
  }
  return lumora::SystemRoot() / "objects" / "mappings" / file;
}

// Opens (or with `create`, creates) the named object's backing file and marks
// this open as a user. *existed tells whether a live object was there.
int OpenNamed(std::string_view name, bool create, std::uint64_t size, bool* existed, std::uint64_t* actualSize,
              DWORD* error) {
  const fs::path file = BackingFile(name);
  std::error_code ec;
  if (create) fs::create_directories(file.parent_path(), ec);
  // Opened for both reading and writing even by a read-only user, since the shared lock needs the
  // first and the exclusive lock the second.
  int fd = open(file.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  if (fd < 0) {
    *error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : lumora::Win32ErrorOf(errno);
    return -1;
  }
  // Waits for another creator or opener to finish. Without it, two creators could both find no
  // user, and the second would empty the object that the first had just set up.
  LockByte(fd, F_WRLCK, kCreating, true);
  *existed = HeldByOthers(fd, kInUse);
  struct stat st{};
  fstat(fd, &st);
  *actualSize = static_cast<std::uint64_t>(st.st_size);
  DWORD failure = 0;
  if (!*existed && !create) {
    failure = ERROR_FILE_NOT_FOUND;  // a file left behind by objects that are gone
  } else if (!*existed) {
    // A new object starts zeroed, whatever an old one left.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) failure = lumora::Win32ErrorOf(errno);
    *actualSize = size;
  }
  // Taken before kCreating is released, so the next creator already sees this user. With the two
  // steps swapped, it could take the file for a leftover and clear it. No wait is needed, as
  // kInUse receives shared locks only.
  if (!failure) LockByte(fd, F_RDLCK, kInUse, false);
  LockByte(fd, F_UNLCK, kCreating, false);
  if (failure) {
    close(fd);
    *error = failure;
    return -1;
  }
  return fd;
}

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCSTR name) {
  // The protection is in the low byte; the flags above it are not looked at.
  const DWORD page = protect & 0xFF;
  if (page != PAGE_READONLY && page != PAGE_READWRITE) return Fail(ERROR_INVALID_PARAMETER);
  const bool writable = page == PAGE_READWRITE;
  std::uint64_t size = (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;

  if (file == INVALID_HANDLE_VALUE) {
    if (size == 0) return Fail(ERROR_INVALID_PARAMETER);
    if (!name) {
      // Memory without a name in the file system, which lasts until its last descriptor and view
      // are gone.
      int fd = memfd_create("lumora-mapping", MFD_CLOEXEC);
      if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        // The error is worked out before close, which may overwrite errno.
        DWORD e = errno == ENOSPC || errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : lumora::Win32ErrorOf(errno);
        if (fd >= 0) close(fd);
        return Fail(e);
      }
      SetLastError(ERROR_SUCCESS);
      return lumora::InsertHandle(std::make_shared<MappingObject>(fd, size, writable));
    }
    bool existed = false;
    std::uint64_t actual = 0;
    DWORD error = 0;
    int fd = OpenNamed(name, true, size, &existed, &actual, &error);
    if (fd < 0) return Fail(error);
    // Both outcomes return a handle, so the last error is the caller's one sign that it joined an
    // existing object. The handle then carries that object's size, not the size asked for.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return lumora::InsertHandle(std::make_shared<MappingObject>(fd, actual, writable));
  }

  auto source = lumora::LookupHandleAs<lumora::FileObject>(file);
  if (!source) return Fail(ERROR_INVALID_HANDLE);
  // Reading is needed even for a writable mapping, because each view is mapped readable.
  if (!source->CanRead() || (writable && !source->CanWrite())) return Fail(ERROR_ACCESS_DENIED);
  std::int64_t current = 0;
  source->Size(&current);
  // A size of 0 means the whole file, so an empty file has nothing to map.
  if (size == 0) {
    if (current == 0) return Fail(ERROR_FILE_INVALID);
    size = static_cast<std::uint64_t>(current);
  }
  // Only a writable mapping may grow the file: asking for 4096 bytes of a 100-byte file extends it
  // to 4096, or is denied if read-only. A smaller size does not shorten the file.
  if (size > static_cast<std::uint64_t>(current)) {
    if (!writable) return Fail(ERROR_ACCESS_DENIED);
    if (ftruncate(source->Fd(), static_cast<off_t>(size)) != 0) return Fail(lumora::Win32ErrorOf(errno));
  }
  // The mapping gets its own descriptor, so it outlives the file handle. Both share one open file
  // description, so locks tied to that last until both are closed.
  int fd = fcntl(source->Fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Fail(lumora::Win32ErrorOf(errno));
  SetLastError(ERROR_SUCCESS);
  return lumora::InsertHandle(std::make_shared<MappingObject>(fd, size, writable));
}

HANDLE OpenFileMappingA(DWORD access, BOOL, LPCSTR name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  bool existed = false;
  std::uint64_t size = 0;
  DWORD error = 0;
  int fd = OpenNamed(name, false, 0, &existed, &size, &error);
  if (fd < 0) return Fail(error);
  // The size comes from the backing file, and the access asked for here decides whether later
  // views may write.
  return lumora::InsertHandle(std::make_shared<MappingObject>(fd, size, (access & FILE_MAP_WRITE) != 0));
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  auto map = lumora::LookupHandleAs<MappingObject>(mapping);
  if (!map) return Fail(ERROR_INVALID_HANDLE);
  const std::uint64_t offset = (static_cast<std::uint64_t>(offsetHigh) << 32) | offsetLow;
  if (offset % kAllocationGranularity != 0) return Fail(ERROR_MAPPED_ALIGNMENT);
  // A copy view's writes stay private to it, so it is allowed on a read-only mapping.
  const bool copy = access == FILE_MAP_COPY;
  const bool write = copy || (access & FILE_MAP_WRITE);
  if (write && !copy && !map->Writable()) return Fail(ERROR_ACCESS_DENIED);
  // Must precede the subtractions below, which are unsigned and would wrap. With a size of 100000
  // and an offset of 65536, a length of 0 maps the remaining 34464 bytes, and 40000 is refused.
  if (offset >= map->Size()) return Fail(ERROR_INVALID_PARAMETER);
  if (bytes == 0) bytes = static_cast<SIZE_T>(map->Size() - offset);
  if (bytes > map->Size() - offset) return Fail(ERROR_INVALID_PARAMETER);
  // Asked before mmap, so a failure here leaves no view to undo.
  if (lumora::ShouldFailAllocation()) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  void* view = mmap(nullptr, bytes, PROT_READ | (write ? PROT_WRITE : 0), copy ? MAP_PRIVATE : MAP_SHARED, map->Fd(),
                    static_cast<off_t>(offset));
  if (view == MAP_FAILED) return Fail(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : lumora::Win32ErrorOf(errno));
  std::lock_guard guard(g_viewLock);
  g_views[reinterpret_cast<std::uintptr_t>(view)] = View{bytes, std::move(map)};
  return view;
}

BOOL UnmapViewOfFile(LPCVOID view) {
  // Declared outside the locked block, so the mapping is released after the lock is gone and the
  // memory unmapped. That release may close the last descriptor.
  View v;
  {
    std::lock_guard guard(g_viewLock);
    // The exact start address is required: one inside a view, or one already unmapped, gives
    // ERROR_INVALID_ADDRESS.
    auto it = g_views.find(reinterpret_cast<std::uintptr_t>(view));
    if (it == g_views.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    v = std::move(it->second);
    // Erased before munmap, because the address can be reused the moment it is free. In the other
    // order, another thread could map a view there and this call would erase the new entry.
    g_views.erase(it);
  }
  munmap(const_cast<void*>(view), v.length);
  return TRUE;
}
