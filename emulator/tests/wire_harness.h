// Raw command blocks against the emulated scanner, through whatever carries
// the bulk transfers: the device object itself or a "\\.\usbscanN" handle.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "lumoraemu/device.h"
#include "zsc_wire.h"

namespace lumora::emu::test {

using Bytes = std::vector<std::uint8_t>;

// A device whose waits take no time.
inline Settings Instant() {
  Settings s;
  s.speed = 0;
  return s;
}

class Pipe {
 public:
  virtual ~Pipe() = default;
  // One bulk-out transfer; false when it failed.
  virtual bool Out(const Bytes& data) = 0;
  // One bulk-in transfer of at most max bytes; nullopt when it failed or found nothing.
  virtual std::optional<Bytes> In(std::size_t max) = 0;
};

// The device object with no transport in between.
class DevicePipe : public Pipe {
 public:
  explicit DevicePipe(Device& d) : d_(d) {}
  bool Out(const Bytes& data) override { return d_.BulkOut(data.data(), data.size()) == Xfer::kOk; }
  std::optional<Bytes> In(std::size_t max) override;

 private:
  Device& d_;
};

Bytes CommandBlock(std::uint8_t op, std::uint8_t dtc, std::uint16_t dtq, std::uint32_t length);
zsc::ZSC_ImgStatus AsStatus(const Bytes& b);

// The host's side of one exchange, as the chip layer runs it.
class Host {
 public:
  explicit Host(Pipe& p) : p_(p) {}
  // Sends the block and reads the 16-byte reply; nullopt when the transfer failed or was short.
  std::optional<zsc::ZSC_ImgStatus> Command(std::uint8_t op, std::uint8_t dtc, std::uint16_t dtq = 0,
                                            std::uint32_t length = 0);
  std::optional<zsc::ZSC_ImgStatus> Inquiry() { return Command(zsc::ZOP_INQUIRY, zsc::kDtcDeviceStatus); }
  // READ: reply, then exactly length bytes. Empty on failure.
  std::optional<Bytes> Read(std::uint8_t dtc, std::uint16_t dtq, std::uint32_t length, std::uint32_t* err = nullptr);
  // WRITE: reply, then the data phase. Returns dwLastErr (or 0xFFFFFFFF on a transport failure).
  std::uint32_t Write(std::uint8_t dtc, std::uint16_t dtq, const Bytes& data);
  std::optional<zsc::ZSC_ImgStatus> Status16();
  Pipe& pipe() { return p_; }

 private:
  Pipe& p_;
};

// A fresh instant device with the host's side of it.
struct Rig {
  Device d{Instant()};
  DevicePipe p{d};
  Host h{p};
};

// A parameter block as the host sends it for a native-resolution scan.
zsc::ScanParameterWIA MakeBlock(std::uint32_t adf, std::uint32_t dpi, std::uint32_t bits, std::uint32_t lines,
                                std::uint32_t yPos = 0);
Bytes ToBytes(const zsc::ScanParameterWIA& b);

struct Block {
  zsc::ZSC_ImgStatus status;
  Bytes lines;
};
// Sends the block, the start and the image read, then reads blocks until the
// device has nothing more (or maxBlocks).
std::vector<Block> RunJob(Host& host, const zsc::ScanParameterWIA& block, std::size_t maxBlocks = 100000);
// Reads the next block (status and its lines); nullopt when nothing comes.
std::optional<Block> ReadBlock(Host& host, std::uint32_t lineBytes);

}  // namespace lumora::emu::test
