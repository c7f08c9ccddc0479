// The device's pipes, replies and control: framing of bulk transfers, the
// reply queue, the status record, busy periods, buttons, events and faults.
#include "lumoraemu/device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "job_stream.h"
#include "lumora/clock.h"

namespace lumora::emu {
namespace {

// Limits of the histories and the event queue; when one is exceeded, the oldest entry goes.
constexpr std::size_t kRecentCommands = 64;
constexpr std::size_t kLogLines = 256;
constexpr std::size_t kMaxEvents = 32;
// Passed through Scaled when a button is pressed, so it follows the speed setting.
constexpr std::uint32_t kButtonHoldMs = 2000;

// Microseconds on a clock that never runs backwards, used for pacing and the stream statistics. It
// is not comparable with Now().
std::uint64_t SteadyUs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

}  // namespace

Device::Device(Settings settings) : settings_(std::move(settings)) {
  // 1024 shifted right by 10 is 1, so the start matrix passes each channel through unchanged.
  matrix_.lCoef[0] = matrix_.lCoef[4] = matrix_.lCoef[8] = 1024;
  matrix_.lShift = 10;
  // UpdateLamp counts the value in minutes, so the lamp goes out after 15 idle minutes at speed 1.
  for (auto& v : lampTimer_.dwValue) v = 15;
  // Comes after the defaults above, which would otherwise overwrite whatever it restores in those
  // fields.
  LoadState();
  trays_[0].push_back({MakeTestChart(1, 0), MakeTestChart(1, 1)});
  lastActivityMs_ = Now();
}

Device::~Device() = default;

// --- Time -------------------------------------------------------------------

std::uint64_t Device::Now() const { return clock::NowMs(); }

// At speed 0.5, 20000 ms become 10000. A negative speed counts as 0, which makes every period end
// at once.
std::uint32_t Device::Scaled(std::uint32_t ms) const {
  return static_cast<std::uint32_t>(ms * std::max(0.0, settings_.speed));
}

// Starts a new busy period and forgets the old one. An injected period wins over the busyAnswers
// setting, which wins over the time given by the caller.
void Device::StartBusy(std::uint32_t ms) {
  busy_ = {};
  if (longBusy_) {
    busy_ = *longBusy_;
    // The injected time is stored as a duration and becomes a deadline only here. It is not scaled
    // by the speed.
    if (busy_.untilMs) busy_.untilMs += Now();
    // An injected period is used once; the next one is normal again.
    longBusy_.reset();
  } else if (settings_.busyAnswers >= 0) {
    busy_.answers = settings_.busyAnswers;
  } else {
    busy_.untilMs = Now() + Scaled(ms);
  }
}

// Counted answers come before the deadline. With 2 answers and no deadline, two counting calls
// return true and the third returns false. Calls with countAnswer false use nothing up.
bool Device::IsBusy(bool countAnswer) {
  if (busy_.answers > 0) {
    if (countAnswer) --busy_.answers;
    return true;
  }
  return Now() < busy_.untilMs;
}

bool Device::LampWarm() const {
  if (!lampOn_) return false;
  // The flag is read on each call, so changing it also affects a warm-up that is already running.
  std::uint32_t warm = nvram_[zsc::kNvramInstantWarmup] ? 1000 : 20000;
  return Now() >= lampOnSinceMs_ + Scaled(warm);
}

void Device::LampSwitch(bool on) {
  // Only the step from off to on restarts the warm-up; switching on a lit lamp keeps its start
  // time.
  if (on && !lampOn_) lampOnSinceMs_ = Now();
  lampOn_ = on;
}

// No thread watches the timer: the lamp is brought up to date when DeviceStatus builds a status.
void Device::UpdateLamp() {
  // The off-timer; at instant speed it never fires, or the lamp could not stay on at all.
  std::uint64_t idle = static_cast<std::uint64_t>(lampTimer_.dwValue[0]) * 60000;
  std::uint64_t scaled = static_cast<std::uint64_t>(idle * std::max(0.0, settings_.speed));
  // An open job keeps the lamp on. A timer value of 0 gives scaled 0 and so turns the timer off.
  if (lampOn_ && !job_ && scaled > 0 && Now() >= lastActivityMs_ + scaled) lampOn_ = false;
}

// --- Status -----------------------------------------------------------------

int Device::JobTray() const { return jobTray_; }

// The override hides everything, and a jam value replaces the tray and hatch bits instead of
// joining them. Otherwise two loaded trays and an open hatch give 0x13.
std::uint8_t Device::SensorByte() const {
  if (sensorOverride_) return *sensorOverride_;
  if (jamValue_) return jamValue_;
  std::uint8_t v = 0;
  // The tray of an open job counts as loaded even after its last sheet has been taken out.
  if (!trays_[0].empty() || (job_ && jobTray_ == 0)) v |= 0x02;
  if (!trays_[1].empty() || (job_ && jobTray_ == 1)) v |= 0x10;
  if (hatchOpen_) v |= 0x01;
  return v;
}

// Builds the answer to a status request and brings the buttons, panel and lamp up to date on the
// way. The caller must hold lock_. countAsAnswer says whether this answer uses up a busy answer
// and a step of the panel delay.
zsc::ZSC_ImgStatus Device::DeviceStatus(std::uint32_t lastErr, bool countAsAnswer) {
  const std::uint64_t now = Now();
  // A button's hold time is checked only here, so an expired button stays set until the next
  // status.
  for (int i = 0; i < 6; ++i)
    if ((buttons_ & (1 << i)) && now >= buttonUntil_[i]) buttons_ &= static_cast<std::uint8_t>(~(1 << i));
  // The && chain makes the delay count down only on counted answers while the panel is out of
  // date. With a delay of 2, two answers still show the old number and the third shows the new
  // one.
  if (countAsAnswer && panelShown_ != panel_ && panelDelay_-- <= 0) panelShown_ = panel_;
  UpdateLamp();
  zsc::ZSC_ImgStatus st{};
  st.dwLastErr = lastErr;
  st.bySensorStatus = SensorByte();
  st.byButtonStatus = buttons_;
  // Two fields have a second meaning here: this one is the busy flag and byBlockLineCase is the
  // panel number. In StreamIn they describe a block.
  st.byPageCountCase = IsBusy(countAsAnswer) ? 1 : 0;
  st.byBlockLineCase = panelShown_;
  return st;
}

void Device::QueueReply(const zsc::ZSC_ImgStatus& st) {
  Chunk c;
  c.bytes.resize(sizeof st);
  std::memcpy(c.bytes.data(), &st, sizeof st);
  replies_.push_back(std::move(c));
}

void Device::QueueBytes(std::vector<std::uint8_t> bytes) {
  Chunk c;
  c.bytes = std::move(bytes);
  replies_.push_back(std::move(c));
}

// Queues n equal bytes as a count, so a long reply costs no memory. BulkIn writes them out as the
// host reads.
void Device::QueueFill(std::uint64_t n, std::uint8_t value) {
  Chunk c;
  c.fill = n;
  c.fillValue = value;
  replies_.push_back(std::move(c));
}

void Device::Log(const std::string& line) {
  if (settings_.logToStderr) std::fprintf(stderr, "lumora-emu: %s\n", line.c_str());
  log_.push_back(line);
  if (log_.size() > kLogLines) log_.pop_front();
}

void Device::Remember(const zsc::ZCLVndCmd& cmd) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "OP 0x%02X DTC %u DTQ 0x%X length %u", cmd.byOP, cmd.byDTC, cmd.wDTQ,
                cmd.dwDataLength);
  recent_.push_back(buf);
  if (recent_.size() > kRecentCommands) recent_.pop_front();
}

