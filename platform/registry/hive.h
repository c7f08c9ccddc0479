// A hive file and its parsed tree, shared by every process of the system
// root. Readers re-validate the cached tree on each call by the file's
// identity and a generation counter the writers bump, so a read costs one
// fstat, not a parse. Writers work under an exclusive lock file: re-read, change,
// write a temporary file, rename it over the hive.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "key_tree.h"
#include "reg_text.h"
#include "win/types.h"

namespace lumora::reg {

// What tells one state of a hive file from another.
struct FileIdentity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  std::uint64_t generation = 0;
  bool operator==(const FileIdentity& o) const;
};

class Hive {
 public:
  // rootName is kLocalMachine or kCurrentUser; slot picks its generation counter.
  Hive(std::string_view rootName, std::string fileName, int slot, bool seedOnCreate);
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;

  std::string_view RootName() const { return rootName_; }
  const std::filesystem::path& FilePath() const { return path_; }

  // Brings the tree up to date with the file. ERROR_REGISTRY_CORRUPT while the file is bad.
  LONG Refresh();
  const Key& Root() const { return *root_; }
  // Changes whenever the tree in memory does, so callers can keep pointers into it.
  std::uint64_t Serial() const { return serial_; }

  // Changes the tree; sets *changed when there is something to write.
  using Change = std::function<LONG(Key& root, FILETIME now, bool* changed)>;
  // Runs change on the newest tree under the cross-process lock and writes the hive
  // atomically when it changed. Nothing is written while the file is bad.
  LONG Commit(const Change& change);

 private:
  LONG CommitLocked(const Change* change);  // null: only seed a missing file
  FileIdentity CurrentIdentity();
  LONG Load(const FileIdentity& seen);
  void KeepFile(int fd);
  void ResetIfRootMoved();
  std::uint64_t* Generation();

  std::string_view rootName_;
  std::string fileName_;
  int slot_;
  bool seedOnCreate_;
  std::string rootFolder_;  // the system root the paths below belong to
  std::filesystem::path dir_;
  std::filesystem::path path_;
  // The file the tree was read from, kept open: fstat on it is the cheapest check that
  // nobody changed it, and a link count of 0 tells it was replaced.
  int fd_ = -1;
  std::unique_ptr<Key> root_;
  FileIdentity cached_;
  bool haveCache_ = false;
  LONG state_ = 0;  // ERROR_SUCCESS or ERROR_REGISTRY_CORRUPT for the cached identity
  std::uint64_t serial_ = 1;
  void* generations_ = nullptr;  // the mapped counter file of dir_
};

Hive& LocalMachineHive();
Hive& CurrentUserHive();

// Applies parsed blocks to a hive's tree. Every key and value they touch is stamped `now`,
// then the blocks' own last-write times are set. False with error "source:line: what" for
// a block of another hive.
bool ApplyBlocks(Key& root, std::string_view hiveRoot, const std::vector<KeyBlock>& blocks, FILETIME now,
                 std::string_view source, std::string* error);
// The hive root a block's keys live in (HKCR's in HKLM) and their path there.
std::string_view HiveRootOf(const KeyBlock& block);
std::vector<std::string> HivePathOf(const KeyBlock& block);

FILETIME NowFileTime();

}  // namespace lumora::reg
