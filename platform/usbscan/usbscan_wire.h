// The local socket that carries a still-image USB device between processes:
// "\\.\usbscanN" is served at <root>/devices/usbscanN.sock, one connection per
// transfer in flight. Every request gets exactly one response; a cancel gets
// its own response after that of the request it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "lumora/socket_io.h"
#include "lumora/sysroot.h"

namespace lumora::usbwire {

enum Op : std::uint32_t {
  kBulkOut = 1,     // payload: the transfer
  kBulkIn = 2,      // length: the most bytes to read
  kDescriptor = 3,  // response: the 8-byte device descriptor
  kPacketSize = 4,  // response: u16 interrupt packet size
  kWaitEvent = 5,   // response: one interrupt packet
  kCancel = 6,      // ends the request in flight on this connection
  kUnreadEvent = 7, // payload: a packet a cancelled wait took, put back first in line
  kControl = 8,     // payload: a control command line; response: its text
};

enum Status : std::uint32_t {
  kOk = 0,
  kDisconnected = 1,
  kCancelled = 2,
  kBadRequest = 3,
};

struct Request {
  std::uint32_t op;
  std::uint32_t length;  // payload bytes (kBulkOut, kUnreadEvent, kControl) or the read size (kBulkIn)
};
static_assert(sizeof(Request) == 8);

struct Response {
  std::uint32_t status;
  std::uint32_t length;  // payload bytes that follow
};
static_assert(sizeof(Response) == 8);

// The most a single transfer may carry over the socket.
inline constexpr std::uint32_t kMaxTransfer = 256u << 20;

inline std::filesystem::path SocketPath(unsigned index) {
  return SystemRoot() / "devices" / ("usbscan" + std::to_string(index) + ".sock");
}

using lumora::ReadAll;
using lumora::SendAll;

}  // namespace lumora::usbwire