// The first matching fault in order of injection is used, and one of its times is spent. 0 means
// no fault, so 0 cannot serve as a code.
std::uint32_t Device::TakeFirmwareFault(int op, int dtc) {
  for (auto it = fwFaults_.begin(); it != fwFaults_.end(); ++it) {
    if (!it->match.Matches(op, dtc)) continue;
    // Copied before the erase below, which destroys the entry.
    std::uint32_t code = it->code;
    if (--it->times <= 0) fwFaults_.erase(it);
    return code;
  }
  return 0;
}

void Device::Notify() { changed_.notify_all(); }

// The wait has no condition of its own and may end early, so callers must check again what they
// wait for. lock_ is released while waiting and must not be held by the caller.
void Device::WaitForChange(std::uint32_t ms) {
  std::unique_lock guard(lock_);
  changed_.wait_for(guard, std::chrono::milliseconds(ms));
}

// --- Pipes ------------------------------------------------------------------

Xfer Device::BulkOut(const void* data, std::size_t n) {
  std::lock_guard guard(lock_);
  if (disconnected_) return Xfer::kDisconnected;
  if (stalled_) return Xfer::kStalled;
  lastActivityMs_ = Now();
  nakLogged_ = false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // A write command was announced, so this transfer is its data. The exception is an announced
  // length of 0 followed by real bytes: those are read as the next command.
  if (pendingWrite_ && !(pendingWrite_->dwDataLength == 0 && n != 0)) {
    zsc::ZCLVndCmd cmd = *pendingWrite_;
    // Cleared before the length check, so after data of the wrong length the next transfer is a
    // command again.
    pendingWrite_.reset();
    if (n != cmd.dwDataLength) {
      Log("data phase of " + std::to_string(n) + " bytes for DTC " + std::to_string(cmd.byDTC) + ", announced " +
          std::to_string(cmd.dwDataLength) + ": dropped");
    } else {
      WriteRecord(cmd.byDTC, cmd.wDTQ, std::vector<std::uint8_t>(bytes, bytes + n));
    }
    Notify();
    return Xfer::kOk;
  }
  pendingWrite_.reset();
  // Old reply bytes must go, or the host would read them as the answer to the new command.
  if (!replies_.empty()) {
    std::uint64_t left = 0;
    for (const auto& c : replies_) left += c.Left();
    Log("new command with " + std::to_string(left) + " unread reply bytes: dropped");
    replies_.clear();
  }
  if (n != sizeof(zsc::ZCLVndCmd)) {
    Log("bulk-out of " + std::to_string(n) + " bytes is not a command block: refused");
    // The host still gets a status to read. false keeps this reply from using up a busy answer.
    QueueReply(DeviceStatus(zsc::kFwBadBlock, false));
    Notify();
    return Xfer::kOk;
  }
  zsc::ZCLVndCmd cmd;
  // Copied because the caller's buffer need not be aligned for the struct.
  std::memcpy(&cmd, bytes, sizeof cmd);
  HandleCommand(cmd);
  Notify();
  return Xfer::kOk;
}

