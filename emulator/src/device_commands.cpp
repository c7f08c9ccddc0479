// What the device does with each command block and data phase.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "job_stream.h"
#include "lumoraemu/device.h"

namespace lumora::emu {
namespace {

using namespace zsc;

// kRange compares wDTQ with dtqLo to dtqHi, both ends included. kCalibrationSet ignores those two
// fields and asks IsCalibrationSet, which is why its rows carry zeros there.
enum class Qual : std::uint8_t { kRange, kCalibrationSet };
// How CheckCommand judges dwDataLength: kFixed demands exactly size, kAny accepts up to
// kMaxVariableLength (with a further window check for NVRAM), kAnnounce accepts whatever length is
// given, and kPanel takes 4 or 5 bytes.
enum class Len : std::uint8_t { kFixed, kAny, kAnnounce, kPanel };
constexpr std::uint8_t kReadWrite = 0;  // matches ZOP_READ and ZOP_WRITE

// The commands the firmware knows: operation, device command range, qualifier
// and data-phase length.
struct CommandRule {
  std::uint8_t op;
  std::uint8_t dtcLo, dtcHi;
  Qual qual;
  std::uint16_t dtqLo, dtqHi;
  Len len;
  std::uint32_t size;
};
// The first row whose operation, DTC and DTQ all fit decides, even if the length then fails, so
// order matters where rows overlap: a READ of DTC 34 is tried against the 31 to 36 row before its
// own.
constexpr CommandRule kCommandRules[] = {
    {ZOP_INQUIRY, 2, 2, Qual::kRange, 0, 0, Len::kFixed, 0},
    {ZOP_INQUIRY, 8, 8, Qual::kRange, 0, 0, Len::kFixed, 0},
    {ZOP_COMMAND, 5, 7, Qual::kRange, 0, 0, Len::kFixed, 0},
    {ZOP_COMMAND, 21, 24, Qual::kRange, 0, 0, Len::kFixed, 0},
    {ZOP_COMMAND, 27, 29, Qual::kRange, 0, 0, Len::kFixed, 0},
    {ZOP_READ, 1, 1, Qual::kRange, 1, 1, Len::kFixed, kCapabilityReplySize},
    {ZOP_READ, 3, 3, Qual::kRange, 3, 3, Len::kAny, 0},
    {ZOP_READ, 4, 4, Qual::kRange, kDtqImage8, kDtqImage8, Len::kAnnounce, 0},
    {ZOP_READ, 6, 6, Qual::kRange, kDtqImage16, kDtqImage16, Len::kAnnounce, 0},
    {kReadWrite, 8, 8, Qual::kRange, 1, 2, Len::kAny, 0},
    {kReadWrite, 8, 8, Qual::kRange, 0x11, 0x12, Len::kAny, 0},
    {kReadWrite, 9, 9, Qual::kRange, 1, 1, Len::kFixed, kScanParameterSize},
    {kReadWrite, 10, 10, Qual::kRange, 1, 1, Len::kFixed, kTestOptionsSize},
    {kReadWrite, 11, 11, Qual::kRange, 1, 1, Len::kFixed, kDebugOptionsSize},
    {kReadWrite, 12, 12, Qual::kRange, kDtqGamma16x8, kDtqGamma16x8, Len::kFixed, kGamma16x8Size},
    {kReadWrite, 12, 12, Qual::kRange, kDtqGamma8x8, kDtqGamma8x8, Len::kFixed, kGamma8x8Size},
    {kReadWrite, 13, 13, Qual::kRange, 1, 1, Len::kFixed, kRgbMatrixSize},
    {kReadWrite, 14, 14, Qual::kRange, 1, 4, Len::kFixed, kConvolutionSize},
    {kReadWrite, 15, 15, Qual::kCalibrationSet, 0, 0, Len::kFixed, kCalibrationSize},
    {kReadWrite, 16, 16, Qual::kRange, kDtqNvramBase, 0x1FFF, Len::kAny, 0},
    {kReadWrite, 17, 17, Qual::kRange, 1, 1, Len::kAny, 0},
    {kReadWrite, 17, 17, Qual::kRange, 2, 2, Len::kFixed, kMotorDescriptionSize},
    {kReadWrite, 20, 20, Qual::kRange, 1, 2, Len::kFixed, kLampRecordSize},
    {kReadWrite, 30, 30, Qual::kCalibrationSet, 0, 0, Len::kFixed, kDecelerateSize},
    {ZOP_READ, 31, 36, Qual::kCalibrationSet, 0, 0, Len::kAny, 0},
    {kReadWrite, 34, 34, Qual::kRange, 1, 1, Len::kFixed, kSideEdgeSize},
    {ZOP_WRITE, 37, 37, Qual::kRange, 1, 1, Len::kPanel, 0},
};

// Larger variable-length transfers are refused rather than buffered.
constexpr std::uint32_t kMaxVariableLength = 64u << 20;

bool IsCalibrationSet(std::uint16_t q) {
  return std::find(std::begin(kCalibrationSets), std::end(kCalibrationSets), q) != std::end(kCalibrationSets);
}

// Device line pixels for a resolution and depth.
std::uint32_t DeviceLinePixels(std::uint32_t xdpi, std::uint32_t bits) {
  switch (xdpi) {
    // Only this resolution depends on depth. The other widths follow 8.96 pixels per dpi, e.g. 300
    // gives 2688, and so does 1344 here; 24-bit lines are 32 pixels narrower.
    case 150: return bits == 24 ? 1312 : 1344;
    case 200: return 1792;
    case 300: return 2688;
    case 600: return 5376;
    case 1200: return 10752;
    default: return 0;
  }
}

// Returns a description of the first field that fails, or an empty string when the block is
// acceptable. TakeParameterBlock puts the text in the log and treats empty as success.
std::string BlockProblem(const ScanParameterWIA& b) {
  if (b.TPA != 0) return "TPA " + std::to_string(b.TPA);
  // DataType 3 goes with 24 or 48 bits, DataType 2 with 1, 8 or 16. Any other DataType is reported
  // here too.
  if (b.DataType == 3 ? (b.PixelBits != 24 && b.PixelBits != 48)
                      : (b.DataType != 2 || (b.PixelBits != 1 && b.PixelBits != 8 && b.PixelBits != 16)))
    return "DataType " + std::to_string(b.DataType) + " with PixelBits " + std::to_string(b.PixelBits);
  const std::uint32_t w = DeviceLinePixels(b.Xresolution, b.PixelBits);
  if (!w) return "Xresolution " + std::to_string(b.Xresolution);
  const std::uint32_t y = b.Yresolution;
  // 400 stays along the page for every data type, 240 only for grey and bilevel.
  bool yOk = y == 150 || y == 200 || y == 300 || y == 600 || y == 1200 || y == 400 || (b.DataType == 2 && y == 240);
  if (!yOk) return "Yresolution " + std::to_string(y);
  if (b.WidthPixels != w) return "WidthPixels " + std::to_string(b.WidthPixels);
  // The line must be packed without padding: 2688 pixels at 24 bits need 8064 bytes, at 1 bit 336.
  if (b.WidthBytes != w * b.PixelBits / 8) return "WidthBytes " + std::to_string(b.WidthBytes);
  if (b.Lines == 0) return "Lines 0";
  return {};
}

// The block READ DTC 9 returns before any was written.
ScanParameterWIA DefaultBlock() {
  // Fields not set below stay zero. The result is only for reading back: block_ remains empty, so
  // StartScan still refuses until the host writes a block.
  ScanParameterWIA b{};
  b.ADF = 7;
  b.OpticalXResolution = b.OpticalYResolution = 1200;
  b.BedWidth = 8960;
  b.BedHeight = 14000;
  b.IntensityRange_lMax = b.ContrastRange_lMax = 6;
  b.IntensityRange_lStep = b.ContrastRange_lStep = 1;
  b.SupportedDataTypes = 7;
  b.WidthPixels = b.Window.xExtent = 2688;
  b.WidthBytes = 8064;
  b.Lines = b.Window.yExtent = 3300;
  b.DataType = 3;
  b.PixelBits = 24;
  b.Intensity = b.Contrast = 3;
  b.Xresolution = b.Yresolution = 300;
  b.MaxBufferSize = 7650;
  return b;
}

// Cuts or zero-pads to n bytes, so a record read answers with exactly the length the host asked
// for, whatever the stored size.
std::vector<std::uint8_t> Fit(std::vector<std::uint8_t> bytes, std::size_t n) {
  bytes.resize(n, 0);
  return bytes;
}

}  // namespace

// Returns kFwOk or the error to report. A matching row sets *fixedLength even when the length is
// then refused; without a match it is left untouched. The data-phase code relies on the lengths
// accepted here and does not check them again.
std::uint32_t Device::CheckCommand(const ZCLVndCmd& cmd, std::uint32_t* fixedLength) const {
  for (const CommandRule& r : kCommandRules) {
    bool opOk = r.op == cmd.byOP || (r.op == kReadWrite && (cmd.byOP == ZOP_READ || cmd.byOP == ZOP_WRITE));
    if (!opOk || cmd.byDTC < r.dtcLo || cmd.byDTC > r.dtcHi) continue;
    bool qualOk = r.qual == Qual::kCalibrationSet ? IsCalibrationSet(cmd.wDTQ)
                                                  : (cmd.wDTQ >= r.dtqLo && cmd.wDTQ <= r.dtqHi);
    // A known DTC with an unknown qualifier moves on to the next row and may end as
    // kFwNotImplemented; kFwRefused is for a length that does not suit a matching row.
    if (!qualOk) continue;
    *fixedLength = r.size;
    switch (r.len) {
      case Len::kFixed: return cmd.dwDataLength == r.size ? kFwOk : kFwRefused;
      case Len::kAnnounce: return kFwOk;
      case Len::kPanel: return (cmd.dwDataLength == 4 || cmd.dwDataLength == 5) ? kFwOk : kFwRefused;
      case Len::kAny: break;
    }
    // Must come before the NVRAM test: with the length capped at 64 MiB, start + dwDataLength
    // cannot wrap around 32 bits and slip under kNvramSize.
    if (cmd.dwDataLength > kMaxVariableLength) return kFwRefused;
    if (cmd.byDTC == kDtcNvram) {
      // Offset into nvram_. ReadRecord and WriteRecord compute the same offset and index without a
      // test of their own, so the whole span has to be proved in range here.
      std::uint32_t start = cmd.wDTQ - kDtqNvramBase;
      if (start >= kNvramSize || start + cmd.dwDataLength > kNvramSize) return kFwRefused;
    }
    return kFwOk;
  }
  return kFwNotImplemented;
}

// Order matters: a malformed block is answered before any injected fault is considered, injected
// disconnects and stalls come before the rule check, and a handler runs only for a command that
// CheckCommand accepted. A short reply is applied last, since it trims what the handler queued.
void Device::HandleCommand(const ZCLVndCmd& cmd) {
  Remember(cmd);
  char what[80];
  std::snprintf(what, sizeof what, "OP 0x%02X DTC %u DTQ 0x%X length %u", cmd.byOP, cmd.byDTC, cmd.wDTQ,
                cmd.dwDataLength);
  if (cmd.dwSignature != kCommandSignature || cmd.byReserved1 || cmd.byReserved2 || cmd.byReserved3 ||
      cmd.byReserved4) {
    Log(std::string("command block with a bad signature or reserved byte refused: ") + what);
    QueueReply(DeviceStatus(kFwBadBlock, false));
    return;
  }
  if (disconnectAfter_ && disconnectAfter_->Matches(cmd.byOP, cmd.byDTC)) {
    // Cleared on the first match, so the injection fires once.
    disconnectAfter_.reset();
    Log(std::string("disconnect after ") + what + " (injected)");
    if (disconnectAfterBytes_) {
      disconnectArmed_ = true;  // the command runs; the device goes after that many bulk-in bytes
    } else {
      // Without a byte count the device goes at once: the command does not run and no status is
      // queued.
      disconnected_ = true;
      return;
    }
  }
  if (stallAfter_ && stallAfter_->Matches(cmd.byOP, cmd.byDTC)) {
    stallAfter_.reset();
    stalled_ = true;
    Log(std::string("stalled at ") + what + " (injected)");
    return;
  }
  std::uint32_t fixed = 0;
  if (std::uint32_t err = CheckCommand(cmd, &fixed)) {
    Log("refused with " + std::to_string(err) + ": " + what);
    // A refused image read needs two statuses instead of one, so it takes its own path.
    const bool imageRead = cmd.byOP == ZOP_READ && (cmd.byDTC == kDtcBlockImage8 || cmd.byDTC == kDtcBlockImage16);
    if (imageRead)
      RefuseImageRead(err);
    else
      QueueReply(DeviceStatus(err, false));
    return;
  }
  switch (cmd.byOP) {
    case ZOP_INQUIRY: HandleInquiry(cmd); break;
    case ZOP_COMMAND: HandleBare(cmd); break;
    case ZOP_READ: HandleRead(cmd); break;
    default: HandleWriteCommand(cmd); break;
  }
  // Trims the entry at the front of the queue. If the queue was empty before this command, that is
  // the status, not the data queued behind it.
  if (shortReply_ && shortReply_->first.Matches(cmd.byOP, cmd.byDTC) && !replies_.empty()) {
    auto& bytes = replies_.front().bytes;
    // The minimum keeps a limit larger than the reply from growing it with zeros.
    bytes.resize(std::min(bytes.size(), shortReply_->second));
    replies_.front().fill = 0;
    // A limit of zero removes the reply altogether rather than leaving an empty entry in the
    // queue.
    if (bytes.empty()) replies_.pop_front();
    shortReply_.reset();
    Log(std::string("short reply to ") + what + " (injected)");
  }
}

void Device::HandleInquiry(const ZCLVndCmd& cmd) {
  QueueReply(DeviceStatus(TakeFirmwareFault(cmd.byOP, cmd.byDTC), true));
}

// The four scan-control commands take their own faults and queue their own replies. The remaining
// ones have no effect beyond a status and, for some, a busy period.
void Device::HandleBare(const ZCLVndCmd& cmd) {
  switch (cmd.byDTC) {
    case kDtcStartScan: return StartScan();
    case kDtcStopScan: return StopScan();
    case kDtcAbortScan: return AbortScan();
    case kDtcEjectMedia: return Eject();
    default: break;
  }
  std::uint32_t code = TakeFirmwareFault(cmd.byOP, cmd.byDTC);
  const bool settles = cmd.byDTC == kDtcRefreshSetting || cmd.byDTC >= kDtcFactoryShading;
  if (!code && settles) StartBusy(500);
  QueueReply(DeviceStatus(code, false));
}

void Device::StartScan() {
  std::uint32_t code = kFwOk;
  // Without a block this is tray 0; the test on block_ also guards the dereference.
  const int tray = block_ && (block_->ADF & kAdfTray1) ? 1 : 0;
  // The first condition that holds is the one reported. An injected fault is taken only when no
  // real condition already refuses the start.
  if (!block_ || blockRefused_)
    code = kFwRefused;
  else if (hatchOpen_)
    code = kFwHatchOpen;
  else if (jamValue_)
    code = kFwJam;
  else if (trays_[tray].empty())
    code = kFwFeederEmpty;
  else
    code = TakeFirmwareFault(ZOP_COMMAND, kDtcStartScan);
  if (code) {
    Log("start refused with " + std::to_string(code));
    QueueReply(DeviceStatus(code, false));
    return;
  }
  if (job_) {
    Log("start while a job is open: the old job ends");
    CloseJob(true);
  }
  // Read before LampSwitch, which may change the state that LampWarm reports.
  const bool wasWarm = LampWarm();
  LampSwitch(true);
  std::uint32_t warm = nvram_[kNvramInstantWarmup] ? 1000 : 20000;
  // warmEnd is on the scaled clock, so the time left is divided by speed to get back to the
  // unscaled milliseconds StartBusy is given elsewhere. At speed 1, a cold lamp switched on 5 s
  // ago with a 20 s warm-up leaves 15000, and the device is busy for 16000. The comparison avoids
  // an unsigned wrap, and speed 0 skips the division.
  std::uint64_t warmEnd = lampOnSinceMs_ + Scaled(warm), now = Now();
  std::uint32_t remaining = (!wasWarm && warmEnd > now && settings_.speed > 0)
                                ? static_cast<std::uint32_t>((warmEnd - now) / settings_.speed)
                                : 0;
  StartBusy(remaining + 1000);
  jobTray_ = tray;
  jobSheets_ = 0;
  FedSheet first;
  PickSheet(&first);
  JobGeometry geo = ComputeGeometry(*block_, nvram_.data() + kNvramMargins, settings_.sideASkipMils);
  // Saved after the first PickSheet and restored below, so building the JobStream, which is handed
  // a callback into PickSheet, cannot change the pending error.
  std::optional<std::uint32_t> jam = pendingBlockError_;
  job_ = std::make_unique<JobStream>(settings_, geo, std::move(first), [this](FedSheet* f) { return PickSheet(f); });
  pendingBlockError_ = jam;
  stream_ = {};
  QueueReply(DeviceStatus(kFwOk, false));
}

void Device::StopScan() {
  std::uint32_t code = TakeFirmwareFault(ZOP_COMMAND, kDtcStopScan);
  // An injected code in the jam range becomes a real jam if a job is open: jamValue_ then makes
  // StartScan refuse until Eject clears it. Other codes are only reported and leave the job as it
  // was.
  if (code >= kFwJam && code <= kFwJamLast && job_) {
    jamValue_ = 12;  // the sheet stuck on its way out
    CountNvram(kNvramJamCount, 2, 1);
    CloseJob(false);
  }
  if (!code) {
    CloseJob(true);
    StartBusy(1500);
  }
  QueueReply(DeviceStatus(code, false));
}

void Device::AbortScan() {
  std::uint32_t code = TakeFirmwareFault(ZOP_COMMAND, kDtcAbortScan);
  if (code) {
    QueueReply(DeviceStatus(code, false));
    return;
  }
  std::uint32_t inFlight = 0, lineBytes = 0;
  // Lines count as in flight only once the host has sent an image read; otherwise the abort ends
  // with a single status announcing 0 lines. This has to be worked out before CloseJob, while the
  // job can still be asked.
  if (job_ && job_->ImageReadSent()) {
    lineBytes = job_->Geometry().widthBytes;
    std::uint32_t ahead = static_cast<std::uint32_t>(std::max(settings_.scanAheadLines, 0));
    // Lines already pending plus those the scanner would run ahead, limited to what the sheet has
    // left: 40 pending, 100 ahead and 60 left make 100.
    inFlight = job_->PendingLines() + std::min(ahead, job_->LinesLeft());
  }
  CloseJob(false);
  // The drain: announce k lines, send them, and repeat until the final 0x121.
  const std::uint32_t chunk = static_cast<std::uint32_t>(std::clamp(settings_.blockLines, 1, 255));
  ZSC_ImgStatus st = DeviceStatus(kFwOk, false);
  st.byPageCountCase = 0;
  st.byBlockLineCase = 0;
  st.byBlockLines = static_cast<std::uint8_t>(std::min(chunk, inFlight));
  QueueReply(st);
  if (!inFlight) return;
  // With 100 lines in flight and blocks of 64, the host sees a status announcing 64, 64 lines, a
  // status announcing 36, 36 lines, then a status announcing 0 with kFwAbortComplete.
  while (inFlight) {
    std::uint32_t k = std::min(chunk, inFlight);
    QueueFill(static_cast<std::uint64_t>(k) * lineBytes, settings_.backing);
    inFlight -= k;
    // Announces the next chunk, not the one just queued.
    st.byBlockLines = static_cast<std::uint8_t>(std::min(chunk, inFlight));
    // A cancel injected for the block statuses ends the drain with it.
    if (std::uint32_t fault = TakeFirmwareFault(zsc::ZOP_READ, CommandMatch::kBlockStatus)) {
      st.dwLastErr = fault;
      st.byBlockLines = 0;
      QueueReply(st);
      return;
    }
    if (!inFlight) st.dwLastErr = kFwAbortComplete;
    QueueReply(st);
  }
}

void Device::Eject() {
  std::uint32_t code = TakeFirmwareFault(ZOP_COMMAND, kDtcEjectMedia);
  if (!code && hatchOpen_) code = kFwHatchOpen;
  // Only a stuck jam survives an eject; any other is cleared below, which lets StartScan pass its
  // jam check again.
  if (!code && jamValue_ && jamStuck_) code = kFwJam;
  if (!code) {
    jamValue_ = 0;
    CloseJob(true);
    StartBusy(1000);
  }
  QueueReply(DeviceStatus(code, false));
}

void Device::RefuseImageRead(std::uint32_t code) {
  QueueReply(DeviceStatus(code, false));
  // The host reads one block status after a refused image read; it carries the same code.
  ZSC_ImgStatus bs{};
  bs.dwLastErr = code;
  bs.bySensorStatus = SensorByte();
  QueueReply(bs);
}

// Queues only the status, no image bytes. The mark set on the job is also what AbortScan checks to
// decide whether there is anything to drain.
void Device::StartImageRead(const ZCLVndCmd& cmd) {
  std::uint32_t code = TakeFirmwareFault(cmd.byOP, cmd.byDTC);
  if (!code && !job_) {
    Log("image read without a started job refused");
    code = kFwRefused;
  }
  if (!code) {
    const std::uint32_t bits = job_->Geometry().pixelBits;
    // The 16-bit DTC must be used exactly when pixels have 16 or 48 bits. Depths 1, 8 and 24 go
    // through the other one, and a mismatch either way is refused.
    if ((cmd.byDTC == kDtcBlockImage16) != (bits == 16 || bits == 48)) {
      Log("image read DTC " + std::to_string(cmd.byDTC) + " does not fit " + std::to_string(bits) + "-bit pixels");
      code = kFwRefused;
    }
  }
  if (code) return RefuseImageRead(code);
  job_->SetImageReadSent();
  QueueReply(DeviceStatus(kFwOk, false));
}

void Device::HandleRead(const ZCLVndCmd& cmd) {
  if (cmd.byDTC == kDtcBlockImage8 || cmd.byDTC == kDtcBlockImage16) return StartImageRead(cmd);
  // A faulted read sends its status alone, with no data phase after it.
  if (std::uint32_t code = TakeFirmwareFault(cmd.byOP, cmd.byDTC)) return QueueReply(DeviceStatus(code, false));
  QueueReply(DeviceStatus(kFwOk, false));
  const std::uint32_t n = cmd.dwDataLength;
  if (n == 0) return;
  if (cmd.byDTC == kDtcFirmwareImage) return QueueFill(n, 0);
  if (cmd.byDTC == kDtcLineImage) {
    if (!job_) return QueueFill(n, settings_.backing);
    const std::uint32_t wb = job_->Geometry().widthBytes;
    // Rounded up to whole lines because lines are rendered whole, then cut to n. For n = 10000 and
    // 8064-byte lines, two lines are rendered and the last 6128 bytes dropped.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>((n + wb - 1) / wb) * wb);
    for (std::uint32_t i = 0; i * wb < n; ++i) job_->RenderPlainLine(i + 1, bytes.data() + static_cast<std::size_t>(i) * wb);
    bytes.resize(n);
    return QueueBytes(std::move(bytes));
  }
  QueueBytes(ReadRecord(cmd));
}

std::vector<std::uint8_t> Device::ReadRecord(const ZCLVndCmd& cmd) {
  const std::uint32_t n = cmd.dwDataLength;
  std::vector<std::uint8_t> out;
  auto put = [&](const void* p, std::size_t size) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.assign(b, b + size);
  };
  switch (cmd.byDTC) {
    case kDtcCapabilities: {
      // The firmware version is the fifth word, at byte offset 16; the others read as zero.
      std::uint32_t words[7] = {0, 0, 0, 0, settings_.firmwareVersion, 0, 0};
      put(words, sizeof words);
      break;
    }
    case kDtcScanParameters: {
      ScanParameterWIA b = block_ ? *block_ : DefaultBlock();
      put(&b, sizeof b);
      break;
    }
    case kDtcGammaTable:
      out.resize(n);
      for (std::uint32_t c = 0; c < 3; ++c) {
        const std::uint32_t entries = cmd.wDTQ == kDtqGamma16x8 ? 65536 : 256;
        for (std::uint32_t i = 0; i < entries; ++i) {
          // Multiplying by 257 spreads 0 to 255 over the full 16-bit range: 255 becomes 65535, and
          // 128 becomes 32896, whose top byte is 128 again.
          std::uint32_t level16 = entries == 256 ? i * 257 : i;
          std::uint8_t v = static_cast<std::uint8_t>(level16 >> 8);
          // The stored table may be in either format, whichever one is being read. An 8-bit read
          // of a 16-bit table samples every 257th entry, and a 16-bit read of an 8-bit table
          // repeats each entry 256 times. With no table written, the identity value above stands.
          if (gamma_.size() == kGamma16x8Size) v = gamma_[c * 65536 + level16];
          if (gamma_.size() == kGamma8x8Size) v = gamma_[c * 256 + (level16 >> 8)];
          out[c * entries + i] = v;
        }
      }
      break;
    case kDtcRgbMatrix: put(&matrix_, sizeof matrix_); break;
    // at() throws on a missing key, so calibration_ must hold an entry for every member of
    // kCalibrationSets that CheckCommand lets through.
    case kDtcCalibration: out = calibration_.at(cmd.wDTQ); break;
    case kDtcNvram: {
      std::uint32_t start = cmd.wDTQ - kDtqNvramBase;
      out.assign(nvram_.begin() + start, nvram_.begin() + start + n);
      break;
    }
    case kDtcLamp:
      if (cmd.wDTQ == kDtqLampState) {
        ZSC_LampRecord r{};
        r.dwValue[0] = lampOn_ ? 1 : 0;
        r.dwValue[2] = LampWarm() ? 1 : 0;
        put(&r, sizeof r);
      } else {
        put(&lampTimer_, sizeof lampTimer_);
      }
      break;
    default: {
      // Records the emulator stores without interpreting, keyed by DTC in the high half and DTQ in
      // the low: DTC 10, DTQ 1 is 0xA0001. One that was never written reads as zeros through Fit.
      auto it = opaque_.find(static_cast<std::uint32_t>(cmd.byDTC) << 16 | cmd.wDTQ);
      if (it != opaque_.end()) out = it->second;
      break;
    }
  }
  return Fit(std::move(out), n);
}

