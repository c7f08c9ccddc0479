// A scan-control object connected to an emulated scanner served in this
// process, reached through "\\.\usbscanN" as the real code reaches it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ZEMScanCtrl.h"
#include "lumora/clock.h"
#include "lumoraemu/device.h"
#include "lumoraemu/server.h"
#include "win/files.h"

namespace zemtest {

using Bytes = std::vector<BYTE>;

// A page whose every 8-bit sample is known: channel k of (row, col) at the
// scan's resolution, stored as 16-bit v * 257 so the device's 8-bit output is v.
class PatternPage : public lumora::emu::Page {
 public:
  explicit PatternPage(int seed, bool grey = false) : seed_(seed), grey_(grey) {}
  static BYTE Value(int seed, bool grey, int row, int col, int k) {
    // The sum wraps at 256: seed 1, row 2, column 3, channel 1 in colour gives 6 + 15 + 70 + 31 =
    // 122. Grey drops the channel term, so all three channels are equal.
    return static_cast<BYTE>((row * 3 + col * 5 + (grey ? 0 : k * 70) + seed * 31) & 0xFF);
  }
  int WidthPx(int xdpi) const override { return 85 * xdpi / 10; }
  int HeightPx(int ydpi) const override { return 11 * ydpi; }
  // The pattern follows row and column numbers, not distance on the paper, so each resolution
  // shows a different picture. That is why the vertical resolution is ignored.
  void RenderRow(int row, int xdpi, int, std::uint16_t* rgb) const override {
    for (int c = 0; c < WidthPx(xdpi); ++c)
      for (int k = 0; k < 3; ++k) rgb[c * 3 + k] = static_cast<std::uint16_t>(Value(seed_, grey_, row, c, k) * 257);
  }
  std::string Describe() const override { return "pattern " + std::to_string(seed_); }

 private:
  int seed_;
  bool grey_;
};

inline lumora::emu::Settings InstantSettings() {
  lumora::emu::Settings s;
  s.speed = 0;
  return s;
}

class EmuFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    lumora::clock::UseTestClock();
    Attach(0, InstantSettings());
    ctrl.SetFlag_CmdForNuvaro(TRUE);
    ctrl.SetFlag_CmdForFW(TRUE);
  }
  // The terminate goes out while the servers still run, before the handle is closed. The fixture
  // owns the handle, so a test that closes it must set it back to INVALID_HANDLE_VALUE or it is
  // closed twice.
  void TearDown() override {
    Flow(zsc::ZOP_COMMAND, ZSCC_TERMINATE_DRIVER);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }

  // The server is kept in the fixture so that it outlives this call. A failed start is reported
  // with EXPECT because ASSERT cannot be used in a function that returns a value.
  std::shared_ptr<lumora::emu::Device> Attach(unsigned index, lumora::emu::Settings s) {
    auto d = std::make_shared<lumora::emu::Device>(s);
    auto server = std::make_unique<lumora::emu::DeviceServer>(d, index);
    std::string error;
    EXPECT_TRUE(server->Start(&error)) << error;
    servers.push_back(std::move(server));
    // Only the first device attached becomes dev, so the command helpers below keep watching that
    // one when a test adds more.
    if (!dev) dev = d;
    return d;
  }

  static HANDLE OpenScanner(unsigned index) {
    const std::string name = "\\\\.\\usbscan" + std::to_string(index);
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  }

  // The status is shared by all requests and not cleared here: a field that a request leaves alone
  // still holds the earlier value, so reset st first where that matters.
  BOOL Flow(BYTE op, BYTE code, WORD dtq = 0, DWORD length = 0, const void* in = nullptr, void* out = nullptr) {
    ZCLVndCmd cmd{};
    cmd.dwSignature = zsc::kCommandSignature;
    cmd.byOP = op;
    cmd.byDTC = code;
    cmd.wDTQ = dtq;
    cmd.dwDataLength = length;
    return ZEMFlowCtrl(&ctrl, &cmd, const_cast<void*>(in), out, &st);
  }

  // The session's way in: initialise, then hand in a handle opened elsewhere.
  void Connect(unsigned index = 0) {
    ASSERT_TRUE(Flow(zsc::ZOP_COMMAND, ZSCC_INITIALIZEDRIVER));
    handle = OpenScanner(index);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Flow(zsc::ZOP_WRITE, ZSCC_CONNECTSCANNER, 0, sizeof(HANDLE), &handle));
  }

  std::vector<std::string> Commands() const { return dev->State().recentCommands; }
  void ForgetCommands() { seen = dev->State().recentCommands.size(); }
  std::vector<std::string> NewCommands() const {
    auto all = dev->State().recentCommands;
    // With 5 commands seen and 7 now listed, the last two are returned. The min keeps the start
    // inside the list if it is shorter than the mark.
    return std::vector<std::string>(all.begin() + std::min(seen, all.size()), all.end());
  }

  std::shared_ptr<lumora::emu::Device> dev;
  std::vector<std::unique_ptr<lumora::emu::DeviceServer>> servers;
  CZEMScanCtrl ctrl;
  ZSC_Status st{};
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::size_t seen = 0;
};

// A host parameter block: a window from (0, 0) of the given pixels and lines.
inline ScanParameterWIA HostBlock(DWORD adf, DWORD dpiX, DWORD dpiY, DWORD pixelBits, DWORD pixels, DWORD lines) {
  ScanParameterWIA b{};
  b.ADF = adf;
  b.OpticalXResolution = b.OpticalYResolution = 1200;
  b.BedWidth = 8500;
  b.BedHeight = 14000;
  b.DataType = pixelBits == 24 || pixelBits == 48 ? 3 : 2;
  b.PixelBits = pixelBits;
  b.Xresolution = dpiX;
  b.Yresolution = dpiY;
  b.WidthPixels = pixels;
  // Rounded up to whole bytes: 2549 one-bit pixels give (2549 + 7) / 8 = 319.
  b.WidthBytes = (pixelBits * pixels + 7) / 8;
  b.Lines = lines;
  b.Window = {0, 0, pixels, lines};
  b.MaxBufferSize = b.WidthBytes;
  return b;
}

}  // namespace zemtest
