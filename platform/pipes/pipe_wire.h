// How the ends of a pipe meet: a local sequenced-packet socket with an
// abstract name made of the system root and the pipe name. The server's
// first packet to a new client says whether it got the instance; after that
// every packet is one message, a tag byte ahead of its bytes so that an empty
// message is not taken for the end.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string>
#include <string_view>

namespace lumora::pipes {

inline constexpr char kAccepted = 'A';
inline constexpr char kBusy = 'B';
inline constexpr char kMessageTag = 'M';

// The socket address of pipe `name` (the part after "\\.\pipe\", any case).
sockaddr_un PipeAddress(std::string_view name, socklen_t* length);

// Sends one message; false with errno set when the other end is gone.
bool SendMessagePacket(int fd, const void* data, std::size_t n);

// Only processes of this user may use the pipe.
bool PeerIsSameUser(int fd);

}  // namespace lumora::pipes

namespace lumora::pipes {

// The messages of one connection as reads take them: a message longer than
// the reader's buffer is handed out over several reads.
class MessageReader {
 public:
  enum class Result {
    kWhole,       // the rest of a message, all of it given
    kPart,        // part of a message; more of it follows
    kEnd,         // the other end closed and nothing is left
    kWouldBlock,  // no message yet (only without waiting)
    kFailed,
  };
  Result Read(int fd, char* buf, std::size_t size, std::size_t* got, bool wait);
  void Clear() { m_rest.clear(); m_pos = 0; }

 private:
  std::string m_rest;  // the message being handed out
  std::size_t m_pos = 0;
};

}  // namespace lumora::pipes