// The status goes out before the data arrives; pendingWrite_ keeps the command until then.
void Device::HandleWriteCommand(const ZCLVndCmd& cmd) {
  std::uint32_t code = TakeFirmwareFault(cmd.byOP, cmd.byDTC);
  QueueReply(DeviceStatus(code, false));
  if (!code) pendingWrite_ = cmd;  // a refused write has no data phase
}

// Applies a finished data phase. The host already has its status, so a refusal here shows only in
// the log or in a later command. The fixed-size copies depend on the length CheckCommand enforced.
void Device::WriteRecord(std::uint8_t dtc, std::uint16_t dtq, const std::vector<std::uint8_t>& data) {
  switch (dtc) {
    case kDtcScanParameters: return TakeParameterBlock(data);
    case kDtcGammaTable:
      gamma_ = data;
      // Dropped so that no tone data based on the previous table is used again.
      tone_.reset();
      return;
    case kDtcRgbMatrix: {
      ZSC_RGBMatrix m;
      std::memcpy(&m, data.data(), sizeof m);
      // Checked before the assignment, so a refused matrix leaves the current one in force.
      if (m.lShift < 0 || m.lShift > 30) {
        Log("colour matrix with shift " + std::to_string(m.lShift) + " refused");
        return;
      }
      matrix_ = m;
      tone_.reset();  // the sheet in the path keeps the matrix it was picked with
      return;
    }
    case kDtcCalibration:
      // The host writes only the switches; gains and the rest belong to the firmware.
      std::copy(data.begin() + 16, data.begin() + 20, calibration_[dtq].begin() + 16);
      SaveState();
      return;
    case kDtcNvram:
      std::copy(data.begin(), data.end(), nvram_.begin() + (dtq - kDtqNvramBase));
      SaveState();
      // Raises the count to at least one without shortening a longer busy period already running.
      busy_.answers = std::max(busy_.answers, 1);  // the commit
      return;
    case kDtcLamp: {
      ZSC_LampRecord r;
      std::memcpy(&r, data.data(), sizeof r);
      if (dtq == kDtqLampState)
        LampSwitch(r.dwValue[0] != 0);
      else
        lampTimer_ = r;
      return;
    }
    case kDtcPanel: return TakePanel(data);
    case kDtcFirmwareImage: return;  // accepted and discarded; the version word never changes
    default: opaque_[static_cast<std::uint32_t>(dtc) << 16 | dtq] = data; return;
  }
}

