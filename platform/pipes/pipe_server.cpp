// The server end of a named pipe. A monitor thread per pipe does all the
// waiting: it accepts clients (one holds the instance, the others are told it
// is busy) and finishes a read that found no message yet. The callers'
// threads only take what is there, or wait for the monitor.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "lumora/io_object.h"
#include "lumora/waitable.h"
#include "pipe_wire.h"
#include "win/kernel.h"
#include "win/pipes.h"

namespace lumora::pipes {
namespace {

constexpr ULONG_PTR kPending = 0x103;  // OVERLAPPED::Internal while an operation runs

// One connect or read in flight: the caller's OVERLAPPED, or one of our own
// for a caller that waits.
struct Operation {
  OVERLAPPED* ov;
  char* buf = nullptr;
  DWORD size = 0;
};

// Callers start an operation under m_lock by putting it in m_connect or m_read, and either the
// call itself or the monitor ends it through FinishLocked. The result reaches the caller through
// its OVERLAPPED, its event or m_changed. Methods named Locked expect m_lock to be held.
class PipeServer final : public IoObject {
 public:
  PipeServer(int listenFd, bool overlapped, bool messageMode)
      : m_listen(listenFd), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_overlapped(overlapped),
        m_messageMode(messageMode) {
    m_monitor = std::thread([this] { Monitor(); });
  }

  ~PipeServer() override {
    {
      // Pending callers are released first. The lock must be free again before the join, because
      // the monitor takes it to see m_stop, and the descriptors close only after the join, when no
      // poll uses them.
      std::lock_guard guard(m_lock);
      FinishLocked(m_connect, ERROR_BROKEN_PIPE, 0);
      FinishLocked(m_read, ERROR_BROKEN_PIPE, 0);
      m_stop = true;
    }
    Wake();
    m_monitor.join();
    if (m_conn >= 0) ::close(m_conn);
    ::close(m_listen);  // the name is free again from here
    ::close(m_wake);
  }

  // FALSE with ERROR_PIPE_CONNECTED means a client came before the call, which can happen because
  // a new pipe starts out listening. ERROR_NO_DATA means that client has already left, and
  // Disconnect must come before the next connect.
  BOOL Connect(OVERLAPPED* ov) {
    std::unique_lock guard(m_lock);
    if (m_state == State::kConnected) {
      SetLastError(PeerGoneLocked() ? ERROR_NO_DATA : ERROR_PIPE_CONNECTED);
      return FALSE;
    }
    if (m_connect.ov) {
      SetLastError(ERROR_INVALID_PARAMETER);  // one connect at a time
      return FALSE;
    }
    m_state = State::kListening;
    // The monitor writes to this local record through m_connect. That works because WaitOwnLocked
    // returns only after FinishLocked has filled the record and emptied the slot.
    OVERLAPPED own{};
    m_connect = {ov && m_overlapped ? ov : &own};
    StartLocked(m_connect.ov);
    Wake();
    if (m_connect.ov != &own) {
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    }
    return WaitOwnLocked(guard, &own, nullptr);
  }

  BOOL Disconnect() {
    std::lock_guard guard(m_lock);
    FinishLocked(m_read, ERROR_PIPE_NOT_CONNECTED, 0);
    m_state = State::kDisconnected;
    if (m_conn >= 0) ::shutdown(m_conn, SHUT_RDWR);  // the client sees the end at once
    m_dropConn = true;  // the monitor closes it, so no poll of it is left on a closed descriptor
    // Drops the unread rest of a message, which the next client's reads would otherwise begin
    // with.
    m_reader.Clear();
    Wake();
    return TRUE;
  }

  BOOL Read(void* buf, DWORD n, DWORD* done, OVERLAPPED* ov) override {
    if (done) *done = 0;
    std::unique_lock guard(m_lock);
    if (m_state != State::kConnected || m_dropConn) {
      SetLastError(m_state == State::kListening ? ERROR_PIPE_LISTENING : ERROR_PIPE_NOT_CONNECTED);
      return FALSE;
    }
    if (m_read.ov) {
      SetLastError(ERROR_INVALID_PARAMETER);  // one read at a time
      return FALSE;
    }
    OVERLAPPED own{};
    OVERLAPPED* target = ov && m_overlapped ? ov : &own;
    m_read = {target, static_cast<char*>(buf), n};
    StartLocked(target);
    // Takes a message that is already there, without blocking. If there is none, the wake below
    // makes the monitor rebuild its poll set, which watches the connection only while a read is
    // pending.
    bool finished = TryReadLocked();
    if (target == &own) {
      if (!finished) Wake();
      return WaitOwnLocked(guard, &own, done);
    }
    if (finished) {
      // Finished at once: the caller's record and the return tell the same.
      if (done) *done = static_cast<DWORD>(ov->InternalHigh);
      if (ov->Internal == ERROR_SUCCESS) return TRUE;
      SetLastError(static_cast<DWORD>(ov->Internal));
      return FALSE;
    }
    Wake();
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }

