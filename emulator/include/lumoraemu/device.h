// The emulated scanner: the device side of the USB vendor protocol. Bulk-out
// transfers go in, bulk-in transfers and interrupt packets come out; the
// control calls stand for the person at the scanner and for a test's faults.
// Thread-safe: every call takes the device's one lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lumoraemu/document.h"
#include "zsc_wire.h"

namespace lumora::emu {

class JobStream;
struct FedSheet;
struct ToneTables;

struct Settings {
  std::uint16_t vendorId = zsc::kScannerVendorId;
  std::uint16_t productId = zsc::kScannerProductId;
  std::uint16_t bcdDevice = zsc::kScannerBcdDevice;
  std::uint16_t languageId = zsc::kScannerLanguageId;
  std::uint32_t firmwareVersion = 0x0CAA4128;  // reads as 25.9.8.338
  // Scale of every device time (warm-up, busy, button hold, lamp timer):
  // 1 real, 0 instant.
  double speed = 1.0;
  // When >= 0, every busy period lasts this many status answers instead of its time.
  int busyAnswers = -1;
  // Bulk-in bytes per second; 0 is unpaced. About 35e6 is a real USB 2.0 scanner.
  double paceBytesPerSecond = 0;
  // Interrupt pipe: packet size (the channel info), bytes per event (0: one
  // packet), decoding mode of the driver (1 index, 2 signal, 3 mask, 4 value).
  std::uint16_t packetSize = 8;
  std::uint16_t eventBlockSize = 0;
  int buttonMode = 4;
  std::uint8_t buttonValue[6] = {1, 2, 3, 4, 5, 6};  // mode 4 codes
  std::uint8_t panelTextMarker = 0x80;
  bool panelTextEvents = false;  // queue the panel number as text when it changes
  int panelDelayAnswers = 0;     // status answers before a new panel number shows
  // Block stream.
  int sideASkipMils = 200;     // side-A skip lines, in 1/1000 inch at Yresolution; 0 none
  bool nextSheetBack = true;   // page-case-1 blocks in multi-page duplex jobs
  int blockLines = 32;         // lines per block (duplex: half per side)
  int scanAheadLines = 64;     // lines in flight at an abort
  std::uint8_t backing = 255;  // 8-bit backing sample outside the page
  int pageLimit = 0;           // sheets per multi-page job; 0 = until the tray is empty
  // State: NVRAM profile and where NVRAM and calibration sets persist (empty: nowhere).
  bool erasedNvram = false;
  std::filesystem::path statePath;
  bool logToStderr = false;
};

// Which command a fault fires on: any OP / DTC when -1. kBlockStatus matches
// the block statuses of the image stream.
struct CommandMatch {
  int op = -1;
  int dtc = -1;
  static constexpr int kBlockStatus = 0x100;
  bool Matches(int o, int d) const { return (op < 0 || op == o) && (dtc < 0 || dtc == d); }
};

enum class Xfer { kOk, kNak, kStalled, kDisconnected };

// What the bulk-in pipe has sent during a job's image read (lines, block
// statuses): its bytes and when the first and the last of them left.
// Paced, the span is what the host let the device take; at the pace it is
// bytes / rate.
struct StreamStats {
  std::uint64_t bytes = 0;
  std::uint64_t firstUs = 0, lastUs = 0;  // steady clock, microseconds
};

struct DeviceStateView {
  bool lampOn = false, lampWarm = false;
  bool jobOpen = false, busy = false, hatchOpen = false, disconnected = false, stalled = false;
  std::uint8_t sensor = 0, buttons = 0, panel = 0;
  std::uint32_t tray[2] = {0, 0};
  std::uint32_t longestSheet[2] = {0, 0};  // each tray's longest page, in 1/1000 inch
  std::uint32_t sheetsFed = 0;
  std::vector<std::uint8_t> nvram;
  std::optional<zsc::ScanParameterWIA> lastBlock;
  std::vector<std::string> recentCommands;  // newest last
  std::vector<std::string> log;             // refusals and protocol slips, newest last
};

class Device {
 public:
  explicit Device(Settings settings = {});
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // --- The pipes -------------------------------------------------------------
  // One bulk-out transfer of n bytes (a command block or a data phase).
  Xfer BulkOut(const void* data, std::size_t n);
  // One bulk-in transfer of at most `max` bytes; kNak when there is nothing to
  // send (the transport holds the read and retries).
  Xfer BulkIn(void* buf, std::size_t max, std::size_t* got);
  // The next interrupt packet (packet-size bytes), kNak while none is queued.
  Xfer NextEventPacket(std::vector<std::uint8_t>* packet);
  // Puts back a packet that a cancelled wait took, so none is lost.
  void UnreadEventPacket(std::vector<std::uint8_t> packet);
  // The 8-byte device descriptor: vendor, product, release, language.
  std::vector<std::uint8_t> DeviceDescriptor() const;
  std::uint16_t PacketSize() const;
  // Waits until anything changes (a transfer, a control call) or the time passes.
  void WaitForChange(std::uint32_t ms);
  bool IsDisconnected() const;