void Device::TakeParameterBlock(const std::vector<std::uint8_t>& data) {
  ScanParameterWIA b;
  std::memcpy(&b, data.data(), sizeof b);
  // The open job ends even if the new block turns out to be unacceptable, because this comes
  // before the check.
  if (job_) {
    Log("parameter block while a job is open: the job ends");
    CloseJob(true);
  }
  std::string problem = BlockProblem(b);
  if (!problem.empty()) {
    // The reply has gone already; the next start reports the refusal.
    Log("parameter block refused (" + problem + "): the next start fails");
    // block_ keeps the last accepted block, so a read still returns it, but StartScan refuses
    // until a good block clears this flag.
    blockRefused_ = true;
    return;
  }
  block_ = b;
  blockRefused_ = false;
}

void Device::TakePanel(const std::vector<std::uint8_t>& data) {
  if (data.size() == 4) return ShowPanel(data[0]);  // the u32 value, kept as one byte
  const std::uint8_t n = data[2];
  // The five-byte form is FA 01 n n+1 FD, so 9 is sent as FA 01 09 0A FD. The cast lets the check
  // byte wrap: for n = 255 it is 0. Reading data[4] relies on CheckCommand admitting only 4 or 5
  // bytes.
  if (data[0] != 0xFA || data[1] != 0x01 || data[3] != static_cast<std::uint8_t>(n + 1) || data[4] != 0xFD) {
    Log("panel frame refused");
    return;
  }
  ShowPanel(n);
}

}  // namespace lumora::emu
