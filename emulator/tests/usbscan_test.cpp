// The scanner through "\\.\usbscanN" handles: the same bytes as the device
// object gives, the driver's requests, overlapped transfers, transport faults
// as the host sees them, and several processes on one scanner.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "lumora/clock.h"
#include "lumora/io_object.h"
#include "lumoraemu/server.h"
#include "win/errors.h"
#include "win/files.h"
#include "win/kernel.h"
#include "win/usbscan.h"
#include "wire_harness.h"

namespace lumora::emu::test {
namespace {

using namespace zsc;

constexpr DWORD kOverlapped = FILE_FLAG_OVERLAPPED;

// Bulk transfers with WriteFile and ReadFile on a synchronous handle.
class HandlePipe : public Pipe {
 public:
  // Takes ownership of the handle: the destructor closes it, so the caller must not close it as
  // well, and a copy of this object would close it twice.
  explicit HandlePipe(HANDLE h) : h_(h) {}
  ~HandlePipe() override { CloseHandle(h_); }
  bool Out(const Bytes& data) override {
    DWORD done = 0;
    // A partial write counts as a failure. Nothing here touches the last error afterwards, so a
    // test can call GetLastError right after a false result to see why the transfer ended.
    return WriteFile(h_, data.data(), static_cast<DWORD>(data.size()), &done, nullptr) && done == data.size();
  }
  std::optional<Bytes> In(std::size_t max) override {
    // The buffer is allocated at the full size asked for and then cut to the bytes that arrived. A
    // short transfer is therefore a success with a smaller vector: 5 bytes for a request of 16
    // come back as a vector of size 5.
    Bytes b(max);
    DWORD done = 0;
    if (!ReadFile(h_, b.data(), static_cast<DWORD>(max), &done, nullptr)) return std::nullopt;
    b.resize(done);
    return b;
  }

