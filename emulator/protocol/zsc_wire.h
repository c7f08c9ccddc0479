// The scanner's USB vendor protocol as it travels on the bulk pipes: the
// 16-byte command block, the 16-byte status, the 172-byte scan parameter block
// and the codes both ends agree on. Shared by the device control layer and the
// emulated scanner, so neither can drift from the other by a byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zsc_device_ids.h"

namespace zsc {

// Operations (byte 4 of the command block).
inline constexpr std::uint8_t ZOP_INQUIRY = 0x12;
inline constexpr std::uint8_t ZOP_COMMAND = 0x14;
inline constexpr std::uint8_t ZOP_READ = 0x28;
inline constexpr std::uint8_t ZOP_WRITE = 0x2A;

inline constexpr std::uint32_t kCommandSignature = 0x00000200;

// Device commands (DTC, byte 6) on the wire.
enum DeviceCommand : std::uint8_t {
  kDtcCapabilities = 1,      // READ, DTQ 1, 28 bytes
  kDtcDeviceStatus = 2,      // INQUIRY
  kDtcLineImage = 3,         // READ, DTQ 3
  kDtcBlockImage8 = 4,       // READ, DTQ 2: block stream, 8 bits per channel
  kDtcStartScan = 5,         // COMMAND
  kDtcBlockImage16 = 6,      // READ, DTQ 0x12: block stream, 16 bits per channel
  kDtcStopScan = 6,          // COMMAND (same code, other operation)
  kDtcAbortScan = 7,         // COMMAND
  kDtcFirmwareStatus = 8,    // INQUIRY
  kDtcFirmwareImage = 8,     // READ / WRITE, DTQ 1, 2, 0x11, 0x12
  kDtcScanParameters = 9,    // READ / WRITE, DTQ 1, 172 bytes
  kDtcTestOptions = 10,      // 24 bytes
  kDtcDebugOptions = 11,     // 20 bytes
  kDtcGammaTable = 12,       // DTQ 1: 0x30000 bytes, DTQ 0x11: 768 bytes
  kDtcRgbMatrix = 13,        // 52 bytes
  kDtcConvolution = 14,      // DTQ 1 to 4, 24 bytes
  kDtcCalibration = 15,      // calibration set, 80 bytes
  kDtcNvram = 16,            // DTQ 0x1000 + offset
  kDtcMotor = 17,            // DTQ 1 curve (n), DTQ 2 description (4)
  kDtcLamp = 20,             // DTQ 1 state, DTQ 2 off-timer; 16 bytes
  kDtcRefreshSetting = 21,
  kDtcPickMedia = 22,
  kDtcEjectMedia = 23,
  kDtcLoopPaperFeed = 24,
  kDtcFactoryShading = 27,
  kDtcShadingRefresh = 28,
  kDtcNvramRefresh = 29,
  kDtcDecelerate = 30,       // calibration set, 1 byte
  kDtcCalibImageFirst = 31,  // 31 to 36: calibration images, calibration set, n
  kDtcSideEdge = 34,         // DTQ 1, 16 bytes (other qualifiers: a calibration image)
  kDtcCalibImageLast = 36,
  kDtcPanel = 37,            // WRITE, DTQ 1, 4 or 5 bytes
};

// Qualifiers with a fixed meaning.
inline constexpr std::uint16_t kDtqImage8 = 0x02;
inline constexpr std::uint16_t kDtqImage16 = 0x12;
inline constexpr std::uint16_t kDtqGamma16x8 = 0x01;
inline constexpr std::uint16_t kDtqGamma8x8 = 0x11;
inline constexpr std::uint16_t kDtqLampState = 1;
inline constexpr std::uint16_t kDtqLampTimer = 2;
inline constexpr std::uint16_t kDtqNvramBase = 0x1000;

// The ten calibration sets: high nibble the resolution, low nibble the mode.
inline constexpr std::uint16_t kCalibrationSets[10] = {0x11, 0x12, 0x21, 0x22, 0x31, 0x32, 0x41, 0x42, 0x51, 0x52};

// Record sizes of the data phases.
inline constexpr std::uint32_t kCapabilityReplySize = 28;
inline constexpr std::uint32_t kScanParameterSize = 172;
inline constexpr std::uint32_t kGamma16x8Size = 0x30000;
inline constexpr std::uint32_t kGamma8x8Size = 768;
inline constexpr std::uint32_t kRgbMatrixSize = 52;
inline constexpr std::uint32_t kConvolutionSize = 24;
inline constexpr std::uint32_t kCalibrationSize = 80;
inline constexpr std::uint32_t kLampRecordSize = 16;
inline constexpr std::uint32_t kTestOptionsSize = 24;
inline constexpr std::uint32_t kDebugOptionsSize = 20;
inline constexpr std::uint32_t kMotorDescriptionSize = 4;
inline constexpr std::uint32_t kSideEdgeSize = 16;
inline constexpr std::uint32_t kDecelerateSize = 1;
inline constexpr std::uint32_t kNvramSize = 0x200;

// NVRAM offsets the device and the host agree on.
inline constexpr std::uint32_t kNvramScanCount = 0x00;
inline constexpr std::uint32_t kNvramText = 0x19;
inline constexpr std::uint32_t kNvramJamCount = 0x40;
inline constexpr std::uint32_t kNvramInstantWarmup = 0x4D;
inline constexpr std::uint32_t kNvramMargins = 0x108;

// Firmware error codes in dwLastErr.
enum FirmwareError : std::uint32_t {
  kFwOk = 0,
  kFwHatchOpen = 0x101,
  kFwPickFailed = 0x102,
  kFwJam = 0x103,
  kFwJamLast = 0x106,
  kFwPickFailed2 = 0x107,
  kFwFeederEmpty = 0x108,
  kFwCalibrationFailed = 0x10A,
  kFwDuplexTooLong = 0x10B,
  kFwDuplexTooShort = 0x10C,
  kFwEndOfPage = 0x10D,
  kFwBadBlock = 0x10E,      // wrong signature or reserved byte, not a command block
  kFwRefused = 0x10F,       // a length, range, record or order the device refuses
  kFwAbortComplete = 0x121,
  kFwCancelledComm = 0x122,
  kFwCancelled = 0x123,
  kFwNotImplemented = 0x201,
};

#pragma pack(push, 1)

// Command block, bulk out.
struct ZCLVndCmd {
  std::uint32_t dwSignature;
  std::uint8_t byOP;
  std::uint8_t byReserved1;
  std::uint8_t byDTC;
  std::uint8_t byReserved2;
  std::uint16_t wDTQ;
  std::uint8_t byReserved3;
  std::uint8_t byReserved4;
  std::uint32_t dwDataLength;
};
static_assert(sizeof(ZCLVndCmd) == 16);
static_assert(offsetof(ZCLVndCmd, byOP) == 4);
static_assert(offsetof(ZCLVndCmd, byDTC) == 6);
static_assert(offsetof(ZCLVndCmd, wDTQ) == 8);
static_assert(offsetof(ZCLVndCmd, dwDataLength) == 12);

// Status, bulk in: the reply to every command and the header of every image block.
struct ZSC_ImgStatus {
  std::uint32_t dwLastErr;
  std::uint8_t bySensorStatus;
  std::uint8_t byButtonStatus;
  std::uint8_t byPageCountCase;  // busy flag in device-status replies
  std::uint8_t byPageCount;
  std::uint8_t byBlockLineCase;  // panel number in device-status replies
  std::uint8_t byBlockLines;
  std::uint16_t wSideA_SkipLines;
  std::uint32_t dwSideB_TotalLines;
};
static_assert(sizeof(ZSC_ImgStatus) == 16);
static_assert(offsetof(ZSC_ImgStatus, bySensorStatus) == 4);
static_assert(offsetof(ZSC_ImgStatus, byPageCountCase) == 6);
static_assert(offsetof(ZSC_ImgStatus, byBlockLineCase) == 8);
static_assert(offsetof(ZSC_ImgStatus, byBlockLines) == 9);
static_assert(offsetof(ZSC_ImgStatus, wSideA_SkipLines) == 10);
static_assert(offsetof(ZSC_ImgStatus, dwSideB_TotalLines) == 12);

// Line order inside an image block (byBlockLineCase).
enum BlockLineCase : std::uint8_t { kAllA = 0, kABAB = 1, kBABA = 2, kAllB = 3 };

struct WINDOW_RECT {
  std::uint32_t xPos;
  std::uint32_t yPos;
  std::uint32_t xExtent;
  std::uint32_t yExtent;
};

// The scan parameter block of device command 9.
struct ScanParameterWIA {
  std::uint32_t ADF;
  std::uint32_t TPA;
  std::uint32_t Endorser;
  std::uint32_t OpticalXResolution;
  std::uint32_t OpticalYResolution;
  std::uint32_t BedWidth;
  std::uint32_t BedHeight;
  std::uint32_t IntensityRange_lMin, IntensityRange_lMax, IntensityRange_lStep;
  std::uint32_t ContrastRange_lMin, ContrastRange_lMax, ContrastRange_lStep;
  std::uint32_t SupportedCompressionType;
  std::uint32_t SupportedDataTypes;
  std::uint32_t WidthPixels;
  std::uint32_t WidthBytes;
  std::uint32_t Lines;
  std::uint32_t DataType;
  std::uint32_t PixelBits;
  std::uint32_t Intensity;
  std::uint32_t Contrast;
  std::uint32_t Xresolution;
  std::uint32_t Yresolution;
  WINDOW_RECT Window;
  std::uint32_t DitherPattern;
  std::uint32_t Negative;
  std::uint32_t Mirror;
  std::uint32_t AutoBack;
  std::uint32_t ColorDitherPattern;
  std::uint32_t ToneMap;
  std::uint32_t Compression;
  std::uint32_t RawDataFormat;
  std::uint32_t RawPixelOrder;
  std::uint32_t bNeedDataAlignment;
  std::uint32_t DelayBetweenRead;
  std::uint32_t MaxBufferSize;
  std::uint32_t Reserved[3];
};
static_assert(sizeof(ScanParameterWIA) == 172);
static_assert(offsetof(ScanParameterWIA, WidthPixels) == 60);
static_assert(offsetof(ScanParameterWIA, Lines) == 68);
static_assert(offsetof(ScanParameterWIA, PixelBits) == 76);
static_assert(offsetof(ScanParameterWIA, Xresolution) == 88);
static_assert(offsetof(ScanParameterWIA, Window) == 96);
static_assert(offsetof(ScanParameterWIA, DitherPattern) == 112);
static_assert(offsetof(ScanParameterWIA, MaxBufferSize) == 156);

// Colour matrix record of device command 13: coefficient = value << shift.
struct ZSC_RGBMatrix {
  std::int32_t lCoef[9];
  std::int32_t lReserved[3];
  std::int32_t lShift;
};
static_assert(sizeof(ZSC_RGBMatrix) == 52);
static_assert(offsetof(ZSC_RGBMatrix, lShift) == 48);

// Lamp state (DTQ 1) and lamp-off timer (DTQ 2) of device command 20.
struct ZSC_LampRecord {
  std::uint32_t dwValue[4];
};
static_assert(sizeof(ZSC_LampRecord) == 16);

// NVRAM margins at 0x108, in 1/300 inch.
struct ZSC_NvramMargins {
  std::int16_t TOP_Y;
  std::int16_t BTM_Y;
  std::int16_t TOP_X;
  std::int16_t BTM_X;
};
static_assert(sizeof(ZSC_NvramMargins) == 8);

#pragma pack(pop)

// ADF code of the parameter block.
inline constexpr std::uint32_t kAdfTray1 = 0x80;
inline bool AdfMultiPage(std::uint32_t adf) {
  std::uint32_t low = adf & 0x7F;
  return low == 23 || low == 27 || low == 31;
}
inline bool AdfDuplex(std::uint32_t adf) {
  std::uint32_t low = adf & 0x7F;
  return !(low == 7 || low == 11 || low == 23 || low == 27);
}

// Firmware version word of the capability reply, shown as "%u.%u.%u.%u".
inline std::uint32_t FirmwareVersionNumber(std::uint32_t word) { return (word >> 13) & 0x3FF; }

}  // namespace zsc