  // --- Control ---------------------------------------------------------------
  void PressButton(int button);  // held for 2 s (scaled; instant speed: until released)
  void ReleaseButton(int button);
  void SetPanel(std::uint8_t value);
  void SendPanelText(const std::string& text);
  void SetFirmwareVersion(std::uint32_t word);
  // Replaces the tray's stack. Loading tray 0 or 1 with none empties it.
  void LoadSheets(int tray, std::vector<Sheet> sheets);
  void LoadChartSheets(int tray, int count, bool duplex = true, int widthMils = 8500, int heightMils = 11000);
  void SetSensorOverride(std::optional<std::uint8_t> raw);  // any raw sensor byte, or back to the model
  void SetHatchOpen(bool open);
  void SetPageLimit(int sheets);
  void SetSpeed(double speed);
  void SetBusyAnswers(int answers);
  void SetPace(double bytesPerSecond);
  void SetPacketSize(std::uint16_t size, std::uint16_t eventBlockSize);
  // Faults.
  void InjectFirmwareError(CommandMatch match, std::uint32_t code, int times = 1);
  // Sheet `sheet` (from 1) of the next job jams at its pick. The sheet before
  // it is delivered whole and the block status after it reports the jam;
  // `early` reports it with the next block status instead, cutting the sheet
  // before (as when the next sheet is drawn in while its last lines are due).
  // A stuck jam survives the eject; opening the hatch clears any jam.
  void InjectJam(int sheet, bool stuck = false, bool early = false);
  // The next page-case-1 block announces `total` lines a side, or with -1
  // sends one line fewer than it announces (the host's data read fails).
  void InjectCaseOneFault(int total);
  // The next block status that announces lines reports page case `pageCase`
  // (the host refuses 2 and more without reading the lines).
  void InjectPageCase(std::uint8_t pageCase);
  void InjectLongBusy(std::uint32_t ms, int answers = -1);
  void InjectStall(std::optional<CommandMatch> after = std::nullopt);  // none: stall now
  void InjectShortReply(CommandMatch match, std::size_t bytes);
  void InjectDisconnect(std::optional<CommandMatch> after = std::nullopt, std::uint64_t afterBulkInBytes = 0);
  void CancelAtDevice(std::uint32_t code = zsc::kFwCancelled);
  void ClearFaults();  // every fault, a present or armed jam included; reconnects, unstalls
  DeviceStateView State() const;
  StreamStats LastStream() const;  // of the open job, or of the last one
  std::string StateText() const;
  const Settings& GetSettings() const { return settings_; }

 private:
  struct Chunk {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    std::uint64_t fill = 0;  // lazily sent bytes of `fillValue` after `bytes`
    std::uint8_t fillValue = 0;
    std::uint64_t Left() const { return bytes.size() - pos + fill; }
  };
  struct FwFault {
    CommandMatch match;
    std::uint32_t code;
    int times;
  };
  struct Busy {
    std::uint64_t untilMs = 0;
    int answers = 0;
  };

  // Command handling (device_commands.cpp).
  void HandleCommand(const zsc::ZCLVndCmd& cmd);
  void HandleWriteData(const std::vector<std::uint8_t>& data);
  std::uint32_t CheckCommand(const zsc::ZCLVndCmd& cmd, std::uint32_t* fixedLength) const;
  void HandleInquiry(const zsc::ZCLVndCmd& cmd);
  void HandleBare(const zsc::ZCLVndCmd& cmd);
  void HandleRead(const zsc::ZCLVndCmd& cmd);
  void HandleWriteCommand(const zsc::ZCLVndCmd& cmd);
  void StartScan();
  void StopScan();
  void AbortScan();
  void Eject();
  void StartImageRead(const zsc::ZCLVndCmd& cmd);
  void TakeParameterBlock(const std::vector<std::uint8_t>& data);
  void TakePanel(const std::vector<std::uint8_t>& data);
  void ShowPanel(std::uint8_t value);
  void RefuseImageRead(std::uint32_t code);
  std::vector<std::uint8_t> ReadRecord(const zsc::ZCLVndCmd& cmd);
  void WriteRecord(std::uint8_t dtc, std::uint16_t dtq, const std::vector<std::uint8_t>& data);

