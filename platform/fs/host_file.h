// What the file calls share: Windows errors of host failures, the checks on
// Windows names, share modes between open handles, and the one way a file is
// opened for a handle or a C stream.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "win/types.h"

namespace lumora {

// The Win32 code for a host errno.
DWORD Win32ErrorOf(int err);
// The errno a C-library call sets for a Win32 code.
int ErrnoOf(DWORD error);
// ERROR_FILE_NOT_FOUND when the folder of `host` exists, else ERROR_PATH_NOT_FOUND.
DWORD MissingError(const std::filesystem::path& host);

// The host path of a Windows file name, or the error Windows gives for it
// (ERROR_INVALID_NAME for a character names cannot hold, ERROR_PATH_NOT_FOUND
// when no drive holds it).
std::optional<std::filesystem::path> ResolveFilePath(std::string_view windowsPath, DWORD* error);

// True when a host file has lost its write permission: Windows' read-only
// attribute. Checked here, so it holds for a root user too.
bool IsReadOnly(const std::filesystem::path& host);

// Sharing: an open file description holds byte locks far past any data, one
// per kind of access it has and kind it denies, so opens in this and every
// other process see each other.
struct ShareRequest {
  bool read = false;
  bool write = false;
  DWORD share = 0;  // FILE_SHARE_*
};
ShareRequest ShareOf(DWORD access, DWORD share);
// ERROR_SHARING_VIOLATION when fd (holding nothing yet) conflicts with an open
// of the same file, else takes fd's locks and gives 0.
DWORD ClaimShare(int fd, const ShareRequest& request);
// True when an open of the file at `host` denies deleting (no FILE_SHARE_DELETE).
bool DeleteDenied(const std::filesystem::path& host);

struct OpenResult {
  int fd = -1;          // -1 on failure
  DWORD error = 0;      // the Win32 code on failure
  bool existed = false;
};
// Opens the file at a host path with a CreateFile disposition, checking the
// read-only attribute and sharing before anything is truncated. The host
// descriptor is opened for reading whenever permitted, so it can hold its
// share locks.
OpenResult OpenHostFile(const std::filesystem::path& host, const ShareRequest& request, DWORD disposition,
                        DWORD attributes);

}  // namespace lumora
