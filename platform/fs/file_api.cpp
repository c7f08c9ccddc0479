// The handle calls of files and of every other file-like object.
#include <fcntl.h>

#include "file_object.h"
#include "host_file.h"
#include "lumora/io_object.h"
#include "lumora/sysroot.h"
#include "win/errors.h"
#include "win/files.h"
#include "win/strings.h"

namespace {

// Finds the object behind a handle as a T and sets ERROR_INVALID_HANDLE when the lookup gives
// null, so callers only have to return their own failure value. The shared_ptr they get keeps the
// object alive until the call ends, even if another thread closes the handle meanwhile.
template <class T>
std::shared_ptr<T> HandleAs(HANDLE h) {
  auto obj = lumora::LookupHandleAs<T>(h);
  if (!obj) SetLastError(ERROR_INVALID_HANDLE);
  return obj;
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // A device path is passed on without its first four characters; the rest of this function deals
  // with files on the host only.
  if (lumora::IsDevicePath(path)) return lumora::OpenDevice(path + 4, access, share, disposition, flags);
  DWORD error = 0;
  auto host = lumora::ResolveFilePath(path, &error);
  if (!host) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  const auto request = lumora::ShareOf(access, share);
  auto opened = lumora::OpenHostFile(*host, request, disposition, flags);
  if (opened.fd < 0) {
    SetLastError(opened.error);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = lumora::InsertHandle(std::make_shared<lumora::FileObject>(opened.fd, request.read, request.write,
                                                                       (flags & FILE_FLAG_OVERLAPPED) != 0));
  const bool reportsExisting = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  // Set after every other step, so that none of them can overwrite it. It is how a caller with a
  // good handle learns that the file was there before: OPEN_ALWAYS on an existing file gives
  // ERROR_ALREADY_EXISTS, while OPEN_EXISTING gives ERROR_SUCCESS.
  SetLastError(opened.existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition, DWORD flags,
                   HANDLE templateFile) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // This first call only measures. A length of -1 means up to and including the terminating zero,
  // so a three-letter ASCII path gives n = 4. Should n be 0, the buffer still holds one zero byte.
  const int n = WideCharToMultiByte(CP_ACP, 0, path, -1, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<size_t>(n > 0 ? n : 1), '\0');
  BOOL lossy = FALSE;
  WideCharToMultiByte(CP_ACP, 0, path, -1, ansi.data(), n, nullptr, &lossy);
  // A character the ANSI code page lacks is replaced by another, and the call could then open or
  // create a different file, so such a name is refused.
  if (lossy) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(ansi.c_str(), access, share, sa, disposition, flags, templateFile);
}

// The count is zeroed before the handle is looked up, so a bad handle leaves 0 there. The object
// writes to the local `done`, which lets the caller pass null for `read`.
BOOL ReadFile(HANDLE h, LPVOID buf, DWORD toRead, LPDWORD read, LPOVERLAPPED ov) {
  DWORD done = 0;
  if (read) *read = 0;
  auto obj = HandleAs<lumora::IoObject>(h);
  if (!obj) return FALSE;
  BOOL ok = obj->Read(buf, toRead, &done, ov);
  if (read) *read = done;
  return ok;
}

BOOL WriteFile(HANDLE h, LPCVOID buf, DWORD toWrite, LPDWORD written, LPOVERLAPPED ov) {
  DWORD done = 0;
  if (written) *written = 0;
  auto obj = HandleAs<lumora::IoObject>(h);
  if (!obj) return FALSE;
  BOOL ok = obj->Write(buf, toWrite, &done, ov);
  if (written) *written = done;
  return ok;
}

BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     LPOVERLAPPED ov) {
  DWORD done = 0;
  auto obj = HandleAs<lumora::IoObject>(h);
  if (!obj) return FALSE;
  BOOL ok = obj->IoControl(code, in, inSize, out, outSize, &done, ov);
  // Stored on failure as well, so that a count which comes with an error still reaches the caller.
  if (returned) *returned = done;
  return ok;
}

BOOL GetOverlappedResult(HANDLE h, LPOVERLAPPED ov, LPDWORD transferred, BOOL wait) {
  auto obj = HandleAs<lumora::IoObject>(h);
  if (!obj) return FALSE;
  if (!ov) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return obj->GetOverlappedResult(ov, transferred, wait);
}

BOOL CancelIo(HANDLE h) {
  auto obj = HandleAs<lumora::IoObject>(h);
  return obj ? obj->CancelIo() : FALSE;
}

BOOL FlushFileBuffers(HANDLE h) {
  auto obj = HandleAs<lumora::IoObject>(h);
  return obj ? obj->Flush() : FALSE;
}

// Takes the handle out of the table. A call that already got the object from HandleAs keeps it,
// and a file's descriptor closes only with the last reference, in ~FileObject.
BOOL CloseHandle(HANDLE h) {
  if (lumora::RemoveHandle(h)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, PLONG high, DWORD method) {
  auto file = HandleAs<lumora::FileObject>(h);
  if (!file) return INVALID_SET_FILE_POINTER;
  // With a high part, both halves form one signed 64-bit distance. The low half goes through DWORD
  // so that a negative value does not sign-extend over the high half: *high = -1 and distance =
  // -10 make 0xFFFFFFFFFFFFFFF6, which is -10. Without a high part, distance is widened with its
  // sign.
  const std::int64_t move = high ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(*high)) << 32) |
                                                             static_cast<DWORD>(distance))
                                 : distance;
  std::int64_t pos = 0;
  DWORD error = 0;
  if (!file->Seek(move, method, &pos, &error)) {
    SetLastError(error);
    return INVALID_SET_FILE_POINTER;
  }
  if (high) {
    *high = static_cast<LONG>(pos >> 32);
  } else if (pos > 0xFFFFFFFFll) {
    // Without a high part the caller cannot be told the position.
    file->Seek(-move, FILE_CURRENT, &pos, &error);
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  SetLastError(ERROR_SUCCESS);  // so a position of 0xFFFFFFFF is told from a failure
  return static_cast<DWORD>(pos);
}

BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
  auto file = HandleAs<lumora::FileObject>(h);
  if (!file) return FALSE;
  std::int64_t pos = 0;
  DWORD error = 0;
  if (!file->Seek(distance.QuadPart, method, &pos, &error)) {
    SetLastError(error);
    return FALSE;
  }
  if (newPosition) newPosition->QuadPart = pos;
  return TRUE;
}

BOOL SetEndOfFile(HANDLE h) {
  auto file = HandleAs<lumora::FileObject>(h);
  return file ? file->SetEnd() : FALSE;
}

DWORD GetFileSize(HANDLE h, LPDWORD high) {
  auto file = HandleAs<lumora::FileObject>(h);
  std::int64_t size = 0;
  if (!file) return INVALID_FILE_SIZE;
  if (!file->Size(&size)) {
    SetLastError(lumora::Win32ErrorOf(errno));
    return INVALID_FILE_SIZE;
  }
  // A file of 4 GB plus 5 bytes gives *high = 1 and a return value of 5.
  if (high) *high = static_cast<DWORD>(static_cast<std::uint64_t>(size) >> 32);
  // A size whose low half is 0xFFFFFFFF looks just like INVALID_FILE_SIZE; the cleared last error
  // tells the two apart.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL GetFileSizeEx(HANDLE h, PLARGE_INTEGER size) {
  auto file = HandleAs<lumora::FileObject>(h);
  std::int64_t n = 0;
  if (!file) return FALSE;
  if (!file->Size(&n)) {
    SetLastError(lumora::Win32ErrorOf(errno));
    return FALSE;
  }
  size->QuadPart = n;
  return TRUE;
}
