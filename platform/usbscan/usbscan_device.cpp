// "\\.\usbscanN": the still-image USB driver's handle, over the device's
// local socket. WriteFile is a bulk-out transfer, ReadFile a bulk-in transfer,
// DeviceIoControl the driver's requests. Synchronous transfers that the
// device leaves unanswered end after the device layer's own waits.
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lumora/io_object.h"
#include "lumora/waitable.h"
#include "usbscan_connection.h"
#include "win/errors.h"
#include "win/files.h"
#include "win/kernel.h"
#include "win/usbscan.h"

namespace lumora::usbscan {
namespace {

// Turns file calls on a device handle into single request-and-response exchanges on pooled socket
// connections. Reads, writes and most control codes meet in Run, which either calls Transfer on
// the caller's thread or starts a worker thread and returns ERROR_IO_PENDING. Transfer borrows an
// idle connection or opens another, so transfers running at once do not share one. A worker
// publishes its outcome in a Pending record, which GetOverlappedResult waits on, joins and
// removes. lock_ guards the idle connections and the pending map, and it is not held while a
// thread is joined, because workers need it to finish.
constexpr std::uint32_t kBulkInWaitMs = 20000;  // the device layer's waits, applied to synchronous handles
constexpr std::uint32_t kBulkOutWaitMs = 1000;
// Stays in OVERLAPPED::Internal from the start of an overlapped transfer until Complete writes the
// final error code over it.
constexpr ULONG_PTR kStatusPending = 0x103;

DWORD ErrorOf(Outcome o) {
  switch (o) {
    case Outcome::kOk: return ERROR_SUCCESS;
    case Outcome::kTimedOut: return ERROR_TIMEOUT;
    case Outcome::kCancelled: return ERROR_OPERATION_ABORTED;
    case Outcome::kDisconnected: return ERROR_DEVICE_NOT_CONNECTED;
    default: return ERROR_GEN_FAILURE;
  }
}

// One overlapped transfer in flight.
struct Pending {
  // Guards done, error and bytes. cancel is atomic because CancelIo sets it under the device's
  // lock while the worker polls it with no lock held.
  std::mutex lock;
  std::condition_variable doneCv;
  bool done = false;
  DWORD error = ERROR_SUCCESS;
  DWORD bytes = 0;
  std::atomic<bool> cancel{false};
  std::thread worker;
};

class UsbscanDevice final : public IoObject {
 public:
  UsbscanDevice(std::filesystem::path path, bool overlapped) : path_(std::move(path)), overlapped_(overlapped) {}
  // Workers use this object through a raw pointer, so each must end before the members go. The map
  // is swapped out first so that the joins run without lock_, which a worker still needs to return
  // its connection.
  ~UsbscanDevice() override {
    CancelIo();
    std::map<OVERLAPPED*, std::shared_ptr<Pending>> all;
    {
      std::lock_guard guard(lock_);
      all.swap(pending_);
    }
    for (auto& [ov, p] : all)
      if (p->worker.joinable()) p->worker.join();
  }

  // One packet-size request proves that the device answers; the value itself is discarded. The
  // connection then becomes the first idle one, ready for the first transfer.
  bool Connect() {
    auto c = Connection::Open(path_);
    if (!c) return false;
    std::uint32_t got = 0;
    std::uint16_t size = 0;
    if (c->Transact(usbwire::kPacketSize, nullptr, 0, &size, sizeof size, &got, kBulkOutWaitMs, nullptr) !=
        Outcome::kOk)
      return false;  // a device that is gone does not open
    Release(std::move(c));
    return true;
  }

