// The client end of a named pipe, opened through CreateFileA
// ("\\.\pipe\NAME"): it gets the instance or fails with ERROR_PIPE_BUSY
// while another client holds it or the server is not listening.
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "lumora/io_object.h"
#include "pipe_wire.h"
#include "win/kernel.h"
#include "win/pipes.h"

namespace lumora::pipes {
namespace {

constexpr int kAnswerWaitMs = 5000;  // the server's monitor answers at once; a hung server is busy

class PipeClient final : public IoObject {
 public:
  explicit PipeClient(int fd) : m_fd(fd) {}
  ~PipeClient() override { ::close(m_fd); }

  BOOL Write(const void* buf, DWORD n, DWORD* done, OVERLAPPED* ov) override {
    if (done) *done = 0;
    if (!SendMessagePacket(m_fd, buf, n)) {
      SetLastError(ERROR_NO_DATA);  // the server closed or disconnected its end
      return FALSE;
    }
    if (done) *done = n;
    Complete(ov, n);
    return TRUE;
  }

  BOOL Read(void* buf, DWORD n, DWORD* done, OVERLAPPED* ov) override {
    if (done) *done = 0;
    std::size_t got = 0;
    auto result = m_reader.Read(m_fd, static_cast<char*>(buf), n, &got, true);
    if (done) *done = static_cast<DWORD>(got);
    if (result == MessageReader::Result::kWhole) {
      Complete(ov, static_cast<DWORD>(got));
      return TRUE;
    }
    SetLastError(result == MessageReader::Result::kPart ? ERROR_MORE_DATA : ERROR_BROKEN_PIPE);
    return FALSE;
  }

 private:
  static void Complete(OVERLAPPED* ov, DWORD n) {
    if (!ov) return;
    ov->Internal = ERROR_SUCCESS;
    ov->InternalHigh = n;
    if (ov->hEvent) SetEvent(ov->hEvent);
  }

  int m_fd;
  MessageReader m_reader;
};

HANDLE OpenPipe(std::string_view name, DWORD, DWORD, DWORD, DWORD) {
  name.remove_prefix(std::min<std::size_t>(name.size(), 5));  // "pipe\"
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  socklen_t length = 0;
  sockaddr_un addr = PipeAddress(name, &length);
  if (name.empty() || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
    ::close(fd);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  timeval wait{kAnswerWaitMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char answer = 0;
  ssize_t n;
  do n = ::recv(fd, &answer, 1, 0);
  while (n < 0 && errno == EINTR);
  if (n != 1 || answer != kAccepted) {
    ::close(fd);
    SetLastError(ERROR_PIPE_BUSY);
    return INVALID_HANDLE_VALUE;
  }
  timeval forever{0, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &forever, sizeof forever);
  return InsertHandle(std::make_shared<PipeClient>(fd));
}

const bool g_registered = [] {
  RegisterDeviceNamespace("pipe\\", OpenPipe);
  return true;
}();

}  // namespace
}  // namespace lumora::pipes
