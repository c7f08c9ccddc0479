/*
 * Carries window messages between processes over Unix stream sockets, one connection for each
 * message. The calling side frames a fixed header plus optional data, connects to the address
 * derived from the window's process id, and blocks for a fixed reply header plus optional text.
 * The listening side accepts on a background thread and serves each connection on a thread of its
 * own. Queries and posts are answered there at once, while a send is queued for the window's
 * thread and answered through a callback that keeps the connection open. Both sides must agree on
 * the two wire structs and on how the address is built.
 */
#include "message_port.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "lumora/socket_io.h"
#include "lumora/sysroot.h"
#include "lumora/thread_queue.h"
#include "sent_messages.h"
#include "window_directory.h"
#include "window_table.h"

namespace lumora::ui {
namespace {

constexpr std::uint32_t kMagic = 0x4D57554C;  // "LUWM"
constexpr std::uint32_t kMaxData = 16u << 20;  // a WM_COPYDATA block larger than this is refused

enum Kind : std::uint32_t { kPost = 1, kSend = 2, kQuery = 3 };

// Sent as raw bytes, so the order and widths of the fields are the protocol. They are arranged to
// need no padding, which the size check guards.
struct WireMessage {
  std::uint32_t magic;
  std::uint32_t kind;
  std::uint64_t hwnd;
  std::uint32_t msg;
  std::uint32_t dataLen;
  std::uint64_t wParam;
  std::int64_t lParam;
  std::uint64_t copyTag;
};
static_assert(sizeof(WireMessage) == 48);

struct WireReply {
  std::int64_t result;
  std::uint32_t ok;  // the window was there
  std::uint32_t dataLen;
};
static_assert(sizeof(WireReply) == 16);

class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

using lumora::ReadAll;
bool WriteAll(int fd, const void* data, std::size_t n) { return lumora::SendAll(fd, data, n); }

// The abstract socket name of process pid under this system root.
sockaddr_un AddressOf(DWORD pid, socklen_t* len) {
  // The first byte of sun_path stays zero, which marks an abstract name: no file is created, and
  // the name goes away with its socket. Because the root is hashed in, processes under different
  // system roots do not meet.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::size_t root = std::hash<std::string>{}(SystemRoot().string());
  int n = std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "lumora-ui/%zx/%u", root, pid);
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return addr;
}

// Only processes of this user may deliver messages here.
bool SameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel supplies these credentials, so the peer cannot state its own.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

void Reply(int fd, LRESULT result, bool ok, const std::string& text) {
  WireReply reply{result, ok ? 1u : 0u, static_cast<std::uint32_t>(text.size())};
  if (WriteAll(fd, &reply, sizeof reply)) WriteAll(fd, text.data(), text.size());
}

void Serve(std::shared_ptr<Fd> conn) {
  WireMessage m{};
  // The length is checked before the buffer is allocated, so a peer cannot ask for more than 16
  // MiB.
  if (!SameUser(conn->get()) || !ReadAll(conn->get(), &m, sizeof m) || m.magic != kMagic || m.dataLen > kMaxData)
    return;
  std::string data(m.dataLen, '\0');
  if (!ReadAll(conn->get(), data.data(), data.size())) return;
  if (m.msg == WM_GETTEXT && m.wParam > kMaxData) m.wParam = kMaxData;  // the reply buffer a peer may ask for
  auto hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(m.hwnd));
  auto window = FindLocalWindow(hwnd);
  DWORD tid = window ? window->tid : 0;
  switch (m.kind) {
    case kQuery:
      Reply(conn->get(), tid, window != nullptr, {});
      return;
    case kPost: {
      MSG msg{};
      msg.hwnd = hwnd;
      msg.message = m.msg;
      msg.wParam = m.wParam;
      msg.lParam = m.lParam;
      // Success means only that the message was queued, not that it was handled.
      bool ok = window && PostToThreadQueue(tid, msg);
      Reply(conn->get(), 0, ok, {});
      return;
    }
    case kSend: {
      if (!window) return Reply(conn->get(), 0, false, {});
      // The callback shares ownership of the connection, so the socket stays open after this
      // thread ends and closes when the last copy of the callback is gone. On the other paths it
      // closes as this function returns.
      auto reply = [conn](LRESULT result, const std::string& text) { Reply(conn->get(), result, true, text); };
      QueueSend(tid, std::make_shared<PendingSend>(hwnd, m.msg, m.wParam, m.lParam, m.copyTag, std::move(data),
                                                   std::move(reply)));
      return;
    }
    default: return;
  }
}

