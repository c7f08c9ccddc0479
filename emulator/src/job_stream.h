// One scan job's image stream: which lines each block carries (line cases,
// page case 1 with the next sheet's back, the last sheet's bit 7) and how
// each device line is rendered from the sheet's pages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "lumoraemu/device.h"
#include "zsc_wire.h"

namespace lumora::emu {

// The tone path of the firmware, fixed per sheet: the colour matrix on linear
// 16-bit values, then the gamma table for 8-bit output.
struct ToneTables {
  std::int64_t coef[9] = {1024, 0, 0, 0, 1024, 0, 0, 0, 1024};
  int shift = 10;
  bool identity = true;
  std::vector<std::uint8_t> lut[3];  // 65536 entries each: 16-bit level -> 8-bit output
};
std::shared_ptr<const ToneTables> BuildToneTables(const std::vector<std::uint8_t>& gamma,
                                                  const zsc::ZSC_RGBMatrix& matrix);

// Geometry of the job, from the received block and the device's own NVRAM margins.
struct JobGeometry {
  std::uint32_t widthPixels = 0, widthBytes = 0, lines = 0, skip = 0, pixelBits = 0;
  std::uint32_t xdpi = 0, ydpi = 0, yPos = 0;
  bool colour = false, duplex = false, multiPage = false, tray1 = false;
  std::int32_t top = 0, btm = 0;        // scaled vertical margins
  std::int32_t startA = 0, startB = 0;  // lines the host skips before the window
  std::int32_t topX = 0, btmX = 0;      // horizontal margins in device pixels
};
JobGeometry ComputeGeometry(const zsc::ScanParameterWIA& block, const std::uint8_t margins[8], int skipMils);

// A sheet in the paper path with the tone it is scanned with.
struct FedSheet {
  Sheet sheet;
  std::shared_ptr<const ToneTables> tone;
  bool last = false;
  std::uint32_t number = 0;  // in the job, from 1
};

// Picks the next sheet; false when there is none or it jammed (the device knows which).
using SheetPicker = std::function<bool(FedSheet*)>;

struct BlockPlan {
  std::uint8_t pageCase = 0, lineCase = 0, lines = 0, sensorBit7 = 0;
  std::uint8_t sheetNumber = 0;
};

class JobStream {
 public:
  JobStream(const Settings& settings, const JobGeometry& geometry, FedSheet first, SheetPicker picker);

  const JobGeometry& Geometry() const { return geo_; }
  bool ImageReadSent() const { return readSent_; }
  void SetImageReadSent() { readSent_ = true; }
  // Plans the next block and makes its lines pending. kEnd: the job's stream
  // is over; kNoSheet: the next sheet could not be picked (jam or empty).
  enum class Next { kBlock, kEnd, kNoSheet };
  Next NextBlock(BlockPlan* plan);
  // Renders pending lines into out (whole lines first, then a part of one).
  std::size_t ReadPending(std::uint8_t* out, std::size_t max);
  std::uint64_t PendingBytes() const;
  std::uint32_t PendingLines() const;
  void DropPending();
  void DropLastPendingLine();
  // Lines still to come for the sheets in the path, pending lines excluded.
  std::uint32_t LinesLeft() const;
  // Renders line `n` (from 1) of the current sheet's front in side-B layout (line images).
  void RenderPlainLine(std::uint32_t n, std::uint8_t* out);
  std::uint32_t SheetsFed() const { return cur_.number; }

 private:
  struct LineRef {
    bool next;  // the next sheet's back (page case 1)
    bool sideA;
    std::uint32_t n;  // line number of its side, from 1
  };
  struct SideMap {
    std::int64_t base = 0;
    int dir = 1;
  };
  void RenderLine(const LineRef& ref, std::uint8_t* out);
  void RenderRow(const Page* page, const ToneTables& tone, std::int64_t row, const SideMap& map, std::uint8_t* out);
  bool CaseOne() const;
  bool Advance();

  Settings settings_;
  JobGeometry geo_;
  SheetPicker picker_;
  FedSheet cur_;
  std::optional<FedSheet> next_;
  std::uint32_t aSent_ = 0, bSent_ = 0, nextBSent_ = 0;
  bool done_ = false;
  bool pickFailed_ = false;  // the next sheet jammed: the current one ends the stream
  bool readSent_ = false;
  std::vector<LineRef> pending_;
  std::size_t pendingPos_ = 0;
  std::vector<std::uint8_t> partial_;
  std::size_t partialPos_ = 0;
  SideMap mapA_, mapB_;
  std::vector<std::uint8_t> backingLine_;
  std::vector<std::uint16_t> rgb_;
};

}  // namespace lumora::emu