Xfer Device::BulkIn(void* buf, std::size_t max, std::size_t* got) {
  *got = 0;
  // The pacing delay is worked out under the lock but slept after it is released, so control
  // commands and other transfers are not held up.
  std::uint64_t sleepUs = 0;
  Xfer result;
  bool fromStream = false;
  {
    std::lock_guard guard(lock_);
    if (disconnected_) return Xfer::kDisconnected;
    if (stalled_) return Xfer::kStalled;
    auto* out = static_cast<std::uint8_t*>(buf);
    // Taken before the read, since StreamIn may close the job. Block status bytes of a running
    // stream count towards the statistics too.
    fromStream = job_ && job_->ImageReadSent();
    // The lines of the last block are all out, so the next block status is prepared now and goes
    // out in this same call. A size of 0 lets StreamIn do that without logging an empty read.
    if (replies_.empty() && job_ && job_->PendingBytes() == 0) {
      std::size_t ignored;
      StreamIn(out, 0, &ignored);  // queues the next block status, if any
    }
    if (!replies_.empty()) {
      Chunk& c = replies_.front();
      // One call serves at most one chunk, its stored bytes first and then its fill. With 4 stored
      // and 10 fill bytes, a read of 8 returns 4 of each and leaves 6 of the fill.
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(max, c.Left()));
      std::size_t fromBytes = std::min(n, c.bytes.size() - c.pos);
      if (fromBytes) std::memcpy(out, c.bytes.data() + c.pos, fromBytes);
      std::memset(out + fromBytes, c.fillValue, n - fromBytes);
      c.pos += fromBytes;
      c.fill -= n - fromBytes;
      if (c.Left() == 0) replies_.pop_front();
      *got = n;
      result = Xfer::kOk;
    } else {
      result = StreamIn(out, max, got);
    }
    if (result == Xfer::kOk && disconnectArmed_) {
      // With 100 bytes to go, a read of 60 leaves 40, and a following read of 64 is cut to 40 and
      // unplugs the device. Those 40 bytes still return kOk; the next call reports the disconnect.
      if (*got >= disconnectAfterBytes_) {
        *got = static_cast<std::size_t>(disconnectAfterBytes_);
        disconnected_ = true;
        disconnectArmed_ = false;
        Log("disconnected mid-transfer (injected)");
        if (*got == 0) result = Xfer::kDisconnected;
      } else {
        disconnectAfterBytes_ -= *got;
      }
    }
    if (result == Xfer::kOk) {
      const std::uint64_t now = SteadyUs();
      // Without a pace the bytes count as sent now, so nothing is slept. The test also keeps Pace
      // from dividing by zero.
      const std::uint64_t sentUs = settings_.paceBytesPerSecond > 0 ? Pace(*got) : now;
      sleepUs = sentUs > now ? sentUs - now : 0;
      if (fromStream && *got) {
        if (!stream_.bytes) stream_.firstUs = now;
        stream_.bytes += *got;
        // The time at which the paced bytes will have left, which can lie ahead of now.
        stream_.lastUs = sentUs;
      }
    }
    // Reads that find no data count as activity too, so a polling host keeps the lamp timer from
    // running out.
    lastActivityMs_ = Now();
  }
  if (sleepUs) std::this_thread::sleep_for(std::chrono::microseconds(sleepUs));
  return result;
}

