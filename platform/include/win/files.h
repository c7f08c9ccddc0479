// Files, folders, drives and file mappings on Windows paths, and the calls
// that every file-like handle shares (ReadFile, WriteFile, CloseHandle, ...).
#pragma once

#include <filesystem>
#include <string>

#include "win/types.h"

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD GENERIC_EXECUTE = 0x20000000;
constexpr DWORD GENERIC_ALL = 0x10000000;

constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_COPY = 0x0001;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// Win32 codes only the file calls give.

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAA) == 320);
static_assert(offsetof(WIN32_FIND_DATAA, nFileSizeHigh) == 28);
static_assert(offsetof(WIN32_FIND_DATAA, cFileName) == 44);
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;
using PWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// Opens or creates a file (or a "\\.\" device) with Windows' access, sharing
// and disposition rules: a sharing conflict with an open handle of any process
// gives ERROR_SHARING_VIOLATION; CREATE_ALWAYS and OPEN_ALWAYS of an existing
// file succeed with ERROR_ALREADY_EXISTS as the last error.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// The same for a wide path (a name 1252 cannot hold fails with ERROR_INVALID_NAME).
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// Read and write on any file-like handle. On a file a short read at the end is
// success with fewer bytes; with an OVERLAPPED the I/O happens at its offset,
// completes at once, and signals its hEvent.
BOOL ReadFile(HANDLE h, LPVOID buf, DWORD toRead, LPDWORD read, LPOVERLAPPED ov);
BOOL WriteFile(HANDLE h, LPCVOID buf, DWORD toWrite, LPDWORD written, LPOVERLAPPED ov);
BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     LPOVERLAPPED ov);
BOOL GetOverlappedResult(HANDLE h, LPOVERLAPPED ov, LPDWORD transferred, BOOL wait);
BOOL CancelIo(HANDLE h);
BOOL FlushFileBuffers(HANDLE h);
// Closes a handle of any kind; ERROR_INVALID_HANDLE for one that is not open.
BOOL CloseHandle(HANDLE h);

// Moves the file pointer; with `high` the distance is 64-bit (high:low). A
// position before the start fails with ERROR_NEGATIVE_SEEK.
DWORD SetFilePointer(HANDLE h, LONG distance, PLONG high, DWORD method);
BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method);
// Cuts or extends the file at the file pointer.
BOOL SetEndOfFile(HANDLE h);
DWORD GetFileSize(HANDLE h, LPDWORD high);
BOOL GetFileSizeEx(HANDLE h, PLARGE_INTEGER size);

// Fails on a missing file, a folder, a read-only file (ERROR_ACCESS_DENIED)
// and a file open without FILE_SHARE_DELETE (ERROR_SHARING_VIOLATION).
BOOL DeleteFileA(LPCSTR path);
// Copies contents and the read-only attribute; overwrites unless failIfExists.
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
// Renames a file or folder; fails with ERROR_ALREADY_EXISTS when the target exists.
BOOL MoveFileA(LPCSTR from, LPCSTR to);
// No intermediate folders; ERROR_ALREADY_EXISTS when the name exists.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES sa);
// ERROR_DIR_NOT_EMPTY when the folder holds anything.
BOOL RemoveDirectoryA(LPCSTR path);

// Lists a folder's entries matching the last component (* and ?, "*.*" is
// every name, letter case ignored), "." and ".." included below a drive's
// root. No match gives ERROR_FILE_NOT_FOUND, a missing folder
// ERROR_PATH_NOT_FOUND, the end ERROR_NO_MORE_FILES.
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);

// A file gives FILE_ATTRIBUTE_ARCHIVE, a folder FILE_ATTRIBUTE_DIRECTORY, each
// with FILE_ATTRIBUTE_READONLY when not writable; INVALID_FILE_ATTRIBUTES when missing.
DWORD GetFileAttributesA(LPCSTR path);
// Only FILE_ATTRIBUTE_READONLY is kept (as the host's write permission).
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);

// The folder calls copy into the caller's buffer and return the length; when
// it is too small they return the size needed, NUL included.
// "C:\Windows\Temp\" (with its backslash).
DWORD GetTempPathA(DWORD size, LPSTR buf);
// "<path>\<up to 3 prefix chars><hex>.tmp"; with unique 0 a new empty file is
// created under a free number, which is returned.
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName);
UINT GetWindowsDirectoryA(LPSTR buf, UINT size);  // "C:\Windows"
UINT GetSystemDirectoryA(LPSTR buf, UINT size);   // "C:\Windows\system32"
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buf);
BOOL SetCurrentDirectoryA(LPCSTR path);

// Drives from the drive table: bit n is drive 'A' + n.
DWORD GetLogicalDrives();
// DRIVE_NO_ROOT_DIR for a letter no drive holds; null means the current drive.
UINT GetDriveTypeA(LPCSTR root);
// Label, serial and file system of a drive; ERROR_NOT_READY when its folder
// is gone (an empty CD drive).
BOOL GetVolumeInformationA(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                           LPDWORD maxComponentLength, LPDWORD fileSystemFlags, LPSTR fileSystemName,
                           DWORD fileSystemNameSize);

// A mapping of a file (a size beyond the file grows it), or with
// INVALID_HANDLE_VALUE of shared memory; a named one is seen by every process
// of the system root, and opening an existing name gives ERROR_ALREADY_EXISTS.
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCSTR name);
HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name);
// A view of `bytes` (0: to the end) from a 64 KB-aligned offset; lack of
// memory fails with ERROR_NOT_ENOUGH_MEMORY.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID view);

namespace lumora {

// Adds a drive to this process's drive table: its host folder (MapDrive), its
// type and its volume label. C: and Z: are fixed drives from the start.
void AddDrive(char letter, const std::filesystem::path& hostFolder, UINT type, const std::string& label);
void RemoveDrive(char letter);

// Test hook: GetWindowsDirectoryA fails (returns 0) while set.
void SetWindowsDirectoryFails(bool fails);

}  // namespace lumora