  BOOL Read(void* buf, DWORD n, DWORD* done, OVERLAPPED* ov) override {
    return Run(usbwire::kBulkIn, nullptr, n, buf, n, done, ov, kBulkInWaitMs);
  }
  // The count to report is passed separately as doneOnSuccess, because a bulk-out reads no
  // response payload: a 64-byte write receives 0 bytes but reports 64.
  BOOL Write(const void* buf, DWORD n, DWORD* done, OVERLAPPED* ov) override {
    return Run(usbwire::kBulkOut, buf, n, nullptr, 0, done, ov, kBulkOutWaitMs, n);
  }
  BOOL IoControl(DWORD code, const void*, DWORD, void* out, DWORD outSize, DWORD* returned,
                 OVERLAPPED* ov) override {
    switch (code) {
      case IOCTL_GET_DEVICE_DESCRIPTOR:
        if (outSize < sizeof(DEVICE_DESCRIPTOR) || !out) return Fail(ERROR_INSUFFICIENT_BUFFER);
        return Run(usbwire::kDescriptor, nullptr, 0, out, sizeof(DEVICE_DESCRIPTOR), returned, ov, kBulkOutWaitMs);
      case IOCTL_GET_CHANNEL_ALIGN_RQST: {
        if (outSize < sizeof(CHANNEL_INFO) || !out) return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::uint16_t size = 0;
        DWORD got = 0;
        // Passing no OVERLAPPED forces the synchronous path even on an overlapped handle. The
        // answer lands in the local size and must be there before CHANNEL_INFO is built; a worker
        // would write to it after this frame was gone. The caller's record is completed by hand
        // below.
        if (!Run(usbwire::kPacketSize, nullptr, 0, &size, sizeof size, &got, nullptr, kBulkOutWaitMs)) return FALSE;
        CHANNEL_INFO info{size, 0, 0};
        std::memcpy(out, &info, sizeof info);
        if (returned) *returned = sizeof info;
        if (ov) Complete(ov, ERROR_SUCCESS, sizeof info);
        return TRUE;
      }
      case IOCTL_WAIT_ON_DEVICE_EVENT:
        // Pending until the device queues an event: no time-out, like the driver.
        return Run(usbwire::kWaitEvent, nullptr, 0, out, outSize, returned, ov, 0);
      default: return Fail(ERROR_INVALID_FUNCTION);
    }
  }

  BOOL GetOverlappedResult(OVERLAPPED* ov, DWORD* done, BOOL wait) override {
    std::shared_ptr<Pending> p;
    {
      std::lock_guard guard(lock_);
      auto it = pending_.find(ov);
      if (it != pending_.end()) p = it->second;
    }
    // No entry means the transfer finished synchronously or its result was already taken. Internal
    // then holds the Win32 code that Complete stored: 0 succeeds, ERROR_TIMEOUT returns FALSE with
    // that as the last error.
    if (!p) return IoObject::GetOverlappedResult(ov, done, wait) && (ov->Internal == 0 || Fail(DWORD(ov->Internal)));
    DWORD error, bytes;
    {
      std::unique_lock guard(p->lock);
      if (!p->done && !wait) return Fail(ERROR_IO_INCOMPLETE);
      p->doneCv.wait(guard, [&] { return p->done; });
      error = p->error, bytes = p->bytes;
    }
    // The result is taken: the transfer's thread has ended, so it is joined and forgotten.
    {
      std::lock_guard guard(lock_);
      auto it = pending_.find(ov);
      // The same OVERLAPPED may have started another transfer since the lookup, so the entry goes
      // only if it is still this one.
      if (it != pending_.end() && it->second == p) pending_.erase(it);
    }
    // done is set before the worker fills the OVERLAPPED and signals its event. The join waits for
    // those last writes, so the caller may reuse or free the record afterwards.
    if (p->worker.joinable() && p->worker.get_id() != std::this_thread::get_id()) p->worker.join();
    if (done) *done = bytes;
    return error == ERROR_SUCCESS ? TRUE : Fail(error);
  }

  // Only raises flags and does not wait. Entries stay in the map so that the aborted result can
  // still be collected, and synchronous transfers are unaffected because they carry no flag.
  BOOL CancelIo() override {
    std::lock_guard guard(lock_);
    for (auto& [ov, p] : pending_) p->cancel = true;
    return TRUE;
  }

  void OnHandleClosed() override { CancelIo(); }

 private:
  static BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
  }

  std::unique_ptr<Connection> Take() {
    {
      std::lock_guard guard(lock_);
      if (!idle_.empty()) {
        auto c = std::move(idle_.back());
        idle_.pop_back();
        return c;
      }
    }
    // Connecting happens outside lock_, so a slow open does not hold up other transfers.
    return Connection::Open(path_);
  }
  void Release(std::unique_ptr<Connection> c) {
    std::lock_guard guard(lock_);
    idle_.push_back(std::move(c));
  }

  // One request on a connection of its own; a connection that broke is dropped.
  Outcome Transfer(usbwire::Op op, const void* payload, std::uint32_t length, void* in, std::uint32_t inMax,
                   std::uint32_t* got, std::uint32_t timeoutMs, const std::atomic<bool>* cancel) {
    auto c = Take();
    if (!c) return Outcome::kDisconnected;
    Outcome o = c->Transact(op, payload, length, in, inMax, got, timeoutMs, cancel);
    // A timed-out or cancelled connection can be reused, since Transact has already read both
    // outstanding responses. A broken one is closed when c goes out of scope, and the caller sees
    // a disconnected device.
    if (o != Outcome::kBroken) Release(std::move(c));
    return o == Outcome::kBroken ? Outcome::kDisconnected : o;
  }

