/*
 * Builds raw command blocks and plays the host's side of the exchange over a Pipe, so that the
 * same code drives a device object or an open handle. Each command goes out as one block and is
 * answered by a 16-byte status; a data phase follows only if that status carries no error. RunJob
 * chains these exchanges into a scan: parameters, start, one image read, and then block after
 * block through ReadBlock. The order matters, because the device and the host share one byte
 * stream and an unread reply would be taken for the next one.
 */
#include "wire_harness.h"

namespace lumora::emu::test {

std::optional<Bytes> DevicePipe::In(std::size_t max) {
  Bytes b(max);
  std::size_t got = 0;
  if (d_.BulkIn(b.data(), max, &got) != Xfer::kOk) return std::nullopt;
  b.resize(got);
  return b;
}

// The structure is zero-initialized, so fields not set here go out as zero. It is copied byte for
// byte in the host's own byte order.
Bytes CommandBlock(std::uint8_t op, std::uint8_t dtc, std::uint16_t dtq, std::uint32_t length) {
  zsc::ZCLVndCmd c{};
  c.dwSignature = zsc::kCommandSignature;
  c.byOP = op;
  c.byDTC = dtc;
  c.wDTQ = dtq;
  c.dwDataLength = length;
  Bytes b(sizeof c);
  std::memcpy(b.data(), &c, sizeof c);
  return b;
}

zsc::ZSC_ImgStatus AsStatus(const Bytes& b) {
  zsc::ZSC_ImgStatus s{};
  // Copies at most the size of the structure; the missing tail of a shorter reply stays zero.
  std::memcpy(&s, b.data(), std::min(b.size(), sizeof s));
  return s;
}

std::optional<zsc::ZSC_ImgStatus> Host::Status16() {
  auto r = p_.In(16);
  if (!r || r->size() != 16) return std::nullopt;
  return AsStatus(*r);
}

std::optional<zsc::ZSC_ImgStatus> Host::Command(std::uint8_t op, std::uint8_t dtc, std::uint16_t dtq,
                                                std::uint32_t length) {
  if (!p_.Out(CommandBlock(op, dtc, dtq, length))) return std::nullopt;
  return Status16();
}

// On a transport failure *err becomes 0xFFFFFFFF, otherwise the device's dwLastErr. It is set
// before the data phase, so a failure there returns nullopt with *err still 0.
std::optional<Bytes> Host::Read(std::uint8_t dtc, std::uint16_t dtq, std::uint32_t length, std::uint32_t* err) {
  auto st = Command(zsc::ZOP_READ, dtc, dtq, length);
  if (err) *err = st ? st->dwLastErr : 0xFFFFFFFF;
  if (!st || st->dwLastErr) return std::nullopt;
  // With no data phase to come, a further read would wait for bytes that the device never sends.
  if (length == 0) return Bytes{};
  auto data = p_.In(length);
  if (!data || data->size() != length) return std::nullopt;
  return data;
}

std::uint32_t Host::Write(std::uint8_t dtc, std::uint16_t dtq, const Bytes& data) {
  auto st = Command(zsc::ZOP_WRITE, dtc, dtq, static_cast<std::uint32_t>(data.size()));
  if (!st) return 0xFFFFFFFF;
  // A refused command has no data phase; sending the bytes anyway would make the device see them
  // as a new command.
  if (st->dwLastErr) return st->dwLastErr;
  return p_.Out(data) ? 0 : 0xFFFFFFFF;
}

zsc::ScanParameterWIA MakeBlock(std::uint32_t adf, std::uint32_t dpi, std::uint32_t bits, std::uint32_t lines,
                                std::uint32_t yPos) {
  zsc::ScanParameterWIA b{};
  b.ADF = adf;
  b.OpticalXResolution = b.OpticalYResolution = 1200;
  b.BedWidth = 8960;
  b.BedHeight = 14000;
  // At 150 dpi the width is fixed by depth: 1312 pixels for 24 bits, 1344 otherwise. Other
  // resolutions scale the bed, so 300 dpi gives 300 * 8960 / 1000 = 2688. With 24 bits at 150 dpi
  // a line has 1312 * 24 / 8 = 3936 bytes.
  const std::uint32_t w = dpi == 150 ? (bits == 24 ? 1312 : 1344) : dpi * 8960 / 1000;
  b.WidthPixels = b.Window.xExtent = w;
  b.WidthBytes = w * bits / 8;
  b.Lines = b.Window.yExtent = lines;
  b.DataType = (bits == 24 || bits == 48) ? 3 : 2;
  b.PixelBits = bits;
  b.Intensity = b.Contrast = 3;
  b.Xresolution = b.Yresolution = dpi;
  b.Window.yPos = yPos;
  b.MaxBufferSize = b.WidthBytes;
  return b;
}

Bytes ToBytes(const zsc::ScanParameterWIA& b) {
  Bytes out(sizeof b);
  std::memcpy(out.data(), &b, sizeof b);
  return out;
}

std::optional<Block> ReadBlock(Host& host, std::uint32_t lineBytes) {
  auto st = host.Status16();
  if (!st) return std::nullopt;
  Block blk{*st, {}};
  // A status with an error or with zero lines has no image data behind it, so it is returned as a
  // block with empty lines.
  if (st->dwLastErr || st->byBlockLines == 0) return blk;
  auto lines = host.pipe().In(static_cast<std::size_t>(st->byBlockLines) * lineBytes);
  if (!lines) return std::nullopt;
  blk.lines = std::move(*lines);
  return blk;
}

// A failure before the first block gives an empty vector, and one in the middle gives the blocks
// read so far.
std::vector<Block> RunJob(Host& host, const zsc::ScanParameterWIA& block, std::size_t maxBlocks) {
  std::vector<Block> out;
  if (host.Write(zsc::kDtcScanParameters, 1, ToBytes(block)) != 0) return out;
  auto start = host.Command(zsc::ZOP_COMMAND, zsc::kDtcStartScan);
  if (!start || start->dwLastErr) return out;
  const bool deep = block.PixelBits == 16 || block.PixelBits == 48;
  auto rd = host.Command(zsc::ZOP_READ, deep ? zsc::kDtcBlockImage16 : zsc::kDtcBlockImage8,
                         deep ? zsc::kDtqImage16 : zsc::kDtqImage8, block.Lines * block.MaxBufferSize);
  if (!rd || rd->dwLastErr) return out;
  while (out.size() < maxBlocks) {
    auto b = ReadBlock(host, block.WidthBytes);
    if (!b) break;
    out.push_back(std::move(*b));
    // The block with the error stays in the result as its last element, so the caller can see how
    // the job ended.
    if (out.back().status.dwLastErr) break;
  }
  return out;
}

}  // namespace lumora::emu::test
