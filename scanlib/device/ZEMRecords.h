// The device control layer's records: the wire records shared with the
// scanner's side of the protocol, and the host-side records built on them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/types.h"
#include "zsc_wire.h"

using zsc::ScanParameterWIA;
using zsc::ZCLVndCmd;
using zsc::ZSC_ImgStatus;

// Host status of one request: the device status whose first u32 carries the
// host error code, then the device handle.
struct ZSC_Status {
  DWORD dwLastErr;
  BYTE bySensorStatus;
  BYTE byButtonStatus;
  BYTE byPageCountCase;  // also byFWInfo, the busy byte
  BYTE byPageCount;
  BYTE byBlockLineCase;  // also byPanelCount
  BYTE byBlockLines;     // also byPanelErrCode
  WORD wSideA_SkipLines;
  DWORD dwSideB_TotalLines;  // after an image read: bytes delivered
  HANDLE hDevice;
};
static_assert(sizeof(ZSC_Status) == 24);
static_assert(offsetof(ZSC_Status, bySensorStatus) == 4);
static_assert(offsetof(ZSC_Status, byPageCountCase) == 6);
static_assert(offsetof(ZSC_Status, byBlockLines) == 9);
static_assert(offsetof(ZSC_Status, dwSideB_TotalLines) == 12);
static_assert(offsetof(ZSC_Status, hDevice) == 16);

// Capability record of host code 3: host defaults in bytes 0 to 129, the
// device's seven words from byte 184.
struct ZSC_CapInfo {
  BYTE byHost[184];
  DWORD dwDevice[7];
};
static_assert(sizeof(ZSC_CapInfo) == 212);
static_assert(offsetof(ZSC_CapInfo, dwDevice) == 184);
inline constexpr std::size_t kCapFirmwareWordOffset = 200;

// Indexes of dwOutStartBytes.
inline constexpr int BTM = 0;
inline constexpr int TOP = 1;

// The scan description the read path receives by value.
struct ZSC_INFO4READSCAN {
  BYTE MultiPage;
  BYTE Duplex;
  BYTE UpFace;
  BYTE byReserved;
  BYTE bSpecial1200Dpi;
  BYTE bDropScan;
  BYTE bLineRead;
  BYTE byBitsPerChannel;
  BYTE byChannels;
  BYTE byPad[3];
  DWORD dwDevPixels;
  DWORD dwDevBytesPerLine;
  DWORD dwOutPixels;
  DWORD dwOutBytesPerLine;
  DWORD dwLines;
  DWORD dwRingBytes;
  DWORD dwReadRequest;
  DWORD dwOutStartBytes[2];  // [BTM], [TOP]
};
static_assert(sizeof(ZSC_INFO4READSCAN) == 48);
static_assert(offsetof(ZSC_INFO4READSCAN, byChannels) == 8);
static_assert(offsetof(ZSC_INFO4READSCAN, dwDevPixels) == 12);
static_assert(offsetof(ZSC_INFO4READSCAN, dwReadRequest) == 36);
static_assert(offsetof(ZSC_INFO4READSCAN, dwOutStartBytes) == 40);

// Ring indexes of the read path.
inline constexpr int RING_A = 0;
inline constexpr int RING_B = 1;
inline constexpr int RING_B2 = 2;
inline constexpr int RING_COUNT = 4;

// Read counters of the running page.
struct ZSC_READPARAM {
  DWORD dwSavedLinesToZSC[3];
  DWORD dwReadLinesFromFW[3];
  DWORD dwStartLines[3];
  DWORD dwEndLines[3];
  DWORD dwDeliveredLines[2];  // A, B: trace only
  SHORT TOP_Y;
  SHORT BTM_Y;
  BYTE bEndOfPage[2];
  BYTE byPageCount[2];
  BYTE bSideSelector;
  BYTE bPageCase0;
  BYTE bPaperInFeeder;
};