  // Replies and status (device.cpp).
  zsc::ZSC_ImgStatus DeviceStatus(std::uint32_t lastErr, bool countAsAnswer);
  void QueueReply(const zsc::ZSC_ImgStatus& st);
  void QueueBytes(std::vector<std::uint8_t> bytes);
  void QueueFill(std::uint64_t n, std::uint8_t value);
  std::uint8_t SensorByte() const;
  bool IsBusy(bool countAnswer);
  void StartBusy(std::uint32_t ms);
  std::uint32_t Scaled(std::uint32_t ms) const;
  std::uint64_t Now() const;
  std::uint32_t TakeFirmwareFault(int op, int dtc);
  void Log(const std::string& line);
  void Remember(const zsc::ZCLVndCmd& cmd);
  void UpdateLamp();
  bool LampWarm() const;
  void LampSwitch(bool on);
  void QueueEvent(std::vector<std::uint8_t> event);
  void Notify();
  Xfer StreamIn(std::uint8_t* out, std::size_t max, std::size_t* got);
  void CloseJob(bool toOutput);
  bool PickSheet(FedSheet* fed);
  int JobTray() const;
  std::uint64_t Pace(std::size_t bytes);

  // Persistent state (device_state.cpp).
  void SeedNvram();
  void LoadState();
  void SaveState() const;
  void CountNvram(std::uint32_t offset, std::uint32_t width, std::uint32_t add);

  mutable std::mutex lock_;
  std::condition_variable changed_;
  Settings settings_;

  // Pipes.
  std::deque<Chunk> replies_;
  std::optional<zsc::ZCLVndCmd> pendingWrite_;  // an accepted WRITE awaiting its data phase
  std::deque<std::deque<std::vector<std::uint8_t>>> events_;  // queued events, each its packets

  // Persistent records.
  std::vector<std::uint8_t> nvram_;
  std::map<std::uint16_t, std::vector<std::uint8_t>> calibration_;

  // Settings records.
  std::optional<zsc::ScanParameterWIA> block_;
  bool blockRefused_ = false;
  std::vector<std::uint8_t> gamma_;  // empty (identity), 768 or 0x30000 bytes
  zsc::ZSC_RGBMatrix matrix_{};
  std::map<std::uint32_t, std::vector<std::uint8_t>> opaque_;  // (dtc << 16 | dtq) -> bytes
  zsc::ZSC_LampRecord lampTimer_{};

  // Device state.
  bool lampOn_ = false;
  std::uint64_t lampOnSinceMs_ = 0;
  std::uint64_t lastActivityMs_ = 0;
  Busy busy_;
  std::uint8_t panel_ = 1;
  std::uint8_t panelShown_ = 1;
  int panelDelay_ = 0;
  std::uint8_t buttons_ = 0;
  std::uint64_t buttonUntil_[6] = {};
  std::deque<Sheet> trays_[2];
  std::optional<std::uint8_t> sensorOverride_;
  bool hatchOpen_ = false;
  std::uint8_t jamValue_ = 0;  // non-zero while jammed
  bool jamStuck_ = false;
  std::uint32_t sheetsFed_ = 0;
  std::uint32_t jobSheets_ = 0;
  int jobTray_ = 0;
  std::optional<std::uint32_t> pendingBlockError_;  // the next block status reports it and ends the job
  std::shared_ptr<const ToneTables> tone_;  // null: rebuild from gamma and matrix
  std::vector<std::uint8_t> lineBuf_;

  // The open job and its stream.
  std::unique_ptr<JobStream> job_;

  // Faults.
  std::vector<FwFault> fwFaults_;
  int jamAtSheet_ = 0;
  bool jamAtSheetStuck_ = false;
  bool jamAtSheetEarly_ = false;
  std::optional<int> caseOneFault_;
  std::optional<std::uint8_t> pageCaseFault_;
  std::optional<Busy> longBusy_;
  std::optional<CommandMatch> stallAfter_;
  bool stalled_ = false;
  std::optional<std::pair<CommandMatch, std::size_t>> shortReply_;
  std::optional<CommandMatch> disconnectAfter_;
  std::uint64_t disconnectAfterBytes_ = 0;
  bool disconnectArmed_ = false;
  bool disconnected_ = false;
  std::optional<std::uint32_t> deviceCancel_;

  // Pacing.
  std::uint64_t paceStartUs_ = 0;
  std::uint64_t pacedBytes_ = 0;
  StreamStats stream_;

  bool nakLogged_ = false;
  std::deque<std::string> recent_;
  std::deque<std::string> log_;
};

}  // namespace lumora::emu