void Listen(int fd) {
  for (;;) {
    int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      // These two errors concern a single call or connection, so listening goes on.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::thread(Serve, std::make_shared<Fd>(conn)).detach();
  }
}

// One exchange with process pid: the message, then its reply.
bool Exchange(DWORD pid, const WireMessage& m, const std::string& data, WireReply* reply, std::string* text) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  socklen_t len = 0;
  sockaddr_un addr = AddressOf(pid, &len);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    // The header's window value is reused as the handle to check.
    UnlistIfEnded(reinterpret_cast<HWND>(m.hwnd));  // nobody answers: a killed process's window goes
    return false;
  }
  if (!WriteAll(fd.get(), &m, sizeof m) || !WriteAll(fd.get(), data.data(), data.size())) return false;
  // For a send this read lasts until the window's thread has answered.
  if (!ReadAll(fd.get(), reply, sizeof *reply) || reply->dataLen > kMaxData) return false;
  text->assign(reply->dataLen, '\0');
  // A reply that arrives with ok at 0 also counts as failure: the peer was reached, but the window
  // was not there or the post failed.
  return ReadAll(fd.get(), text->data(), text->size()) && reply->ok;
}

// Leaves copyTag and dataLen at 0; only RemoteSend fills them in.
WireMessage Frame(Kind kind, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WireMessage m{};
  m.magic = kMagic;
  m.kind = kind;
  m.hwnd = reinterpret_cast<std::uintptr_t>(hwnd);
  m.msg = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  return m;
}

}  // namespace

void StartMessagePort() {
  static std::once_flag once;
  // Runs once even when it fails, so a failed bind is not tried again. The socket is already
  // listening before the thread starts, so a peer that connects at once waits in the backlog.
  std::call_once(once, [] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    socklen_t len = 0;
    sockaddr_un addr = AddressOf(GetCurrentProcessId(), &len);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 64) != 0) {
      ::close(fd);
      return;
    }
    std::thread(Listen, fd).detach();
  });
}

bool RemotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WireReply reply{};
  std::string text;
  return Exchange(PidOfWindow(hwnd), Frame(kPost, hwnd, msg, wParam, lParam), {}, &reply, &text);
}

bool RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  WireMessage m = Frame(kSend, hwnd, msg, wParam, lParam);
  ULONG_PTR tag = 0;
  std::string data = PayloadOf(msg, wParam, lParam, &tag);
  // Refused here, before connecting, because the receiver drops anything larger without a reply.
  if (data.size() > kMaxData) return false;
  m.copyTag = tag;
  m.dataLen = static_cast<std::uint32_t>(data.size());
  WireReply reply{};
  std::string text;
  if (!Exchange(PidOfWindow(hwnd), m, data, &reply, &text)) return false;
  *result = static_cast<LRESULT>(reply.result);
  // The caller's buffer has no meaning in the other process, so the text comes back in the reply
  // and is copied here. With wParam 5, "Hello" becomes "Hell" plus the terminator, and the result
  // is 4.
  if (msg == WM_GETTEXT && wParam && lParam) {
    std::size_t n = std::min<std::size_t>(text.size(), wParam - 1);
    std::memcpy(reinterpret_cast<char*>(lParam), text.data(), n);
    reinterpret_cast<char*>(lParam)[n] = '\0';
    *result = static_cast<LRESULT>(n);
  }
  return true;
}

bool RemoteQuery(HWND hwnd, DWORD* tid) {
  WireReply reply{};
  std::string text;
  if (!Exchange(PidOfWindow(hwnd), Frame(kQuery, hwnd, 0, 0, 0), {}, &reply, &text)) return false;
  // For a query the reply's result carries the thread id.
  if (tid) *tid = static_cast<DWORD>(reply.result);
  return true;
}

}  // namespace lumora::ui