  // A write takes no Operation slot: the message is sent within the call, so the result is never
  // ERROR_IO_PENDING.
  BOOL Write(const void* buf, DWORD n, DWORD* done, OVERLAPPED* ov) override {
    if (done) *done = 0;
    std::lock_guard guard(m_lock);
    if (m_state != State::kConnected || m_dropConn) {
      SetLastError(m_state == State::kListening ? ERROR_PIPE_LISTENING : ERROR_PIPE_NOT_CONNECTED);
      return FALSE;
    }
    if (!SendMessagePacket(m_conn, buf, n)) {
      SetLastError(ERROR_NO_DATA);
      return FALSE;
    }
    if (done) *done = n;
    if (ov) {
      ov->Internal = ERROR_SUCCESS;
      ov->InternalHigh = n;
      if (ov->hEvent) SetEvent(ov->hEvent);
    }
    return TRUE;
  }

  BOOL GetOverlappedResult(OVERLAPPED* ov, DWORD* done, BOOL wait) override {
    std::unique_lock guard(m_lock);
    if (ov->Internal == kPending) {
      if (!wait) {
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
      }
      m_changed.wait(guard, [&] { return ov->Internal != kPending; });
    }
    // The count is given on failure too: a read that got part of a message returns FALSE with
    // ERROR_MORE_DATA and the bytes that fitted.
    if (done) *done = static_cast<DWORD>(ov->InternalHigh);
    if (ov->Internal == ERROR_SUCCESS) return TRUE;
    SetLastError(static_cast<DWORD>(ov->Internal));
    return FALSE;
  }

  BOOL CancelIo() override {
    std::lock_guard guard(m_lock);
    FinishLocked(m_connect, ERROR_OPERATION_ABORTED, 0);
    FinishLocked(m_read, ERROR_OPERATION_ABORTED, 0);
    return TRUE;
  }

  // Nothing waits in our buffers for the client: every write is sent whole.
  BOOL Flush() override { return TRUE; }

 private:
  // AcceptLocked leads from kListening to kConnected, Disconnect from any state to kDisconnected,
  // and Connect back to kListening. A client closing its end changes nothing here, so the pipe
  // stays kConnected until Disconnect.
  enum class State { kListening, kConnected, kDisconnected };

  // The eventfd keeps its count until it is read, so a wake sent while the monitor is busy makes
  // its next poll return at once.
  void Wake() {
    std::uint64_t one = 1;
    if (::write(m_wake, &one, sizeof one) < 0) return;
  }

  static void StartLocked(OVERLAPPED* ov) {
    ov->Internal = kPending;
    ov->InternalHigh = 0;
    // A signal left from an earlier operation must not pass for the end of this one.
    if (ov->hEvent) ResetEvent(ov->hEvent);
  }

  void FinishLocked(Operation& op, DWORD error, DWORD bytes) {
    if (!op.ov) return;
    // Count first, then status, then event, so that a caller woken by the event finds both in
    // place.
    op.ov->InternalHigh = bytes;
    op.ov->Internal = error;
    if (op.ov->hEvent) SetEvent(op.ov->hEvent);
    op = {};
    m_changed.notify_all();
  }

  BOOL WaitOwnLocked(std::unique_lock<std::mutex>& guard, OVERLAPPED* own, DWORD* done) {
    // Waiting lets go of the lock so that the monitor can finish the operation. Connect and read
    // share m_changed, so the condition tests this caller's own record.
    m_changed.wait(guard, [&] { return own->Internal != kPending; });
    if (done) *done = static_cast<DWORD>(own->InternalHigh);
    if (own->Internal == ERROR_SUCCESS) return TRUE;
    SetLastError(static_cast<DWORD>(own->Internal));
    return FALSE;
  }

