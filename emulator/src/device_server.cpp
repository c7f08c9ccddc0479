// The socket side of a served device: one thread per connection, each
// running one request at a time. Waits for the device are cut into short
// slices so that a cancel from the client is seen at once.
#include "lumoraemu/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "usbscan_wire.h"

namespace lumora::emu {
namespace {

using namespace usbwire;

constexpr std::uint32_t kSliceMs = 10;

bool Respond(int fd, Status status, const void* payload = nullptr, std::size_t n = 0) {
  Response r{status, static_cast<std::uint32_t>(n)};
  return SendAll(fd, &r, sizeof r) && (n == 0 || SendAll(fd, payload, n));
}

int ConnectTo(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path) return ::close(fd), -1;  // cut, it would name another socket
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// While the device has nothing for a request: true when the client cancelled
// it (both responses are sent), false to keep waiting; `gone` when the client left.
bool CancelArrived(int fd, bool* gone) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  Request req;
  if (!ReadAll(fd, &req, sizeof req)) {
    *gone = true;
    return true;
  }
  // Anything but a cancel while a request is in flight breaks the protocol; it ends the request too.
  std::vector<std::uint8_t> skip(req.op == kCancel ? 0 : std::min(req.length, kMaxTransfer));
  if (!skip.empty() && req.op != kBulkIn && !ReadAll(fd, skip.data(), skip.size())) *gone = true;
  if (!Respond(fd, kCancelled) || !Respond(fd, req.op == kCancel ? kOk : kBadRequest)) *gone = true;
  return true;
}

}  // namespace

std::filesystem::path DeviceStatePath(unsigned index) {
  return SystemRoot() / "devices" / ("usbscan" + std::to_string(index) + ".state");
}

DeviceServer::DeviceServer(std::shared_ptr<Device> device, unsigned index)
    : device_(std::move(device)), index_(index), path_(SocketPath(index)) {}

DeviceServer::~DeviceServer() { Stop(); }

bool DeviceServer::Start(std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  if (path_.native().size() >= sizeof(sockaddr_un{}.sun_path)) {
    *error = "socket path too long: " + path_.string();
    return false;
  }
  // The lock beside the socket is held for as long as this server lives (the
  // system drops it when the process dies): whoever cannot take it leaves the
  // socket alone, so a second attach never cuts the live scanner off.
  const std::string lockPath = path_.string() + ".lock";
  lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) {
    *error = "cannot open " + lockPath + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd_);
    lockFd_ = -1;
    *error = "a scanner is already attached at usbscan" + std::to_string(index_);
    return false;
  }
  if (int fd = ConnectTo(path_); fd >= 0) {  // served by a program without the lock
    ::close(fd);
    ReleaseLock();
    *error = "a scanner is already attached at usbscan" + std::to_string(index_);
    return false;
  }
  std::filesystem::remove(path_, ec);  // left by a server that died
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0) {
    *error = "cannot serve " + path_.string() + ": " + std::strerror(errno);
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    ReleaseLock();
    return false;
  }
  owned_ = true;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void DeviceServer::ReleaseLock() {
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

void DeviceServer::RequestStop() {
  std::lock_guard guard(stopLock_);
  stopRequested_ = true;
  stopChanged_.notify_all();
}

void DeviceServer::Stop() {
  if (stopping_.exchange(true)) return;
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  std::vector<Worker> workers;
  {
    std::lock_guard guard(lock_);
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.thread.join();
  // Only the server that bound the socket removes it, before it lets the lock go.
  if (owned_) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    owned_ = false;
  }
  ReleaseLock();
  RequestStop();
}

void DeviceServer::WaitUntilStopRequested() {
  std::unique_lock guard(stopLock_);
  stopChanged_.wait(guard, [this] { return stopRequested_.load(); });
}

void DeviceServer::AcceptLoop() {
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_ || errno != EINTR) return;
      continue;
    }
    std::lock_guard guard(lock_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    // Connections come and go with every open handle: join the threads that ended.
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (*it->done) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    connections_.push_back(fd);
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([this, fd, done] {
                          Serve(fd);
                          *done = true;
                        }),
                        done});
  }
}

