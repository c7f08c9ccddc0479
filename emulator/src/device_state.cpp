// The device's persistent records: NVRAM and the calibration sets, kept in
// one file under the system root so they survive a restart of the emulator.
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "lumoraemu/device.h"

namespace lumora::emu {
namespace {

constexpr char kStateMagic[8] = {'L', 'U', 'M', 'E', 'M', 'U', '0', '1'};
// Magic, NVRAM and ten calibration records. The ten has to match the number of entries in
// kCalibrationSets, because LoadState and SaveState walk that list with one record for each.
constexpr std::size_t kStateSize = sizeof kStateMagic + zsc::kNvramSize + 10 * zsc::kCalibrationSize;

// The NVRAM a new scanner leaves the factory with.
struct NvramSeed {
  std::uint32_t offset;
  std::uint8_t bytes[14];
  std::uint32_t size;
};
constexpr NvramSeed kNvramSeeds[] = {
    {zsc::kNvramScanCount, {0xDC, 0x05, 0x00, 0x00}, 4},                          // 1,500 scans
    {zsc::kNvramText, {'L', 'U', 'M', 'O', 'R', 'A', ' ', '5', '1', '3', '0'}, 14},  // text, zero-padded
    {zsc::kNvramJamCount, {0x02, 0x00}, 2},                                        // 2 jams
    {zsc::kNvramMargins, {0x14, 0x00, 0xF7, 0xFF, 0x5F, 0x00, 0x32, 0x00}, 8},     // 20, -9, 95, 50
};

}  // namespace

void Device::SeedNvram() {
  nvram_.assign(zsc::kNvramSize, settings_.erasedNvram ? 0xFF : 0x00);
  if (!settings_.erasedNvram)
    for (const auto& seed : kNvramSeeds) std::memcpy(nvram_.data() + seed.offset, seed.bytes, seed.size);
  calibration_.clear();
  // Every set gets a record, since SaveState looks each one up with at(), which throws on a
  // missing key.
  for (std::uint16_t set : zsc::kCalibrationSets) {
    std::vector<std::uint8_t> rec(zsc::kCalibrationSize, 0);
    rec[4] = rec[5] = rec[6] = 0x80;
    rec[16] = rec[17] = rec[18] = rec[19] = 1;
    calibration_[set] = rec;
  }
}

void Device::LoadState() {
  // Seeding first means that an empty path or a rejected file still leaves complete NVRAM and
  // calibration records.
  SeedNvram();
  if (settings_.statePath.empty()) return;
  std::ifstream in(settings_.statePath, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only the exact size is accepted, so the copies below need no bounds checks of their own. The
  // size is tested first to keep memcmp from reading past a short file.
  if (bytes.size() != kStateSize || std::memcmp(bytes.data(), kStateMagic, sizeof kStateMagic) != 0) {
    // The stream is in a failed state if the file could not be opened, so a first start without a
    // file is seeded silently.
    if (in) Log("state file " + settings_.statePath.string() + " is not a device state: seeded afresh");
    SaveState();
    return;
  }
  const std::uint8_t* p = bytes.data() + sizeof kStateMagic;
  nvram_.assign(p, p + zsc::kNvramSize);
  p += zsc::kNvramSize;
  for (std::uint16_t set : zsc::kCalibrationSets) {
    calibration_[set].assign(p, p + zsc::kCalibrationSize);
    p += zsc::kCalibrationSize;
  }
}

void Device::SaveState() const {
  if (settings_.statePath.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(settings_.statePath.parent_path(), ec);
  // Written beside and renamed over, so a crash never leaves half a state.
  auto tmp = settings_.statePath;
  tmp += ".tmp";
  {
    // The inner block closes the stream before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(kStateMagic, sizeof kStateMagic);
    out.write(reinterpret_cast<const char*>(nvram_.data()), static_cast<std::streamsize>(nvram_.size()));
    for (std::uint16_t set : zsc::kCalibrationSets)
      out.write(reinterpret_cast<const char*>(calibration_.at(set).data()), zsc::kCalibrationSize);
    if (!out) return;
  }
  std::filesystem::rename(tmp, settings_.statePath, ec);
}

// Adds to a little-endian counter of `width` bytes and saves at once. DC 05 plus 1 becomes DD 05
// (1,501); a carry out of the top byte is dropped, so FF FF plus 1 gives 00 00. The caller must
// keep the range inside the NVRAM.
void Device::CountNvram(std::uint32_t offset, std::uint32_t width, std::uint32_t add) {
  std::uint64_t v = 0;
  for (std::uint32_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(nvram_[offset + i]) << (8 * i);
  v += add;
  for (std::uint32_t i = 0; i < width; ++i) nvram_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
  SaveState();
}

}  // namespace lumora::emu
