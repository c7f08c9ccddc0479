#include "usbscan_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "lumora/clock.h"

namespace lumora::usbscan {
namespace {

using usbwire::ReadAll;
using usbwire::SendAll;

bool SendRequest(int fd, usbwire::Op op, const void* payload, std::uint32_t length) {
  usbwire::Request req{op, length};
  const bool withPayload = op == usbwire::kBulkOut || op == usbwire::kUnreadEvent || op == usbwire::kControl;
  return SendAll(fd, &req, sizeof req) && (!withPayload || length == 0 || SendAll(fd, payload, length));
}

}  // namespace

std::unique_ptr<Connection> Connection::Open(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path) return ::close(fd), nullptr;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return ::close(fd), nullptr;
  return std::unique_ptr<Connection>(new Connection(fd));
}

Connection::~Connection() { ::close(fd_); }

bool Connection::ReadResponse(usbwire::Response* r, void* buf, std::uint32_t max, std::uint32_t* got) {
  if (!ReadAll(fd_, r, sizeof *r)) return false;
  std::uint32_t keep = std::min(r->length, max);
  if (keep && !ReadAll(fd_, buf, keep)) return false;
  for (std::uint32_t left = r->length - keep; left;) {  // more than the caller asked for: dropped
    std::uint8_t sink[4096];
    std::uint32_t n = std::min<std::uint32_t>(left, sizeof sink);
    if (!ReadAll(fd_, sink, n)) return false;
    left -= n;
  }
  if (got) *got = keep;
  return true;
}

Outcome Connection::Transact(usbwire::Op op, const void* payload, std::uint32_t length, void* inBuf,
                             std::uint32_t inMax, std::uint32_t* got, std::uint32_t timeoutMs,
                             const std::atomic<bool>* cancel) {
  if (got) *got = 0;
  if (broken_ || !SendRequest(fd_, op, payload, length)) return broken_ = true, Outcome::kBroken;
  // The deadline runs on the layer's clock; on the test clock each real slice
  // stands for a longer span so a dead device fails quickly without a real wait.
  // A device that answers is still given a second of real time, so a busy
  // machine cannot turn a slow answer into a time-out.
  const bool testClock = clock::IsTestClock();
  const std::uint64_t deadline = clock::NowMs() + timeoutMs;
  const auto realStart = std::chrono::steady_clock::now();
  constexpr auto kRealGrace = std::chrono::milliseconds(1000);
  std::vector<std::uint8_t> scratch;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, 10);
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) return broken_ = true, Outcome::kBroken;
    if (testClock) clock::AdvanceMs(250);
    const bool timedOut = timeoutMs && clock::NowMs() >= deadline &&
                          (!testClock || std::chrono::steady_clock::now() - realStart >= kRealGrace);
    if (!timedOut && !(cancel && *cancel)) continue;
    // End the request: its own response comes first, then the cancel's.
    usbwire::Response first{}, ack{};
    scratch.resize(inMax);
    std::uint32_t n = 0;
    if (!SendRequest(fd_, usbwire::kCancel, nullptr, 0) || !ReadResponse(&first, scratch.data(), inMax, &n) ||
        !ReadResponse(&ack, nullptr, 0, nullptr))
      return broken_ = true, Outcome::kBroken;
    if (first.status == usbwire::kOk && op == usbwire::kWaitEvent) {
      // The packet came as the wait ended: it goes back so no event is lost.
      usbwire::Response put{};
      if (!SendRequest(fd_, usbwire::kUnreadEvent, scratch.data(), n) || !ReadResponse(&put, nullptr, 0, nullptr))
        return broken_ = true, Outcome::kBroken;
    }
    return timedOut ? Outcome::kTimedOut : Outcome::kCancelled;
  }
  usbwire::Response r{};
  if (!ReadResponse(&r, inBuf, inMax, got)) return broken_ = true, Outcome::kBroken;
  if (r.status == usbwire::kDisconnected) return Outcome::kDisconnected;
  return r.status == usbwire::kOk ? Outcome::kOk : Outcome::kBroken;
}

}  // namespace lumora::usbscan
