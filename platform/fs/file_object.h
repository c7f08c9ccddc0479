// The object behind a file handle.
#pragma once

#include <cstdint>
#include <mutex>

#include "lumora/io_object.h"

namespace lumora {

class FileObject final : public IoObject {
 public:
  FileObject(int fd, bool canRead, bool canWrite, bool overlapped);
  ~FileObject() override;

  BOOL Read(void* buf, DWORD n, DWORD* done, OVERLAPPED* ov) override;
  BOOL Write(const void* buf, DWORD n, DWORD* done, OVERLAPPED* ov) override;
  BOOL Flush() override;

  // The file pointer moved by `distance` from FILE_BEGIN/CURRENT/END; false
  // with the Win32 code in *error.
  bool Seek(std::int64_t distance, DWORD method, std::int64_t* newPosition, DWORD* error);
  // Sets the end of the file at the file pointer.
  BOOL SetEnd();
  bool Size(std::int64_t* size);

  int Fd() const { return m_fd; }
  bool CanRead() const { return m_canRead; }
  bool CanWrite() const { return m_canWrite; }

 private:
  // Where an I/O starts: the OVERLAPPED's offset or the file pointer.
  std::int64_t StartOf(const OVERLAPPED* ov);
  // After the I/O: the pointer moves (except on overlapped handles), the
  // OVERLAPPED gets its result and its event is signalled.
  void Complete(OVERLAPPED* ov, std::int64_t start, DWORD done, ULONG_PTR status);

  int m_fd;
  bool m_canRead;
  bool m_canWrite;
  bool m_overlapped;
  std::mutex m_lock;
  std::int64_t m_position = 0;
};

}  // namespace lumora