// When `bytes` more have left at the pace. The device can run ahead by up to
// a second's worth, as its own buffer would let it, when the host was slow to
// ask; a host that left it idle for longer starts the pace afresh.
std::uint64_t Device::Pace(std::size_t bytes) {
  const std::uint64_t now = SteadyUs();
  const double usPerByte = 1e6 / settings_.paceBytesPerSecond;
  // At 1000000 bytes per second with 500000 bytes sent, the pace starts afresh once more than 1.5
  // s have passed since its start. A start of 0 means that no pace is running.
  if (paceStartUs_ == 0 || now > paceStartUs_ + 1000000 + pacedBytes_ * usPerByte) paceStartUs_ = now, pacedBytes_ = 0;
  pacedBytes_ += bytes;
  // Worked out from the start and the byte total instead of adding up single delays, so a sleep
  // that ran too long is made up by the next ones.
  return paceStartUs_ + static_cast<std::uint64_t>(pacedBytes_ * usPerByte);
}

// Delivers pending image bytes, or, once they are used up, plans the next block and queues its
// status. In the second case it returns kOk with *got at 0, and the status is read from replies_.
Xfer Device::StreamIn(std::uint8_t* out, std::size_t max, std::size_t* got) {
  *got = 0;
  if (!job_ || !job_->ImageReadSent()) {
    // Logged once per run of empty reads; the next BulkOut resets the flag. Calls with max 0
    // neither log nor set it.
    if (max && !nakLogged_) Log("bulk-in with nothing to send: held");
    nakLogged_ = nakLogged_ || max;
    return Xfer::kNak;
  }
  if (job_->PendingBytes() > 0) {
    *got = job_->ReadPending(out, max);
    return Xfer::kOk;
  }
  const JobGeometry& g = job_->Geometry();
  zsc::ZSC_ImgStatus st{};
  st.bySensorStatus = jobTray_ ? 0x10 : 0x02;
  st.byButtonStatus = buttons_;
  st.wSideA_SkipLines = static_cast<std::uint16_t>(g.skip);
  st.dwSideB_TotalLines = g.lines;
  // A pending jam or cancel comes first, so that an injected block fault is not spent on the same
  // status.
  std::uint32_t err = pendingBlockError_.value_or(0);
  if (!err) err = TakeFirmwareFault(zsc::ZOP_READ, CommandMatch::kBlockStatus);
  BlockPlan plan;
  // With an error already known, no block is planned and so no further sheet is picked.
  if (!err) {
    JobStream::Next next = job_->NextBlock(&plan);
    // The stream is finished but the job stays open; the host's reads are held.
    if (next == JobStream::Next::kEnd) {
      if (max && !nakLogged_) Log("bulk-in past the end of the job's stream: held");
      nakLogged_ = nakLogged_ || max;
      return Xfer::kNak;
    }
    // An early jam, armed by the pick this block's planning made, ends the stream here.
    if (pendingBlockError_)
      err = *pendingBlockError_;
    else if (next == JobStream::Next::kNoSheet)
      err = zsc::kFwJam;
  }
  if (err) {
    // A jam or a cancel ends the job at the device; the host aborts or ejects next.
    st.dwLastErr = err;
    // Must be read before CloseJob, which sets jobSheets_ back to 0.
    st.byPageCount = static_cast<std::uint8_t>(jobSheets_);
    Log("block status " + Hex(err) + " ends the job");
    CloseJob(false);
  } else {
    // The fault stays armed through other blocks until one of page case 1 comes up, then is used
    // once.
    if (plan.pageCase == 1 && caseOneFault_) {
      if (*caseOneFault_ >= 0)
        st.dwSideB_TotalLines = static_cast<std::uint32_t>(*caseOneFault_);
      else
        job_->DropLastPendingLine();
      Log("page-case-1 block " + std::string(*caseOneFault_ >= 0 ? "with a short total" : "one line short") +
          " (injected)");
      caseOneFault_.reset();
    }
    st.bySensorStatus |= plan.sensorBit7;
    st.byPageCountCase = plan.pageCase;
    if (pageCaseFault_ && plan.lines) {
      st.byPageCountCase = *pageCaseFault_;
      Log("block of page case " + std::to_string(*pageCaseFault_) + " (injected)");
      pageCaseFault_.reset();
    }
    st.byPageCount = plan.sheetNumber;
    st.byBlockLineCase = plan.lineCase;
    st.byBlockLines = plan.lines;
  }
  // BulkIn serves replies_ before the stream, so the status reaches the host ahead of the lines it
  // describes.
  QueueReply(st);
  return Xfer::kOk;
}

