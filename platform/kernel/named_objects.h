// Named kernel objects: one small file per name under <root>/objects/, mapped
// by every process that opens the name. Each opening process holds a shared
// flock on the file for as long as it has a handle, so a name lives exactly
// while some live process has it open (the kernel drops a dead process's
// locks); the last one out removes the file.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "sync_state.h"
#include "win/errors.h"
#include "win/types.h"

namespace lumora {

class NamedMapping {
 public:
  NamedMapping(std::filesystem::path dir, std::string key, int fd, SyncState* state, std::uint64_t inode);
  ~NamedMapping();
  NamedMapping(const NamedMapping&) = delete;
  NamedMapping& operator=(const NamedMapping&) = delete;

  SyncState* State() const { return m_state; }
  std::uint64_t Inode() const { return m_inode; }

 private:
  std::filesystem::path m_dir;  // the root's objects folder when it was opened
  std::string m_key;
  int m_fd;
  SyncState* m_state;
  std::uint64_t m_inode;
};

struct NamedOpen {
  std::shared_ptr<NamedMapping> mapping;  // null on failure
  bool existed = false;
  DWORD error = ERROR_SUCCESS;
};

// Opens the object called name ("Global\" and "Local\" prefixes name the one
// machine-wide space). With create, a missing name is made and `init` sets up
// its fresh state; otherwise a missing name fails with ERROR_FILE_NOT_FOUND.
// An existing name of another kind fails with ERROR_INVALID_HANDLE.
NamedOpen OpenNamedObject(std::string_view name, SyncKind kind, bool create, void (*init)(SyncState*, const void*),
                          const void* initArg);

}  // namespace lumora