void DeviceServer::Serve(int fd) {
  Device& dev = *device_;
  std::vector<std::uint8_t> buf;
  bool gone = false;
  while (!gone && !stopping_) {
    Request req;
    if (!ReadAll(fd, &req, sizeof req)) break;
    if (req.length > kMaxTransfer) {
      Respond(fd, kBadRequest);
      break;
    }
    const bool hasPayload = req.op == kBulkOut || req.op == kUnreadEvent || req.op == kControl;
    if (hasPayload) {
      buf.resize(req.length);
      if (!ReadAll(fd, buf.data(), buf.size())) break;
    }
    switch (req.op) {
      case kBulkOut:
        for (;;) {
          Xfer x = dev.BulkOut(buf.data(), buf.size());
          if (x == Xfer::kOk || x == Xfer::kDisconnected) {
            gone = !Respond(fd, x == Xfer::kOk ? kOk : kDisconnected);
            break;
          }
          dev.WaitForChange(kSliceMs);  // stalled: held until unstalled or cancelled
          if (CancelArrived(fd, &gone)) break;
        }
        break;
      case kBulkIn:
        buf.resize(req.length);
        for (;;) {
          std::size_t got = 0;
          Xfer x = dev.BulkIn(buf.data(), buf.size(), &got);
          if (x == Xfer::kOk) {
            gone = !Respond(fd, kOk, buf.data(), got);
            break;
          }
          if (x == Xfer::kDisconnected) {
            gone = !Respond(fd, kDisconnected);
            break;
          }
          dev.WaitForChange(kSliceMs);  // nothing to send: the endpoint NAKs
          if (CancelArrived(fd, &gone)) break;
        }
        break;
      case kWaitEvent:
        for (;;) {
          std::vector<std::uint8_t> packet;
          Xfer x = dev.NextEventPacket(&packet);
          if (x == Xfer::kOk) {
            gone = !Respond(fd, kOk, packet.data(), packet.size());
            break;
          }
          if (x == Xfer::kDisconnected) {
            gone = !Respond(fd, kDisconnected);
            break;
          }
          dev.WaitForChange(kSliceMs);
          if (CancelArrived(fd, &gone)) break;
        }
        break;
      case kDescriptor: {
        if (dev.IsDisconnected()) {
          gone = !Respond(fd, kDisconnected);
          break;
        }
        auto d = dev.DeviceDescriptor();
        gone = !Respond(fd, kOk, d.data(), d.size());
        break;
      }
      case kPacketSize: {
        std::uint16_t size = dev.PacketSize();
        gone = !Respond(fd, dev.IsDisconnected() ? kDisconnected : kOk, &size, sizeof size);
        break;
      }
      case kUnreadEvent:
        dev.UnreadEventPacket(buf);
        gone = !Respond(fd, kOk);
        break;
      case kCancel: gone = !Respond(fd, kOk); break;
      case kControl: {
        bool detach = false;
        std::string answer = RunControlCommand(dev, std::string(buf.begin(), buf.end()), &detach);
        gone = !Respond(fd, kOk, answer.data(), answer.size());
        if (detach) RequestStop();
        break;
      }
      default: gone = !Respond(fd, kBadRequest); break;
    }
  }
  std::lock_guard guard(lock_);
  connections_.erase(std::remove(connections_.begin(), connections_.end(), fd), connections_.end());
  ::close(fd);
}

bool SendControlCommand(unsigned index, const std::string& line, std::string* answer) {
  int fd = ConnectTo(SocketPath(index));
  if (fd < 0) {
    *answer = "no scanner is attached at usbscan" + std::to_string(index);
    return false;
  }
  Request req{kControl, static_cast<std::uint32_t>(line.size())};
  Response resp{};
  bool ok = SendAll(fd, &req, sizeof req) && SendAll(fd, line.data(), line.size()) && ReadAll(fd, &resp, sizeof resp);
  if (ok) {
    answer->resize(resp.length);
    ok = ReadAll(fd, answer->data(), answer->size());
  }
  ::close(fd);
  if (!ok) *answer = "the scanner at usbscan" + std::to_string(index) + " did not answer";
  return ok && answer->rfind("error:", 0) != 0;
}

}  // namespace lumora::emu
