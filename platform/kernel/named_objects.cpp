#include "named_objects.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "lumora/sysroot.h"

namespace lumora {
namespace {

constexpr std::uint32_t kMagic = 0x4F4B4D4C;  // "LMKO"
constexpr DWORD kErrorFilenameExcedRange = 206;
constexpr std::size_t kMaxFileName = 240;

struct SharedObject {
  std::uint32_t magic;
  std::uint32_t kind;
  char name[MAX_PATH + 4];
  SyncState state;
};

// One lock file serialises creating, opening and removing names across
// processes; the process mutex does the same for its own threads (flock does
// not tell them apart).
std::mutex g_processLock;
// key -> this process's mapping. A mapping is only dropped under
// g_processLock, so the raw pointer stays valid while the lock is held.
struct OpenEntry {
  NamedMapping* raw;
  std::weak_ptr<NamedMapping> weak;
};
std::map<std::string, OpenEntry> g_open;

class RootLock {
 public:
  explicit RootLock(const std::filesystem::path& dir) {
    m_fd = open((dir / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0) flock(m_fd, LOCK_EX);
  }
  ~RootLock() {
    if (m_fd >= 0) close(m_fd);
  }
  RootLock(const RootLock&) = delete;
  RootLock& operator=(const RootLock&) = delete;

 private:
  int m_fd;
};

std::filesystem::path ObjectsDir() {
  auto dir = SystemRoot() / "objects";
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  }
  return dir;
}

// The file name of an object name: the prefix dropped, letters folded (names
// match without regard to case), anything but a plain name character escaped.
// Empty with the error set when the name cannot be used.
std::string KeyOf(std::string_view name, DWORD* error) {
  for (std::string_view prefix : {"Global\\", "Local\\"}) {
    if (name.size() >= prefix.size() && strncasecmp(name.data(), prefix.data(), prefix.size()) == 0) {
      name.remove_prefix(prefix.size());
      break;
    }
  }
  if (name.find('\\') != std::string_view::npos) {
    *error = ERROR_PATH_NOT_FOUND;  // no such name space
    return {};
  }
  std::string key;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - 32);
    if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || std::strchr("._{}-", u)) {
      key += static_cast<char>(u);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      key += '%';
      key += kHex[u >> 4];
      key += kHex[u & 15];
    }
  }
  if (key.empty() || key.size() > kMaxFileName) {
    *error = key.empty() ? ERROR_INVALID_NAME : kErrorFilenameExcedRange;
    return {};
  }
  return key;
}

constexpr std::size_t MappingSize() {
  return (sizeof(SharedObject) + 4095) / 4096 * 4096;
}

SharedObject* MapFile(int fd) {
  void* p = mmap(nullptr, MappingSize(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<SharedObject*>(p);
}

}  // namespace

NamedMapping::NamedMapping(std::filesystem::path dir, std::string key, int fd, SyncState* state,
                           std::uint64_t inode)
    : m_dir(std::move(dir)), m_key(std::move(key)), m_fd(fd), m_state(state), m_inode(inode) {}

NamedMapping::~NamedMapping() {
  std::lock_guard guard(g_processLock);
  RootLock rootLock(m_dir);
  if (auto it = g_open.find(m_key); it != g_open.end() && it->second.raw == this) g_open.erase(it);
  munmap(reinterpret_cast<char*>(m_state) - offsetof(SharedObject, state), MappingSize());
  // Exclusive only when no other process has the name open: then it ends.
  if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) unlink((m_dir / m_key).c_str());
  close(m_fd);
}

NamedOpen OpenNamedObject(std::string_view name, SyncKind kind, bool create, void (*init)(SyncState*, const void*),
                          const void* initArg) {
  NamedOpen result;
  std::string key = KeyOf(name, &result.error);
  if (key.empty()) return result;

  std::lock_guard guard(g_processLock);
  if (auto it = g_open.find(key); it != g_open.end()) {
    if (it->second.raw->State()->kind != kind) {
      result.error = ERROR_INVALID_HANDLE;
      return result;
    }
    result.mapping = it->second.weak.lock();  // null when its last handle is closing
    if (result.mapping) {
      result.existed = true;
      return result;
    }
  }

  auto dir = ObjectsDir();
  RootLock rootLock(dir);
  auto path = dir / key;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0) {
    result.error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    return result;
  }
  bool fresh = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fresh && !create) {  // left behind by processes that all ended
    unlink(path.c_str());
    close(fd);
    result.error = ERROR_FILE_NOT_FOUND;
    return result;
  }
  if (fresh && (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(MappingSize())) != 0)) {
    close(fd);
    result.error = ERROR_NOT_ENOUGH_MEMORY;
    return result;
  }
  SharedObject* obj = MapFile(fd);
  if (!obj) {
    close(fd);
    result.error = ERROR_NOT_ENOUGH_MEMORY;
    return result;
  }
  if (fresh) {
    obj->kind = static_cast<std::uint32_t>(kind);
    std::size_t n = std::min<std::size_t>(name.size(), MAX_PATH);
    std::memcpy(obj->name, name.data(), n);
    obj->name[n] = '\0';
    InitSyncState(&obj->state, kind, true);
    init(&obj->state, initArg);
    obj->magic = kMagic;
  }
  flock(fd, LOCK_SH);  // held for as long as this process has the name open
  if (!fresh && (obj->magic != kMagic || obj->kind != static_cast<std::uint32_t>(kind))) {
    munmap(obj, MappingSize());
    close(fd);
    result.error = ERROR_INVALID_HANDLE;
    return result;
  }
  struct stat st{};
  fstat(fd, &st);
  result.mapping = std::make_shared<NamedMapping>(dir, key, fd, &obj->state, static_cast<std::uint64_t>(st.st_ino));
  g_open[key] = OpenEntry{result.mapping.get(), result.mapping};
  result.existed = !fresh;
  result.error = ERROR_SUCCESS;
  return result;
}

}  // namespace lumora