 private:
  HANDLE h_;
};

HANDLE Open(unsigned index, DWORD flags = 0) {
  const std::string name = "\\\\.\\usbscan" + std::to_string(index);
  return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

class UsbscanTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so each test can rely on a started
  // server at index 0.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
  }
  // The server's initializer uses the device, so the device must be declared first. Tests keep
  // this pointer to press buttons and inject faults behind the back of the open handle.
  std::shared_ptr<Device> dev = std::make_shared<Device>(Instant());
  DeviceServer server{dev, 0};
};

TEST_F(UsbscanTest, OpensOnlyAttachedDevices) {
  // Clears the last error so that the code checked below can only come from this open.
  SetLastError(0);
  EXPECT_EQ(Open(1), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The names cover a missing number, a letter in its place, an index one above 255 and a trailing
  // space. They go to OpenDevice without the "\\.\" prefix; the 3 is OPEN_EXISTING.
  for (const char* bad : {"usbscan", "usbscanX", "usbscan256", "usbscan0 "}) {
    EXPECT_EQ(OpenDevice(bad, 0, 0, 3, 0), INVALID_HANDLE_VALUE) << bad;
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
  HANDLE a = Open(0), b = Open(0, kOverlapped);
  EXPECT_NE(a, INVALID_HANDLE_VALUE);
  EXPECT_NE(b, INVALID_HANDLE_VALUE) << "the device is shared";
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(UsbscanTest, AJobThroughTheHandleIsTheJobOfTheDevice) {
  // A second device with the same settings and the same sheets gives the reference answers. It is
  // driven without a transport, so a difference in the results comes from the path through the
  // handle.
  Device direct(Instant());
  direct.LoadChartSheets(0, 2);
  dev->LoadChartSheets(0, 2);
  DevicePipe dp(direct);
  Host dh(dp);
  HandlePipe hp(Open(0));
  Host hh(hp);
  const auto block = MakeBlock(31, 150, 24, 400);
  // The reference job runs first because its block count limits the second one. RunJob stops by
  // itself only when a read fails or reports an error, and a read with nothing to deliver would
  // sit on the handle until its timeout.
  auto want = RunJob(dh, block), got = RunJob(hh, block, want.size());
  // This must be fatal: the loop below uses the same index for both vectors.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(std::memcmp(&got[i].status, &want[i].status, 16), 0) << "block " << i;
    ASSERT_EQ(got[i].lines, want[i].lines) << "block " << i;
  }
  // Equal image data is not enough; the job must also leave the same bytes in the NVRAM of both
  // devices.
  EXPECT_EQ(hh.Read(kDtcNvram, 0x1000, 4), dh.Read(kDtcNvram, 0x1000, 4));
}

TEST_F(UsbscanTest, DriverRequestsAnswerTheIdentityAndThePacketSize) {
  HANDLE h = Open(0);
  DEVICE_DESCRIPTOR d{};
  DWORD n = 0;
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_GET_DEVICE_DESCRIPTOR, &d, sizeof d, &d, sizeof d, &n, nullptr));
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(d.usVendorId, kScannerVendorId);
  EXPECT_EQ(d.usProductId, kScannerProductId);
  EXPECT_EQ(d.usBcdDevice, 0x0100);
  EXPECT_EQ(d.usLanguageId, 0x0409);
  CHANNEL_INFO ci{};
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_GET_CHANNEL_ALIGN_RQST, nullptr, 0, &ci, sizeof ci, &n, nullptr));
  EXPECT_EQ(n, 12u);
  EXPECT_EQ(ci.EventChannelSize, 8u);
  // A request code the driver does not know must fail with its own error rather than succeed with
  // an empty answer.
  EXPECT_FALSE(DeviceIoControl(h, 0x80002000, nullptr, 0, &ci, sizeof ci, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  // A foreign device with other ids can be attached beside the scanner.
  Settings foreign = Instant();
  foreign.vendorId = 0x1234;
  foreign.productId = 0x0001;
  DeviceServer other(std::make_shared<Device>(foreign), 1);
  std::string error;
  ASSERT_TRUE(other.Start(&error)) << error;
  HANDLE foreignHandle = Open(1);
  ASSERT_TRUE(DeviceIoControl(foreignHandle, IOCTL_GET_DEVICE_DESCRIPTOR, &d, 8, &d, 8, &n, nullptr));
  // The descriptor was already copied into d, so its ids can be checked after both handles are
  // closed.
  CloseHandle(foreignHandle);
  CloseHandle(h);
  EXPECT_EQ(d.usVendorId, 0x1234);
  // The foreign device's server is still alive and holds index 1, so this start has to be refused.
  DeviceServer twice(std::make_shared<Device>(Instant()), 1);
  EXPECT_FALSE(twice.Start(&error)) << "one scanner per index";
}

TEST_F(UsbscanTest, EventWaitsPendUntilAPressAndCancelLosesNothing) {
  HANDLE h = Open(0, kOverlapped);
  OVERLAPPED ov{};
  // The event is manual-reset and starts signalled. The timeout seen below therefore proves that
  // starting the request reset it; an event created unsignalled would show nothing.
  ov.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  std::uint8_t packet[8] = {};
  DWORD n = 0;
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet, 8, &n, &ov));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_TIMEOUT) << "reset when the wait starts";
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  dev->PressButton(3);
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(packet[0], 4);  // mode 4: value 3 + 1
  // A cancelled wait ends with ERROR_OPERATION_ABORTED; the next event still arrives.
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet, 8, &n, &ov));
  ASSERT_TRUE(CancelIo(h));
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  // The text is sent while no wait is outstanding, so the device has to keep the event for the
  // next request. That request still reports pending first, and its result is collected with a
  // blocking call.
  dev->SendPanelText("READY");
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet, 8, &n, &ov));
  ASSERT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
  // The packet is the marker 0x80, the length 5, the five letters and a zero that fills it up to 8
  // bytes.
  EXPECT_EQ(Bytes(packet, packet + 8), Bytes({0x80, 5, 'R', 'E', 'A', 'D', 'Y', 0}));
  CloseHandle(ov.hEvent);
  CloseHandle(h);
}