std::vector<std::uint8_t> Device::DeviceDescriptor() const {
  std::lock_guard guard(lock_);
  const std::uint16_t words[4] = {settings_.vendorId, settings_.productId, settings_.bcdDevice, settings_.languageId};
  std::vector<std::uint8_t> d(8);
  std::memcpy(d.data(), words, 8);
  return d;
}

std::uint16_t Device::PacketSize() const {
  std::lock_guard guard(lock_);
  return settings_.packetSize;
}

bool Device::IsDisconnected() const {
  std::lock_guard guard(lock_);
  return disconnected_;
}

// An event is a list of packets, and each call hands out one. No list in events_ may be empty, as
// front() is taken without a check; that is why a used-up list is removed at once.
Xfer Device::NextEventPacket(std::vector<std::uint8_t>* packet) {
  std::lock_guard guard(lock_);
  if (disconnected_) return Xfer::kDisconnected;
  if (events_.empty()) return Xfer::kNak;
  *packet = std::move(events_.front().front());
  events_.front().pop_front();
  if (events_.front().empty()) events_.pop_front();
  return Xfer::kOk;
}

void Device::UnreadEventPacket(std::vector<std::uint8_t> packet) {
  std::lock_guard guard(lock_);
  // The packet goes back as an event of its own at the very front, so it is read again before the
  // rest of its event.
  events_.push_front({std::move(packet)});
  Notify();
}

// Pads the event with zeros, or cuts it, to a whole number of packets. Packet size 8 and block 20
// give two packets, 16 bytes. Packet size 0 gives one empty packet. The caller must hold lock_.
void Device::QueueEvent(std::vector<std::uint8_t> event) {
  const std::size_t ps = settings_.packetSize;
  const std::size_t block = std::max<std::size_t>(settings_.eventBlockSize, ps);
  const std::size_t packets = ps ? std::max<std::size_t>(1, block / ps) : 1;
  event.resize(packets * ps, 0);
  std::deque<std::vector<std::uint8_t>> split;
  for (std::size_t i = 0; i < packets; ++i)
    split.emplace_back(event.begin() + static_cast<std::ptrdiff_t>(i * ps),
                       event.begin() + static_cast<std::ptrdiff_t>((i + 1) * ps));
  events_.push_back(std::move(split));
  if (events_.size() > kMaxEvents) {
    events_.pop_front();
    Log("interrupt queue full: oldest event dropped");
  }
  Notify();
}

// --- Jobs -------------------------------------------------------------------

void Device::CloseJob(bool) {
  // The argument is ignored. The pending error goes with the job, so it cannot hit the next one,
  // and sheet numbers start again at 1. Replies already queued stay.
  job_.reset();
  pendingBlockError_.reset();
  jobSheets_ = 0;
}

