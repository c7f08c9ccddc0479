// The system's folders, the current directory and the drive table.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "host_file.h"
#include "lumora/sysroot.h"
#include "win/errors.h"
#include "win/files.h"

namespace fs = std::filesystem;

namespace {

// Atomic because GetWindowsDirectoryA reads it without taking a lock.
std::atomic<bool> g_windowsDirectoryFails{false};

struct DriveInfo {
  UINT type;
  std::string label;
};
// Guards g_drives only. The host folder of a drive is kept by MapDrive and UnmapDrive, so a
// drive's folder and its DriveInfo change in two separate steps.
std::mutex g_driveLock;
std::map<char, DriveInfo> g_drives;  // drives added by tests; C: and Z: are fixed

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Copies text with Windows' rule for a buffer that is too small: the size
// needed, NUL included, and nothing copied.
DWORD CopyOut(const std::string& text, LPSTR buf, DWORD size) {
  // A result below the caller's size means success. "C:\Windows\Temp\" has 16 characters: a size
  // of 16 copies nothing and gives 17, while a size of 17 copies it and gives 16.
  if (!buf || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  text.copy(buf, text.size());
  buf[text.size()] = '\0';
  return static_cast<DWORD>(text.size());
}

// The drive letter of a root path ("D:\", "d:"), or of the current directory for null.
char DriveOf(LPCSTR root) {
  // An empty root counts as null. The first character of WindowsPath is taken as the letter, so
  // that path has to start with its drive.
  if (!root || !*root) return lumora::WindowsPath(fs::current_path())[0];
  return Upper(root[0]);
}

// Returns a copy, so the label can be used after the lock is released. A letter without an entry
// comes back as a fixed drive with no label, which does not prove that the drive exists: callers
// ask DriveFolder first.
DriveInfo InfoOf(char letter) {
  std::lock_guard guard(g_driveLock);
  auto it = g_drives.find(letter);
  return it == g_drives.end() ? DriveInfo{DRIVE_FIXED, ""} : it->second;
}

}  // namespace

namespace lumora {

void AddDrive(char letter, const fs::path& hostFolder, UINT type, const std::string& label) {
  MapDrive(letter, hostFolder);
  std::lock_guard guard(g_driveLock);
  // Keys are upper case, as DriveOf gives them. Adding a letter again replaces its type and label.
  g_drives[Upper(letter)] = DriveInfo{type, label};
}

void RemoveDrive(char letter) {
  // Unmapped first, so a query that starts in between finds no drive, not one that has lost its
  // entry and reads as DRIVE_FIXED.
  UnmapDrive(letter);
  std::lock_guard guard(g_driveLock);
  g_drives.erase(Upper(letter));
}

void SetWindowsDirectoryFails(bool fails) { g_windowsDirectoryFails = fails; }

}  // namespace lumora

DWORD GetTempPathA(DWORD size, LPSTR buf) { return CopyOut("C:\\Windows\\Temp\\", buf, size); }

UINT GetWindowsDirectoryA(LPSTR buf, UINT size) {
  if (g_windowsDirectoryFails) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return CopyOut("C:\\Windows", buf, size);
}

UINT GetSystemDirectoryA(LPSTR buf, UINT size) { return CopyOut("C:\\Windows\\system32", buf, size); }

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
  if (!path || !tempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string folder(path);
  // The name is appended directly later, so "C:\Data" must become "C:\Data\". An empty path stays
  // empty, since a lone backslash would mean a root.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  const std::string pre = std::string(prefix ? prefix : "").substr(0, 3);
  auto host = lumora::HostPath(folder);
  std::error_code ec;
  if (!host || !fs::is_directory(*host, ec)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  auto nameOf = [&](UINT n) {
    // The mask leaves at most four hex digits, so they fit with their NUL: 0x12345 gives "2345".
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", n & 0xFFFF);
    return folder + pre + hex + ".tmp";
  };
  auto copyName = [&](const std::string& name) {
    // The caller passes no buffer size, so the buffer is taken to hold MAX_PATH characters, the
    // NUL among them.
    if (name.size() >= MAX_PATH) return false;
    name.copy(tempFileName, name.size());
    tempFileName[name.size()] = '\0';
    return true;
  };
  // A number given by the caller just forms the name: no file is created, and none is looked for.
  if (unique != 0) {
    if (!copyName(nameOf(unique))) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    return unique & 0xFFFF;
  }
  // Numbers start somewhere different in each process and call, and the
  // first one whose file can be created new wins.
  static std::atomic<unsigned> counter{0};
  const unsigned start = static_cast<unsigned>(getpid()) * 40503u + counter.fetch_add(1) * 7919u;
  for (unsigned i = 0; i < 0xFFFF; ++i) {
    // Keeps n between 1 and 65535, because a result of 0 means failure. A sum of 65534 gives
    // 65535, and 65535 gives 1.
    const UINT n = ((start + i) % 0xFFFF) + 1;
    const std::string name = nameOf(n);
    // Tested before the open, so no file is left behind whose name could not be returned. It also
    // means copyName below cannot fail.
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    auto file = lumora::HostPath(name);
    // O_EXCL makes the test and the creation one step, so two processes cannot both win a name.
    // The empty file stays and reserves it.
    int fd = open(file->c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      copyName(name);
      return n;
    }
    // A taken name moves on to the next number; another error would most likely repeat for each
    // name, so it ends the search.
    if (errno != EEXIST) {
      SetLastError(lumora::Win32ErrorOf(errno));
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buf) {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) {
    SetLastError(lumora::Win32ErrorOf(ec.value()));
    return 0;
  }
  std::string win = lumora::WindowsPath(cwd);
  // Drops a trailing backslash but keeps that of a root: "C:\" has three characters and stays
  // whole.
  if (win.size() > 3 && win.back() == '\\') win.pop_back();
  return CopyOut(win, buf, size);
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  DWORD error = 0;
  auto host = path ? lumora::ResolveFilePath(path, &error) : std::nullopt;
  if (!host) {
    SetLastError(path ? error : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (chdir(host->c_str()) != 0) {
    // ENOTDIR is picked out here because Win32ErrorOf would turn it into ERROR_PATH_NOT_FOUND.
    SetLastError(errno == ENOENT ? lumora::MissingError(*host) : errno == ENOTDIR ? ERROR_DIRECTORY
                                                                                  : lumora::Win32ErrorOf(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD GetLogicalDrives() {
  DWORD mask = 0;
  for (char c = 'A'; c <= 'Z'; ++c) {
    // Bit 0 is A:, so C: alone gives 0x4, and C: with Z: gives 0x2000004.
    if (lumora::DriveFolder(c)) mask |= 1u << (c - 'A');
  }
  return mask;
}

UINT GetDriveTypeA(LPCSTR root) {
  const char letter = DriveOf(root);
  if (!lumora::DriveFolder(letter)) return DRIVE_NO_ROOT_DIR;
  return InfoOf(letter).type;
}

BOOL GetVolumeInformationA(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                           LPDWORD maxComponentLength, LPDWORD fileSystemFlags, LPSTR fileSystemName,
                           DWORD fileSystemNameSize) {
  const char letter = DriveOf(root);
  auto folder = lumora::DriveFolder(letter);
  if (!folder) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::error_code ec;
  // A letter that is mapped to a folder that is not there counts as a drive without a disc, unlike
  // an unmapped letter above.
  if (!fs::is_directory(*folder, ec)) {
    SetLastError(ERROR_NOT_READY);
    return FALSE;
  }
  const DriveInfo info = InfoOf(letter);
  const std::string fileSystem = info.type == DRIVE_CDROM ? "CDFS" : "NTFS";
  // Both buffers are measured before either is written, so a failure leaves all outputs untouched.
  // "NTFS" needs 5 bytes with its NUL.
  if ((volumeName && volumeNameSize < info.label.size() + 1) ||
      (fileSystemName && fileSystemNameSize < fileSystem.size() + 1)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (volumeName) CopyOut(info.label, volumeName, volumeNameSize);
  if (fileSystemName) CopyOut(fileSystem, fileSystemName, fileSystemNameSize);
  // The low byte is the drive letter, so the number differs by drive and stays the same between
  // calls: C: gives 0x4C4D0043.
  if (serial) *serial = 0x4C4D0000u | static_cast<DWORD>(static_cast<unsigned char>(letter));
  if (maxComponentLength) *maxComponentLength = 255;
  // Case-preserving names, and read-only media on a CD.
  if (fileSystemFlags) *fileSystemFlags = info.type == DRIVE_CDROM ? 0x00080000u : 0x00000006u;
  return TRUE;
}