TEST_F(UsbscanTest, OverlappedTransfersCompleteThroughGetOverlappedResult) {
  HANDLE h = Open(0, kOverlapped);
  // Works on the object behind the handle, so the transfers are started and collected through its
  // own methods.
  auto io = LookupHandleAs<IoObject>(h);
  OVERLAPPED ov{};
  Bytes cmd = CommandBlock(ZOP_INQUIRY, 2, 0, 0);
  DWORD n = 0;
  // An overlapped transfer may finish at once or pend, and both are accepted. In either case the
  // byte count is taken from GetOverlappedResult, not from this call.
  if (!io->Write(cmd.data(), 16, &n, &ov)) {
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  }
  ASSERT_TRUE(io->GetOverlappedResult(&ov, &n, TRUE));
  EXPECT_EQ(n, 16u);
  std::uint8_t st[16];
  if (!io->Read(st, 16, &n, &ov)) {
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  }
  ASSERT_TRUE(io->GetOverlappedResult(&ov, &n, TRUE));
  EXPECT_EQ(n, 16u);
  EXPECT_EQ(st[4], 0x02);
  // A read the device never answers stays pending until cancelled.
  if (!io->Read(st, 16, &n, &ov)) {
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  }
  EXPECT_FALSE(io->GetOverlappedResult(&ov, &n, FALSE));
  io->CancelIo();
  EXPECT_FALSE(io->GetOverlappedResult(&ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  // Drops the test's own reference before the handle is closed.
  io.reset();
  CloseHandle(h);
}

TEST_F(UsbscanTest, TransportFaultsGiveTheErrorsOfTheDriver) {
  clock::UseTestClock();
  HandlePipe pipe(Open(0));
  Host host(pipe);
  // An unanswered read ends after the device layer's 20 s (test clock), not never.
  const std::uint64_t t0 = clock::NowMs();
  EXPECT_FALSE(pipe.In(16));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_GE(clock::NowMs() - t0, 20000u);
  // A stalled device: the command block's write ends after 1 s.
  dev->InjectStall();
  EXPECT_FALSE(pipe.Out(CommandBlock(ZOP_INQUIRY, 2, 0, 0)));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  dev->ClearFaults();
  EXPECT_EQ(host.Inquiry()->dwLastErr, 0u) << "the handle works again";
  // A short reply.
  dev->InjectShortReply({ZOP_INQUIRY, 2}, 5);
  ASSERT_TRUE(pipe.Out(CommandBlock(ZOP_INQUIRY, 2, 0, 0)));
  EXPECT_EQ(pipe.In(16)->size(), 5u);
  // A disconnect: transfers fail, and the device no longer opens.
  dev->InjectDisconnect(CommandMatch{ZOP_COMMAND, kDtcEjectMedia});
  ASSERT_TRUE(pipe.Out(CommandBlock(ZOP_COMMAND, kDtcEjectMedia, 0, 0)));
  EXPECT_FALSE(pipe.In(16));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_FALSE(pipe.Out(CommandBlock(ZOP_INQUIRY, 2, 0, 0)));
  EXPECT_EQ(Open(0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(UsbscanProcesses, TwoProcessesShareTheScannerOfAThird) {
  const std::string emu = LUMORA_EMU_PROGRAM;
  // With --background the command returns 0 only after the serving process has reported that it is
  // attached, so index 5 can be opened without polling.
  ASSERT_EQ(std::system((emu + " attach 5 --background --quiet --speed 0 > /dev/null").c_str()), 0);
  pid_t child = fork();
  // The child leaves with _exit so that the forked copy of the test program runs no exit handlers
  // and flushes no inherited output. Exit code 1 means that the open failed, 2 that a write was
  // refused.
  if (child == 0) {
    HANDLE h = Open(5);
    if (h == INVALID_HANDLE_VALUE) _exit(1);
    HandlePipe pipe(h);
    Host host(pipe);
    _exit(host.Write(kDtcNvram, 0x1030, Bytes{0x51, 0x30}) == 0 && host.Write(kDtcPanel, 1, Bytes{9, 0, 0, 0}) == 0
              ? 0
              : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child has ended by now, so the values read here were kept by the serving process and not
  // by the one that wrote them.
  HandlePipe pipe(Open(5));
  Host host(pipe);
  EXPECT_EQ(host.Read(kDtcNvram, 0x1030, 2), Bytes({0x51, 0x30}));
  EXPECT_EQ(host.Inquiry()->byBlockLineCase, 9);
  std::string answer;
  EXPECT_TRUE(SendControlCommand(5, "press 0", &answer)) << answer;
  // Pressing button 0 shows as 1, the button value plus one, as in the event packets.
  EXPECT_EQ(host.Inquiry()->byButtonStatus, 1);
  EXPECT_FALSE(SendControlCommand(5, "press 9", &answer));
  // Ends the background process, which would otherwise go on serving index 5 after the test.
  EXPECT_TRUE(SendControlCommand(5, "detach", &answer));
}

}  // namespace
}  // namespace lumora::emu::test