// Takes the next sheet of the job's tray. False means that no sheet arrives: the tray is empty, or
// the sheet jammed and is not the first. A jammed sheet has still left the tray and been counted.
bool Device::PickSheet(FedSheet* fed) {
  auto& tray = trays_[jobTray_];
  if (tray.empty()) return false;
  fed->sheet = tray.front();
  tray.pop_front();
  fed->number = ++jobSheets_;
  ++sheetsFed_;
  const bool multi = block_ && zsc::AdfMultiPage(block_->ADF);
  // Tested after the pop, so an empty tray means this was its last sheet. With a page limit of 3,
  // sheet 3 is the last even if more are waiting.
  fed->last = !multi || tray.empty() || (settings_.pageLimit > 0 && static_cast<int>(jobSheets_) >= settings_.pageLimit);
  // The tables are built at the first pick that finds none and kept for later sheets.
  if (!tone_) tone_ = BuildToneTables(gamma_, matrix_);
  fed->tone = tone_;
  CountNvram(zsc::kNvramScanCount, 4, 1);
  if (jamAtSheet_ > 0 && static_cast<int>(fed->number) == jamAtSheet_) {
    // Disarmed here, so the jam happens once. jamValue_ stays set and shows in SensorByte until
    // something clears it.
    jamAtSheet_ = 0;
    jamValue_ = 12;
    jamStuck_ = jamAtSheetStuck_;
    CountNvram(zsc::kNvramJamCount, 2, 1);
    Log("sheet " + std::to_string(fed->number) + " jammed (injected" + (jamAtSheetEarly_ ? ", early)" : ")"));
    // The first sheet is in the path already and its first block status
    // reports the jam. A later one never arrives: the stream reports it once
    // the sheet before is out, or at once when injected early.
    if (fed->number == 1 || jamAtSheetEarly_) pendingBlockError_ = zsc::kFwJam;
    return fed->number == 1;
  }
  return true;
}

// --- Control ----------------------------------------------------------------

void Device::PressButton(int button) {
  if (button < 0 || button >= 6) return;
  std::lock_guard guard(lock_);
  buttons_ |= static_cast<std::uint8_t>(1 << button);
  // At speed 0 the hold time would be over by the next status, so the button stays down until
  // ReleaseButton.
  buttonUntil_[button] = settings_.speed > 0 ? Now() + Scaled(kButtonHoldMs) : UINT64_MAX;
  std::uint8_t code;
  // Button 3 is sent as 3 in mode 1, as its configured value in mode 4, and as the bit 0x08 in the
  // other modes.
  switch (settings_.buttonMode) {
    case 1: code = static_cast<std::uint8_t>(button); break;
    case 4: code = settings_.buttonValue[button]; break;
    default: code = static_cast<std::uint8_t>(1 << button); break;
  }
  QueueEvent({code});
}

void Device::ReleaseButton(int button) {
  if (button < 0 || button >= 6) return;
  std::lock_guard guard(lock_);
  buttons_ &= static_cast<std::uint8_t>(~(1 << button));
  Notify();
}

void Device::SetPanel(std::uint8_t value) {
  std::lock_guard guard(lock_);
  ShowPanel(value);
}

// Takes no lock itself; the caller must hold lock_, as SetPanel does.
void Device::ShowPanel(std::uint8_t value) {
  panel_ = value;
  panelDelay_ = settings_.panelDelayAnswers;
  // Without a delay the new number shows at once, not only from the next counted answer.
  if (panelDelay_ <= 0) panelShown_ = value;
  if (settings_.panelTextEvents && settings_.buttonMode != 2) {
    char digits[8];
    // At least two digits: 7 is sent as "07" with length 2, 200 as "200" with length 3. The event
    // is marker, length, digits.
    int n = std::snprintf(digits, sizeof digits, "%02u", value);
    std::vector<std::uint8_t> ev = {settings_.panelTextMarker, static_cast<std::uint8_t>(n)};
    ev.insert(ev.end(), digits, digits + n);
    QueueEvent(std::move(ev));
  }
  Notify();
}

void Device::SendPanelText(const std::string& text) {
  std::lock_guard guard(lock_);
  // The length travels in one byte, so text beyond 255 bytes is cut; the insert below uses the
  // same limit.
  std::vector<std::uint8_t> ev = {settings_.panelTextMarker, static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), 255))};
  ev.insert(ev.end(), text.begin(), text.begin() + ev[1]);
  QueueEvent(std::move(ev));
}

void Device::SetFirmwareVersion(std::uint32_t word) {
  std::lock_guard guard(lock_);
  settings_.firmwareVersion = word;
}

void Device::LoadSheets(int tray, std::vector<Sheet> sheets) {
  if (tray < 0 || tray > 1) return;
  std::lock_guard guard(lock_);
  // Replaces the whole stack; an empty list empties the tray.
  trays_[tray].assign(sheets.begin(), sheets.end());
  Notify();
}