  void Complete(OVERLAPPED* ov, DWORD error, DWORD bytes) {
    ov->Internal = error;
    ov->InternalHigh = bytes;
    // Signalled last, so that a thread woken by the event finds the status and byte count in
    // place.
    if (ov->hEvent) SignalEvent(ov->hEvent);
  }

  BOOL Run(usbwire::Op op, const void* payload, std::uint32_t length, void* in, std::uint32_t inMax, DWORD* done,
           OVERLAPPED* ov, std::uint32_t syncWaitMs, std::uint32_t doneOnSuccess = 0) {
    if (done) *done = 0;
    if (!ov || !overlapped_) {
      std::uint32_t got = 0;
      Outcome o = Transfer(op, payload, length, in, inMax, &got, syncWaitMs, nullptr);
      DWORD bytes = o != Outcome::kOk ? 0 : op == usbwire::kBulkOut ? doneOnSuccess : got;
      // A synchronous handle completes a caller's OVERLAPPED and sets its event, as the I/O manager does.
      if (ov) Complete(ov, ErrorOf(o), bytes);
      if (o != Outcome::kOk) return Fail(ErrorOf(o));
      if (done) *done = bytes;
      return TRUE;
    }
    auto p = std::make_shared<Pending>();
    ov->Internal = kStatusPending;
    ov->InternalHigh = 0;
    // Must come before the worker starts, or the reset could erase the signal of a transfer that
    // finished at once.
    if (ov->hEvent) ResetEvent(ov->hEvent);  // as the driver does when a transfer starts
    // A bulk-out payload is copied, so the worker does not read the caller's buffer. The receive
    // buffer is not copied: the worker writes straight into it, and it must stay valid until the
    // transfer ends.
    std::vector<std::uint8_t> out(op == usbwire::kBulkOut ? static_cast<const std::uint8_t*>(payload) : nullptr,
                                  op == usbwire::kBulkOut ? static_cast<const std::uint8_t*>(payload) + length
                                                          : nullptr);
    std::shared_ptr<Pending> previous;
    {
      std::lock_guard guard(lock_);
      auto it = pending_.find(ov);
      if (it != pending_.end()) previous = it->second;
      pending_[ov] = p;
    }
    if (previous && previous->worker.joinable()) previous->worker.join();  // the record is being reused
    p->worker = std::thread([this, p, op, out = std::move(out), length, in, inMax, ov, doneOnSuccess] {
      std::uint32_t got = 0;
      // The time-out is 0 here, so an overlapped transfer ends only by an answer, a failure or the
      // cancel flag; syncWaitMs applies to the synchronous path alone.
      Outcome o = Transfer(op, out.data(), length, in, inMax, &got, 0, &p->cancel);
      DWORD bytes = o != Outcome::kOk ? 0 : op == usbwire::kBulkOut ? doneOnSuccess : got;
      {
        std::lock_guard guard(p->lock);
        p->done = true;
        p->error = ErrorOf(o);
        p->bytes = bytes;
      }
      Complete(ov, p->error, bytes);
      p->doneCv.notify_all();
    });
    return Fail(ERROR_IO_PENDING);
  }

  std::filesystem::path path_;
  bool overlapped_;
  std::mutex lock_;
  std::vector<std::unique_ptr<Connection>> idle_;
  // Keyed by the address of the caller's record. An entry outlives its transfer until the result
  // is taken, the record is reused or the device is destroyed.
  std::map<OVERLAPPED*, std::shared_ptr<Pending>> pending_;
};

// "usbscan" followed by the decimal index and nothing else.
bool ParseIndex(std::string_view name, unsigned* index) {
  constexpr std::string_view kPrefix = "usbscan";
  // One to three digits, so the value cannot overflow. Leading zeros pass, as in "usbscan007" for
  // 7, while 256 to 999 are turned down by the final range check.
  if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 3) return false;
  unsigned v = 0;
  for (char c : name.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  *index = v;
  return v <= 255;
}

// Opens "\\.\usbscanN"; several handles, in any process, may share the device.
HANDLE OpenUsbscan(std::string_view name, DWORD, DWORD, DWORD, DWORD flags) {
  unsigned index;
  if (!ParseIndex(name, &index)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto dev = std::make_shared<UsbscanDevice>(usbwire::SocketPath(index), (flags & FILE_FLAG_OVERLAPPED) != 0);
  if (!dev->Connect()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return InsertHandle(dev);
}

// The initializer runs for its side effect during static initialization, so no setup call is
// needed.
const bool g_registered = [] {
  RegisterDeviceNamespace("usbscan", OpenUsbscan);
  return true;
}();

}  // namespace

}  // namespace lumora::usbscan
