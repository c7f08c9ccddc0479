// One connection to a served device and the transaction of one request on it,
// ended by the caller's deadline or cancel flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "usbscan_wire.h"

namespace lumora::usbscan {

enum class Outcome { kOk, kDisconnected, kTimedOut, kCancelled, kBroken };

class Connection {
 public:
  static std::unique_ptr<Connection> Open(const std::filesystem::path& path);
  ~Connection();
  // Runs one request. `in` receives the response payload (up to `inMax`, into
  // `inBuf` when given). timeoutMs 0 waits until cancelled.
  Outcome Transact(usbwire::Op op, const void* payload, std::uint32_t length, void* inBuf, std::uint32_t inMax,
                   std::uint32_t* got, std::uint32_t timeoutMs, const std::atomic<bool>* cancel);

 private:
  explicit Connection(int fd) : fd_(fd) {}
  bool ReadResponse(usbwire::Response* r, void* buf, std::uint32_t max, std::uint32_t* got);
  int fd_;
  bool broken_ = false;
  friend class Pool;
};

}  // namespace lumora::usbscan