// The charts are built without the lock. LoadSheets takes it, so callers must not hold it already.
void Device::LoadChartSheets(int tray, int count, bool duplex, int widthMils, int heightMils) {
  std::vector<Sheet> sheets;
  for (int i = 1; i <= count; ++i)
    sheets.push_back({MakeTestChart(i, 0, widthMils, heightMils),
                      duplex ? MakeTestChart(i, 1, widthMils, heightMils) : nullptr});
  LoadSheets(tray, std::move(sheets));
}

void Device::SetSensorOverride(std::optional<std::uint8_t> raw) {
  std::lock_guard guard(lock_);
  sensorOverride_ = raw;
}

void Device::SetHatchOpen(bool open) {
  std::lock_guard guard(lock_);
  // Opening the hatch is how a user takes a jammed sheet out, stuck or not.
  if (open && !hatchOpen_ && jamValue_) {
    jamValue_ = 0;
    jamStuck_ = false;
    if (job_) CloseJob(false);
    Log("jam cleared: the hatch was opened");
  }
  hatchOpen_ = open;
  Notify();
}

void Device::SetPageLimit(int sheets) {
  std::lock_guard guard(lock_);
  settings_.pageLimit = sheets;
}

void Device::SetSpeed(double speed) {
  std::lock_guard guard(lock_);
  settings_.speed = speed;
}

void Device::SetBusyAnswers(int answers) {
  std::lock_guard guard(lock_);
  settings_.busyAnswers = answers;
}

void Device::SetPace(double bytesPerSecond) {
  std::lock_guard guard(lock_);
  settings_.paceBytesPerSecond = bytesPerSecond;
}

void Device::SetPacketSize(std::uint16_t size, std::uint16_t eventBlockSize) {
  std::lock_guard guard(lock_);
  settings_.packetSize = size;
  settings_.eventBlockSize = eventBlockSize;
}

void Device::InjectFirmwareError(CommandMatch match, std::uint32_t code, int times) {
  std::lock_guard guard(lock_);
  // Later faults queue behind earlier ones.
  fwFaults_.push_back({match, code, std::max(times, 1)});
}

// Replaces a jam still waiting. The sheet number counts within one job, and the jam stays armed
// until a job gets that far.
void Device::InjectJam(int sheet, bool stuck, bool early) {
  std::lock_guard guard(lock_);
  jamAtSheet_ = sheet;
  jamAtSheetStuck_ = stuck;
  jamAtSheetEarly_ = early;
}

void Device::InjectCaseOneFault(int total) {
  std::lock_guard guard(lock_);
  caseOneFault_ = total;
}

void Device::InjectPageCase(std::uint8_t pageCase) {
  std::lock_guard guard(lock_);
  pageCaseFault_ = pageCase;
}

void Device::InjectLongBusy(std::uint32_t ms, int answers) {
  std::lock_guard guard(lock_);
  Busy b;
  // An answer count of 0 or more wins over the time. The time is stored as a duration until
  // StartBusy turns it into a deadline.
  if (answers >= 0)
    b.answers = answers;
  else
    b.untilMs = ms;
  longBusy_ = b;
}

void Device::InjectStall(std::optional<CommandMatch> after) {
  std::lock_guard guard(lock_);
  if (after)
    stallAfter_ = after;
  else
    stalled_ = true;
  Notify();
}

void Device::InjectShortReply(CommandMatch match, std::size_t bytes) {
  std::lock_guard guard(lock_);
  shortReply_ = {match, bytes};
}

void Device::InjectDisconnect(std::optional<CommandMatch> after, std::uint64_t afterBulkInBytes) {
  std::lock_guard guard(lock_);
  // With a command given, nothing is cut yet: the match and the byte count are only noted. With
  // bytes alone, BulkIn counts down from now on. With neither, the device is gone at once.
  if (after) {
    disconnectAfter_ = after;
    disconnectAfterBytes_ = afterBulkInBytes;
  } else if (afterBulkInBytes) {
    disconnectArmed_ = true;
    disconnectAfterBytes_ = afterBulkInBytes;
  } else {
    disconnected_ = true;
  }
  Notify();
}

void Device::CancelAtDevice(std::uint32_t code) {
  std::lock_guard guard(lock_);
  // Without an open job this does nothing. Otherwise the next block status carries the code and
  // closes the job.
  if (job_) pendingBlockError_ = code;
}