// Host command codes (DTC of a host command block).
enum ZSC_CtrlCode : BYTE {
  ZSCC_INITIALIZEDRIVER = 1,
  ZSCC_CONNECTSCANNER = 2,
  ZSCC_CAPABILITIES = 3,
  ZSCC_DEVICE_STATUS = 4,
  ZSCC_LINE_IMAGE = 5,
  ZSCC_BLOCK_IMAGE = 6,
  ZSCC_START_SCAN = 7,
  ZSCC_STOP_SCAN = 8,
  ZSCC_ABORT_SCAN = 9,  // no name in the name table
  ZSCC_FW_CODE = 10,
  ZSCC_SCAN_PARAM = 11,
  ZSCC_TEST_OPTIONS = 12,
  ZSCC_DEBUG_OPTIONS = 13,
  ZSCC_GAMMA_TABLE = 14,
  ZSCC_RGB_MATRIX = 15,
  ZSCC_CONVOLUTION = 16,
  ZSCC_CALIB_PARAM = 17,
  ZSCC_NVRAM = 18,
  ZSCC_MOTOR_SETTING = 19,
  ZSCC_MOTOR_MOVE = 20,
  ZSCC_SHADING_DATA = 21,
  ZSCC_LAMP_STATE = 22,
  ZSCC_REFRESH_SETTING = 23,
  ZSCC_PICK_MEDIA = 24,
  ZSCC_EJECT_MEDIA = 25,
  ZSCC_LOOP_PAPER_FEED = 26,
  ZSCC_STOP_PAPER_FEED = 27,
  ZSCC_RELEASE_SCANNER = 28,
  ZSCC_TERMINATE_DRIVER = 29,
  ZSCC_POLLING_BUTTON = 30,
  ZSCC_OPEN_BUTTON_THREAD = 32,
  ZSCC_CLOSE_BUTTON_THREAD = 33,
  ZSCC_DIAGNOSIS_MODE = 34,
  ZSCC_FACTORY_SHADING = 35,
  ZSCC_SHADING_REFRESH = 36,
  ZSCC_NVRAM_REFRESH = 37,
  ZSCC_DECELERATE = 38,
  ZSCC_CALIB_IMG_LINE_GAIN = 39,
  ZSCC_CALIB_IMG_LINE_OFFSET = 40,
  ZSCC_CALIB_IMG_PIXEL_GAIN = 41,
  ZSCC_CALIB_IMG_PIXEL_OFFSET = 42,
  ZSCC_CALIB_IMG_PWM = 43,  // 43 and 44
  ZSCC_PANEL_LCD_STRING = 45,
};

// Host error codes: the only codes that leave the device layer.
enum ZSC_HostError : DWORD {
  ZSC_ERR_NOT_ROUTED = 0x1001,
  ZSC_ERR_NO_DEVICE = 0x1002,
  ZSC_ERR_NO_BUFFER = 0x1003,
  ZSC_ERR_END_OF_PAGE = 0x1005,
  ZSC_ERR_END_OF_PAGE_FEEDER = 0x1006,
  ZSC_ERR_PARAMETER = 0x1009,
  ZSC_ERR_CALIBRATION = 0x100B,
  ZSC_ERR_OUT_OF_MEMORY = 0x100C,
  ZSC_ERR_RING = 0x100D,
  ZSC_ERR_UNKNOWN = 0x100E,
  ZSC_ERR_COMMUNICATION = 0x1010,
  ZSC_ERR_CANCELLED = 0x1011,
  ZSC_ERR_HATCH_OPEN = 0x1012,
  ZSC_ERR_JAMMED = 0x1013,
  ZSC_ERR_PICK = 0x1014,
  ZSC_ERR_PICK2 = 0x1015,
  ZSC_ERR_TOO_LONG = 0x1016,
  ZSC_ERR_NOTHING_LEFT = 0x1017,
  ZSC_ERR_NO_PAPER = 0x1018,
  ZSC_ERR_STATUS = 0x1019,
  ZSC_ERR_FW_END_OF_PAGE = 0x101A,
};
