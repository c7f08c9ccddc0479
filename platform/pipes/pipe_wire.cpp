/*
 * Builds the address where the two ends of a pipe meet and carries messages over their connection.
 * SendMessagePacket puts a tag ahead of the bytes; MessageReader::Read checks it, skips it and
 * hands out the rest over as many reads as the caller's buffer needs. What is left stays in the
 * reader between calls, so a reader must be cleared before it serves another connection.
 */
#include "pipe_wire.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "lumora/sysroot.h"

namespace lumora::pipes {

sockaddr_un PipeAddress(std::string_view name, socklen_t* length) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::size_t root = std::hash<std::string>{}(SystemRoot().string());
  std::size_t pipe = std::hash<std::string>{}(folded);
  // The zero byte left at sun_path[0] makes the name abstract. Its length is passed exactly,
  // because every counted byte belongs to such a name.
  int n = std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "lumora-pipe/%zx/%zx", root, pipe);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return addr;
}

bool SendMessagePacket(int fd, const void* data, std::size_t n) {
  char tag = kMessageTag;
  iovec parts[2] = {{&tag, 1}, {const_cast<void*>(data), n}};
  msghdr msg{};
  msg.msg_iov = parts;
  msg.msg_iovlen = 2;
  for (;;) {
    ssize_t sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (sent >= 0) return true;
    if (errno != EINTR) return false;
  }
}

bool PeerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

}  // namespace lumora::pipes

namespace lumora::pipes {

MessageReader::Result MessageReader::Read(int fd, char* buf, std::size_t size, std::size_t* got, bool wait) {
  *got = 0;
  if (m_pos >= m_rest.size()) {
    char probe;
    ssize_t length;
    // Peeking with MSG_TRUNC gives the packet's full length and leaves it queued, so m_rest can be
    // sized before the real receive. Length 0 is taken as the end, as an empty message still has
    // its tag byte.
    do length = ::recv(fd, &probe, 1, MSG_PEEK | MSG_TRUNC | (wait ? 0 : MSG_DONTWAIT));
    while (length < 0 && errno == EINTR);
    if (length == 0) return Result::kEnd;
    if (length < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Result::kWouldBlock : Result::kFailed;
    m_rest.assign(static_cast<std::size_t>(length), '\0');
    ssize_t n;
    do n = ::recv(fd, m_rest.data(), m_rest.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n != length || m_rest[0] != kMessageTag) return Clear(), Result::kFailed;
    m_pos = 1;
  }
  std::size_t n = std::min(size, m_rest.size() - m_pos);
  std::memcpy(buf, m_rest.data() + m_pos, n);
  m_pos += n;
  *got = n;
  if (m_pos < m_rest.size()) return Result::kPart;
  Clear();
  return Result::kWhole;
}

}  // namespace lumora::pipes
