#include "hive.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "lumora/sysroot.h"
#include "lumora/clock.h"
#include "win/errors.h"

namespace lumora::reg {
namespace {

constexpr const char* kLockFile = ".lock";
constexpr const char* kGenerationFile = ".generations";
constexpr std::size_t kGenerationBytes = 4096;

// What a fresh root's HKLM holds (ANSI strings, stored as REG_SZ).
struct SeedValue {
  const char* key;
  const char* name;  // null: the key alone
  const char* data;
};
constexpr const char* kWizardKey =
    "SYSTEM\\CurrentControlSet\\Control\\StillImage\\Events\\ScanButton\\{D13E3F25-1688-45A0-9743-759EB35CDF9A}";
constexpr SeedValue kMachineSeed[] = {
    {"Software\\Classes", nullptr, nullptr},
    {"Software\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir", "C:\\Program Files\\Common Files"},
    {"Software\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir (x86)", "C:\\Program Files (x86)\\Common Files"},
    // The 32-bit view's common files folder is the (x86) one, as on 64-bit Windows.
    {"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir",
     "C:\\Program Files (x86)\\Common Files"},
    {"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir (x86)",
     "C:\\Program Files (x86)\\Common Files"},
    // Windows' imaging service: its two device managers, and the scan button
    // event with the Scanner and Camera Wizard's own registration.
    {"Software\\Classes\\CLSID\\{A1F4E726-8CF1-11D1-BF92-0060081ED811}", "", "WIA Device Manager"},
    {"Software\\Classes\\CLSID\\{B6C292BC-7C88-41EE-8B54-8EC92617E599}", "", "WIA Device Manager 2"},
    {"SYSTEM\\CurrentControlSet\\Control\\StillImage\\Events\\ScanButton", "GUID",
     "{A6C5A715-8C6E-11D2-977A-0000F87A926F}"},
    {kWizardKey, "Name", "Scanner and Camera Wizard"},
    {kWizardKey, "Desc", "Copy pictures from a scanner or camera"},
    {kWizardKey, "Icon", "sti.dll,0"},
};

void SeedMachine(Key& root, FILETIME now) {
  for (const SeedValue& seed : kMachineSeed) {
    Key* key = &root;
    for (const auto& part : SplitKeyPath(seed.key)) key = &key->EnsureSubkey(part, now);
    if (!seed.name) continue;
    std::vector<BYTE> data = AnsiToStoredString(seed.data);
    data.push_back(0);
    data.push_back(0);
    key->SetValue(seed.name, 1 /* REG_SZ */, std::move(data));
  }
}

FILETIME FromTimespec(const timespec& ts) {
  std::uint64_t v = (static_cast<std::uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull +
                    static_cast<std::uint64_t>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

void FillIdentity(const struct stat& st, FileIdentity* id) {
  id->exists = true;
  id->dev = st.st_dev;
  id->ino = st.st_ino;
  id->size = st.st_size;
  id->mtime = st.st_mtim;
  id->ctime = st.st_ctim;
}

// Holds the registry folder's lock file exclusively for its lifetime. The file is
// opened per use, so a forked child never shares the parent's lock.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& dir) {
    fd_ = ::open((dir / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes the whole text to a temporary file and renames it over path, so readers and a
// writer killed half-way only ever leave the old file or the new one. The new file's
// descriptor, or -1.
int ReplaceFile(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (!WriteAll(fd, text) || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool ReadWholeFile(int fd, std::string* out) {
  out->clear();
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

bool FileIdentity::operator==(const FileIdentity& o) const {
  return exists == o.exists && generation == o.generation &&
         (!exists || (dev == o.dev && ino == o.ino && size == o.size && SameTime(mtime, o.mtime) &&
                      SameTime(ctime, o.ctime)));
}

FILETIME NowFileTime() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return ft;
}

Hive::Hive(std::string_view rootName, std::string fileName, int slot, bool seedOnCreate)
    : rootName_(rootName), fileName_(std::move(fileName)), slot_(slot), seedOnCreate_(seedOnCreate),
      root_(std::make_unique<Key>()) {}

void Hive::ResetIfRootMoved() {
  const std::filesystem::path& root = SystemRoot();
  if (root.native() == rootFolder_) return;
  if (generations_) ::munmap(generations_, kGenerationBytes);
  generations_ = nullptr;
  KeepFile(-1);
  rootFolder_ = root.native();
  dir_ = root / "registry";
  path_ = dir_ / fileName_;
  root_ = std::make_unique<Key>();
  haveCache_ = false;
  ++serial_;
}

// The mapped counter this hive's writers bump; null when the file cannot be had.
std::uint64_t* Hive::Generation() {
  if (!generations_) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    int fd = ::open((dir_ / kGenerationFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Growing only: a concurrent opener that already sized it loses nothing.
    if (::fstat(fd, &st) == 0 && st.st_size < static_cast<off_t>(kGenerationBytes)) {
      if (::ftruncate(fd, kGenerationBytes) != 0) {
        ::close(fd);
        return nullptr;
      }
    }
    void* p = ::mmap(nullptr, kGenerationBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return nullptr;
    generations_ = p;
  }
  return static_cast<std::uint64_t*>(generations_) + slot_;
}

void Hive::KeepFile(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

FileIdentity Hive::CurrentIdentity() {
  FileIdentity id;
  if (std::uint64_t* gen = Generation()) id.generation = std::atomic_ref<std::uint64_t>(*gen).load();
  struct stat st {};
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_nlink > 0) {
    FillIdentity(st, &id);  // still the hive: an edit in place shows in its size and times
  } else if (::stat(path_.c_str(), &st) == 0) {
    FillIdentity(st, &id);
  }
  return id;
}

LONG Hive::Load(const FileIdentity& seen) {
  auto fresh = std::make_unique<Key>();
  FileIdentity id = seen;
  std::string problem;
  LONG state = ERROR_SUCCESS;
  if (seen.exists) {
    int fd = ::open(FilePath().c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    std::string text;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !ReadWholeFile(fd, &text)) {
      problem = FilePath().string() + ": cannot be read";
    } else {
      FillIdentity(st, &id);  // what was read, even if the file was replaced meanwhile
      std::vector<KeyBlock> blocks;
      if (!ParseRegText(text, FilePath().string(), &blocks, &problem) ||
          !ApplyBlocks(*fresh, rootName_, blocks, FromTimespec(st.st_mtim), FilePath().string(), &problem)) {
        state = ERROR_REGISTRY_CORRUPT;
      }
    }
    KeepFile(fd);
    if (!problem.empty()) state = ERROR_REGISTRY_CORRUPT;
  }
  if (!seen.exists) KeepFile(-1);
  if (state != ERROR_SUCCESS) {
    std::fprintf(stderr, "lumora registry: %s (the hive is left as it is; calls fail with ERROR_REGISTRY_CORRUPT)\n",
                 problem.c_str());
    fresh = std::make_unique<Key>();
  }
  root_ = std::move(fresh);
  cached_ = id;
  haveCache_ = true;
  state_ = state;
  ++serial_;
  return state;
}

LONG Hive::Refresh() {
  ResetIfRootMoved();
  FileIdentity id = CurrentIdentity();
  if (haveCache_ && id == cached_) return state_;
  if (!id.exists && seedOnCreate_) return CommitLocked(nullptr);
  return Load(id);
}

LONG Hive::Commit(const Change& change) {
  ResetIfRootMoved();
  return CommitLocked(&change);
}

LONG Hive::CommitLocked(const Change* change) {
  FolderLock lock(dir_);
  if (!lock.Held()) return ERROR_CANTWRITE;
  // Another process may have written since this one last looked: start from its tree.
  FileIdentity id = CurrentIdentity();
  FILETIME now = NowFileTime();
  bool changed = false;
  if (!id.exists && seedOnCreate_) {
    root_ = std::make_unique<Key>();
    SeedMachine(*root_, now);
    state_ = ERROR_SUCCESS;
    changed = true;
  } else if (!haveCache_ || !(id == cached_)) {
    if (LONG r = Load(id); r != ERROR_SUCCESS) return r;
  } else if (state_ != ERROR_SUCCESS) {
    return state_;
  }
  LONG r = change ? (*change)(*root_, now, &changed) : ERROR_SUCCESS;
  if (!changed) return r;
  ++serial_;
  std::string text = RegFileHeader();
  AppendKeyText(*root_, std::string(rootName_), true, &text);
  int fd = ReplaceFile(path_, text);
  if (fd < 0) {
    haveCache_ = false;  // the tree in memory is not what the file holds: read it again
    return ERROR_CANTWRITE;
  }
  KeepFile(fd);
  if (std::uint64_t* gen = Generation()) std::atomic_ref<std::uint64_t>(*gen).fetch_add(1);
  cached_ = CurrentIdentity();
  haveCache_ = true;
  return r;
}

std::string_view HiveRootOf(const KeyBlock& block) {
  return block.root == kClassesRoot ? kLocalMachine : block.root;
}

std::vector<std::string> HivePathOf(const KeyBlock& block) {
  std::vector<std::string> path;
  if (block.root == kClassesRoot) path = {"Software", "Classes"};
  path.insert(path.end(), block.path.begin(), block.path.end());
  return path;
}

bool ApplyBlocks(Key& root, std::string_view hiveRoot, const std::vector<KeyBlock>& blocks, FILETIME now,
                 std::string_view source, std::string* error) {
  auto fail = [&](const KeyBlock& b, const std::string& what) {
    *error = std::string(source) + ":" + std::to_string(b.line) + ": " + what;
    return false;
  };
  // Files list a key's subkeys right after it: the keys of the last path are kept, so
  // each block walks only the part of its path that is new.
  std::vector<std::string> lastPath;
  std::vector<Key*> lastKeys;  // lastKeys[i] is the key of lastPath[0..i]
  for (const KeyBlock& block : blocks) {
    if (HiveRootOf(block) != hiveRoot) return fail(block, "a key of another hive (" + std::string(block.root) + ")");
    std::vector<std::string> path = HivePathOf(block);
    if (block.remove) {
      std::string leaf = path.back();
      path.pop_back();
      if (Key* parent = FindPath(root, path); parent && parent->RemoveSubkey(leaf)) parent->SetLastWrite(now);
      lastPath.clear();
      lastKeys.clear();
      continue;
    }
    std::size_t same = 0;
    while (same < path.size() && same < lastPath.size() && path[same] == lastPath[same]) ++same;
    lastKeys.resize(same);
    Key* key = same ? lastKeys.back() : &root;
    for (std::size_t i = same; i < path.size(); ++i) {
      key = &key->EnsureSubkey(path[i], now);
      lastKeys.push_back(key);
    }
    lastPath = std::move(path);
    for (const ValueLine& v : block.values) {
      if (v.remove ? key->RemoveValue(v.name) : (key->SetValue(v.name, v.type, v.data), true)) key->SetLastWrite(now);
    }
  }
  // Stated times last, so no later change in the text moves them.
  for (const KeyBlock& block : blocks) {
    if (!block.hasLastWrite || block.remove) continue;
    if (Key* key = FindPath(root, HivePathOf(block))) key->SetLastWrite(block.lastWrite);
  }
  return true;
}

Hive& LocalMachineHive() {
  static Hive hive(kLocalMachine, "HKLM.reg", 0, true);
  return hive;
}

Hive& CurrentUserHive() {
  static Hive hive(kCurrentUser, "HKCU.reg", 1, false);
  return hive;
}

}  // namespace lumora::reg