// Reconnects the device and removes what was injected. Loaded sheets, settings, the sensor
// override and an open job are left alone.
void Device::ClearFaults() {
  std::lock_guard guard(lock_);
  fwFaults_.clear();
  jamAtSheet_ = 0;
  jamValue_ = 0;
  jamStuck_ = false;
  pendingBlockError_.reset();  // a jam or cancel the open job had still to report
  caseOneFault_.reset();
  pageCaseFault_.reset();
  longBusy_.reset();
  stallAfter_.reset();
  stalled_ = false;
  shortReply_.reset();
  disconnectAfter_.reset();
  disconnectArmed_ = false;
  disconnected_ = false;
  Notify();
}

StreamStats Device::LastStream() const {
  std::lock_guard guard(lock_);
  return stream_;
}

// Copies everything under one lock, so the values belong to the same moment and the caller can
// read them without locking.
DeviceStateView Device::State() const {
  std::lock_guard guard(lock_);
  DeviceStateView v;
  v.lampOn = lampOn_;
  v.lampWarm = LampWarm();
  v.jobOpen = job_ != nullptr;
  // The same test as IsBusy, written out so that looking at the state uses up no busy answer.
  v.busy = busy_.answers > 0 || Now() < busy_.untilMs;
  v.hatchOpen = hatchOpen_;
  v.disconnected = disconnected_;
  v.stalled = stalled_;
  v.sensor = SensorByte();
  v.buttons = buttons_;
  v.panel = panelShown_;
  v.tray[0] = static_cast<std::uint32_t>(trays_[0].size());
  v.tray[1] = static_cast<std::uint32_t>(trays_[1].size());
  // At 1000 dpi a height in pixels equals its height in 1/1000 inch. Sheets without a back have a
  // null page there.
  for (int t = 0; t < 2; ++t)
    for (const Sheet& sheet : trays_[t])
      for (const auto& page : {sheet.front, sheet.back})
        if (page) v.longestSheet[t] = std::max(v.longestSheet[t], static_cast<std::uint32_t>(page->HeightPx(1000)));
  v.sheetsFed = sheetsFed_;
  v.nvram = nvram_;
  v.lastBlock = block_;
  v.recentCommands.assign(recent_.begin(), recent_.end());
  v.log.assign(log_.begin(), log_.end());
  return v;
}

std::string Device::StateText() const {
  // Works on a copy, so lock_ is not held while the text is put together.
  DeviceStateView v = State();
  std::ostringstream out;
  out << "lamp " << (v.lampOn ? (v.lampWarm ? "on (warm)" : "on (warming up)") : "off") << "\n"
      << "job " << (v.jobOpen ? "open" : "none") << ", busy " << (v.busy ? "yes" : "no") << "\n"
      << "sensor " << Hex(v.sensor) << ", buttons " << Hex(v.buttons) << ", panel " << unsigned(v.panel) << "\n"
      << "tray 0: " << v.tray[0] << " sheets, tray 1: " << v.tray[1] << " sheets, fed " << v.sheetsFed << "\n"
      << "longest sheet: tray 0 " << v.longestSheet[0] << ", tray 1 " << v.longestSheet[1] << " (1/1000 inch)\n"
      << "hatch " << (v.hatchOpen ? "open" : "closed") << (v.stalled ? ", stalled" : "")
      << (v.disconnected ? ", disconnected" : "") << "\n";
  out << "nvram:";
  for (std::size_t i = 0; i < v.nvram.size(); ++i) {
    // Starts a row every 16 bytes, with addresses counted from 0x1000.
    if (i % 16 == 0) {
      char addr[16];
      std::snprintf(addr, sizeof addr, "\n  %04zX:", 0x1000 + i);
      out << addr;
    }
    char b[4];
    std::snprintf(b, sizeof b, " %02X", v.nvram[i]);
    out << b;
  }
  out << "\n";
  if (v.lastBlock) {
    const auto& b = *v.lastBlock;
    out << "last parameter block: ADF " << b.ADF << ", " << b.Xresolution << "x" << b.Yresolution << " dpi, "
        << b.PixelBits << " bits, DataType " << b.DataType << ", WidthPixels " << b.WidthPixels << ", WidthBytes "
        << b.WidthBytes << ", Lines " << b.Lines << ", yPos " << b.Window.yPos << "\n";
  } else {
    out << "last parameter block: none\n";
  }
  out << "recent commands:\n";
  for (const auto& c : v.recentCommands) out << "  " << c << "\n";
  out << "log:\n";
  for (const auto& l : v.log) out << "  " << l << "\n";
  return out.str();
}

}  // namespace lumora::emu
