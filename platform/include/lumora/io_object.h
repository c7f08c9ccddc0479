// What ReadFile, WriteFile, DeviceIoControl and their kin call on the object
// behind a handle. Files, pipes and still-image devices each implement it; the
// functions themselves live with files and only dispatch here.
#pragma once

#include <functional>
#include <string_view>

#include "lumora/handles.h"
#include "win/types.h"

namespace lumora {

class IoObject : public KernelObject {
 public:
  // Each returns a Windows BOOL and sets the last error on failure, with the
  // semantics of the Windows call of the same name for this kind of object.
  // `ov` is the caller's OVERLAPPED or null.
  virtual BOOL Read(void* buf, DWORD n, DWORD* done, OVERLAPPED* ov) = 0;
  virtual BOOL Write(const void* buf, DWORD n, DWORD* done, OVERLAPPED* ov) = 0;
  virtual BOOL IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                         OVERLAPPED* ov);
  virtual BOOL GetOverlappedResult(OVERLAPPED* ov, DWORD* done, BOOL wait);
  virtual BOOL CancelIo();
  virtual BOOL Flush();
};

// Opens "\\.\<name>" paths: each area registers the prefix it owns ("pipe\",
// "usbscan"); CreateFileA hands it the rest of the name. The opener returns a
// new handle, or INVALID_HANDLE_VALUE with the last error set.
using DeviceOpener =
    std::function<HANDLE(std::string_view name, DWORD access, DWORD share, DWORD disposition, DWORD flags)>;
void RegisterDeviceNamespace(std::string_view prefix, DeviceOpener opener);
// Finds the opener whose prefix starts `name` (case-insensitively); an unknown
// device fails with ERROR_FILE_NOT_FOUND.
HANDLE OpenDevice(std::string_view name, DWORD access, DWORD share, DWORD disposition, DWORD flags);

}  // namespace lumora