  // True when the client closed its end.
  bool PeerGoneLocked() const {
    if (m_conn < 0) return true;
    pollfd p{m_conn, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
  }

  // Finishes the pending read when a message (or the end) is there.
  bool TryReadLocked() {
    std::size_t got = 0;
    auto result = m_reader.Read(m_conn, m_read.buf, m_read.size, &got, false);
    switch (result) {
      case MessageReader::Result::kWouldBlock: return false;
      case MessageReader::Result::kWhole: FinishLocked(m_read, ERROR_SUCCESS, static_cast<DWORD>(got)); break;
      case MessageReader::Result::kPart:
        // With a 10-byte message and a 4-byte buffer, three reads give 4, 4 and 2 bytes: in
        // message mode the first two end in ERROR_MORE_DATA, in byte mode all three succeed.
        FinishLocked(m_read, m_messageMode ? ERROR_MORE_DATA : ERROR_SUCCESS, static_cast<DWORD>(got));
        break;
      case MessageReader::Result::kEnd:
      case MessageReader::Result::kFailed: FinishLocked(m_read, ERROR_BROKEN_PIPE, 0); break;
    }
    return true;
  }

  void AcceptLocked() {
    int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    // A client that cannot be served is still accepted, so that it gets an answer instead of
    // waiting. The test of m_conn turns newcomers away until the monitor has closed the old
    // connection, even if Connect is listening again.
    bool take = m_state == State::kListening && m_conn < 0 && PeerIsSameUser(c);
    char answer = take ? kAccepted : kBusy;
    // The answer goes out before m_conn is set, so no message can get ahead of it.
    if (::send(c, &answer, 1, MSG_NOSIGNAL) != 1) take = false;
    if (!take) {
      ::close(c);
      return;
    }
    m_conn = c;
    m_state = State::kConnected;
    FinishLocked(m_connect, ERROR_SUCCESS, 0);
  }

  void Monitor() {
    for (;;) {
      // poll skips negative descriptors. The third slot is filled only for a pending read, since
      // an unread message would otherwise make poll return over and over.
      pollfd fds[3] = {{m_wake, POLLIN, 0}, {m_listen, POLLIN, 0}, {-1, POLLIN, 0}};
      {
        std::lock_guard guard(m_lock);
        if (m_stop) return;
        if (m_dropConn) {
          if (m_conn >= 0) ::close(m_conn);
          m_conn = -1;
          m_dropConn = false;
        }
        if (m_read.ov && m_conn >= 0) fds[2].fd = m_conn;
      }
      if (::poll(fds, 3, -1) < 0 && errno != EINTR) return;
      std::uint64_t drained;
      if (fds[0].revents & POLLIN) while (::read(m_wake, &drained, sizeof drained) > 0) {}
      std::lock_guard guard(m_lock);
      // The lock was free during poll, so the stop flag, the read and the connection are checked
      // again.
      if (m_stop) return;
      if (fds[1].revents & POLLIN) AcceptLocked();
      if (fds[2].revents && m_read.ov && !m_dropConn) TryReadLocked();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_listen;
  int m_wake;
  int m_conn = -1;
  bool m_overlapped;
  bool m_messageMode;
  State m_state = State::kListening;
  bool m_dropConn = false;
  bool m_stop = false;
  Operation m_connect{nullptr};
  Operation m_read{nullptr};
  MessageReader m_reader;
  std::thread m_monitor;
};

// The pipe's name after "\\.\pipe\"; empty when the path names no pipe.
std::string_view PipeName(std::string_view path) {
  for (std::string_view prefix : {"\\\\.\\pipe\\", "//./pipe/"}) {
    // A bare prefix names no pipe, so the path must be longer. The prefixes are lower case and the
    // path is folded to match; the name itself keeps its case until PipeAddress folds it.
    if (path.size() <= prefix.size()) continue;
    bool match = true;
    for (std::size_t i = 0; i < prefix.size() && match; ++i)
      match = std::tolower(static_cast<unsigned char>(path[i])) == prefix[i];
    if (match) return path.substr(prefix.size());
  }
  return {};
}

}  // namespace
}  // namespace lumora::pipes

HANDLE CreateNamedPipeA(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD, DWORD, DWORD, DWORD,
                        LPSECURITY_ATTRIBUTES) {
  std::string_view pipe = lumora::pipes::PipeName(name ? name : "");
  if (pipe.empty() || pipe.size() > 256 || (openMode & PIPE_ACCESS_DUPLEX) == 0) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  socklen_t length = 0;
  sockaddr_un addr = lumora::pipes::PipeAddress(pipe, &length);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(fd, 16) != 0) {
    // errno is read before close can change it. A name has one instance here, so a second create
    // fails with ERROR_PIPE_BUSY, or with ERROR_ACCESS_DENIED if it asked to be the first.
    DWORD error = errno == EADDRINUSE
                      ? ((openMode & FILE_FLAG_FIRST_PIPE_INSTANCE) ? ERROR_ACCESS_DENIED : ERROR_PIPE_BUSY)
                      : ERROR_ACCESS_DENIED;
    ::close(fd);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  bool messageMode = (pipeMode & PIPE_READMODE_MESSAGE) != 0;
  return lumora::InsertHandle(
      std::make_shared<lumora::pipes::PipeServer>(fd, (openMode & FILE_FLAG_OVERLAPPED) != 0, messageMode));
}

BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED ov) {
  auto server = lumora::LookupHandleAs<lumora::pipes::PipeServer>(pipe);
  if (!server) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return server->Connect(ov);
}

BOOL DisconnectNamedPipe(HANDLE pipe) {
  auto server = lumora::LookupHandleAs<lumora::pipes::PipeServer>(pipe);
  if (!server) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return server->Disconnect();
}
