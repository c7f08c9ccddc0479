// The fixed-layout records of the IScanner family. They cross the COM
// boundary in the caller's memory, filled in place, so every field sits where
// the type library puts it: little-endian, natural alignment.
#pragma once

#include <cstddef>

#include "win/types.h"

// Scan modes, options and grey channels (SCANNER_PARAMETERS and the
// capability records).
constexpr DWORD T_COLOR = 0x1;
// Modes are single bits, so a capability record can offer several at once: colour, greyscale and
// black-and-white together are 0x7. They should be tested with a bitwise AND, not by equality.
constexpr DWORD T_GREYSCALE = 0x2;
constexpr DWORD T_BW = 0x4;
constexpr DWORD T_COLOR_S3L = 0x8;
constexpr DWORD T_COLOR_S3L_RAW = 0x10;

// Options form a bit space separate from the modes although the numbers overlap: 0x1 is T_COLOR in
// dwScanMode but T_OPTION_PREVIEW in dwScanOptions.
constexpr DWORD T_OPTION_PREVIEW = 0x1;
constexpr DWORD T_OPTION_PIXEL_COORDINATES = 0x2;
constexpr DWORD T_OPTION_QUALITY = 0x4;
constexpr DWORD T_OPTION_BW_DITHER = 0x8;
constexpr DWORD T_OPTION_IR = 0x10;
constexpr DWORD T_OPTION_DEWARP = 0x20;

// These are WORDs to match wGreyChannel and wGreyChannelsSupported. The supported field can hold a
// union, for example 0xF for the first four.
constexpr WORD T_GREY_RED = 0x1;
constexpr WORD T_GREY_GREEN = 0x2;
constexpr WORD T_GREY_BLUE = 0x4;
constexpr WORD T_GREY_NTSC = 0x8;
constexpr WORD T_GREY_CCD = 0x10;

// Scan methods are plain numbers, not bits. ORing T_SCAN_ADF with T_SCAN_XPA_POSITIVE gives 3,
// which is T_SCAN_XPA_NEGATIVE. Zero is a real method, so a zeroed parameter record selects the
// flatbed.
constexpr WORD T_SCAN_FLATBED = 0;
constexpr WORD T_SCAN_ADF = 1;
constexpr WORD T_SCAN_XPA_POSITIVE = 2;
constexpr WORD T_SCAN_XPA_NEGATIVE = 3;

// Feeder options (dwADFOptionsSupported, SetADFOptions).
constexpr DWORD T_ADF_DUPLEX = 0x1;
// The feeder options run on as single bits from 0x1 to 0x800 without a gap, so a new one must
// start at 0x1000 to stay distinct in the mask.
constexpr DWORD T_ADF_SINGLEPAGE_FLOW = 0x2;
constexpr DWORD T_ADF_MULTIPAGE_FLOW = 0x4;
constexpr DWORD T_ADF_FAST_DUPLEX_MODE = 0x8;
// The plain flip and the short-side flip are separate bits, so a mask can carry either or both;
// 0x30 has both set.
constexpr DWORD T_ADF_FLIP_DUPLEX_PAGE_DATA = 0x10;
constexpr DWORD T_ADF_FLIP_DUPLEX_PAGE_DATA_SHORTSIDE = 0x20;
constexpr DWORD T_ADF_DPD_LENGTH = 0x40;
constexpr DWORD T_ADF_DPD_THICKNESS = 0x80;
constexpr DWORD T_ADF_LONGPAGE_MODE = 0x100;
constexpr DWORD T_ADF_MPD_DISABLE = 0x200;
constexpr DWORD T_ADF_FEED_LANDSCAPE = 0x400;
constexpr DWORD T_ADF_BLACK_BACKGROUND = 0x800;
// Numbering starts again here: 0x1 is also T_ADF_DUPLEX and 0x2 is also T_ADF_SINGLEPAGE_FLOW. The
// tray bits must therefore stay out of a feeder option mask.
constexpr DWORD T_ADF_INTRAY_SELECT = 0x1;
constexpr DWORD T_ADF_INTRAY_DETECT = 0x2;
// Another separate set that reuses 1 and 2, this time as WORDs; the value alone does not tell
// which set a bit came from.
constexpr WORD T_STATE_CHANGEABLE = 0x1;
constexpr WORD T_SW_CONTROL = 0x2;

// NVRAM value identifiers (single bits; this scanner keeps only some).
constexpr DWORD T_NVRAM_VALUE_SCAN_COUNT = 0x1;
// The bit positions are not contiguous, and the gaps must not be closed, since an identifier is
// passed by value. All the identifiers listed here together make the mask 0x0701BCC1.
constexpr DWORD T_NVRAM_VALUE_ERR1_SCAN_COUNT = 0x40;
constexpr DWORD T_NVRAM_VALUE_ERR2_SCAN_COUNT = 0x80;
constexpr DWORD T_NVRAM_VALUE_ERROR_1 = 0x400;
constexpr DWORD T_NVRAM_VALUE_ERROR_2 = 0x800;
constexpr DWORD T_NVRAM_VALUE_ERROR_3 = 0x1000;
constexpr DWORD T_NVRAM_VALUE_JAM_COUNT = 0x2000;
constexpr DWORD T_NVRAM_VALUE_ADF_CLEAN_COUNT = 0x8000;
constexpr DWORD T_NVRAM_VALUE_ADF_ROLLER_REPLACE_COUNT = 0x10000;
// The last three identifiers sit in the top byte, which needs a DWORD; a WORD would cut them to
// zero.
constexpr DWORD T_NVRAM_VALUE_ADF_PAGE_COUNT = 0x1000000;
constexpr DWORD T_NVRAM_VALUE_ADF_COUNT_AT_CLEAN = 0x2000000;
constexpr DWORD T_NVRAM_VALUE_ADF_COUNT_AT_ROLLER = 0x4000000;

// Lock types of IScanner::LockScanner.
constexpr WORD T_LOCK_PROCESS = 0;
// The lock types are alternatives, not bits. Zero is the process lock, so an unset value is not
// the same as no lock.
constexpr WORD T_LOCK_THREAD = 1;

// The record has no size or version field, so a callee cannot tell how much memory it was given.
// Its 124 bytes are therefore fixed, and a new field can only come out of wReserved.
struct SCANNER_CAPABILITIES {
  BYTE byModelNumber[16];
  WORD wLampWarmupTime;
  WORD wOpticalResolution;
  WORD wMaximumXResolution;
  WORD wMaximumYResolution;
  WORD wMinimumResolution;
  // Two padding bytes come before this field: 16 name bytes and five WORDs end at 26, and a DWORD
  // needs a multiple of four, so it lands at 28.
  DWORD dwMaximumWidth;
  DWORD dwMinimumWidth;
  DWORD dwMaximumHeight;
  DWORD dwMinimumHeight;
  WORD wRawPixelOrder;
  WORD wPixelPacking;
  DWORD dwScanModesSupported;
  DWORD dwScanOptionsSupported;
  WORD wGreyChannelsSupported;
  WORD wPaperPath;
  WORD wGammaTableSize;
  // Eight one-byte entries for the colour depths, with a second list for grey. Being bytes, they
  // need no alignment and can start at 62, directly after the WORD before them.
  BYTE byColorBitsPerChannel[8];
  BYTE byGreyBitsPerChannel[8];
  DWORD dwGammaEntriesPerChannel;
  DWORD dwGammaMaxEntryValue;
  // A WORD in spite of its prefix. As a DWORD it would push wMaxGreyCCDResolution from 90 to 92
  // and wReserved after it. A channel's table takes entries times bytes per entry: 1024 entries of
  // 2 bytes are 2048 bytes.
  WORD dwGammaBytesPerEntry;
  WORD wMaxGreyCCDResolution;
  // Counted in bytes although the prefix suggests WORDs; 32 WORDs would lengthen the record from
  // 124 to 156 bytes.
  BYTE wReserved[32];
};
// The size check and the offset checks work together: a shifted field can hide in padding and
// leave the size unchanged, and only an offset check then stops the build.
static_assert(sizeof(SCANNER_CAPABILITIES) == 124);
static_assert(offsetof(SCANNER_CAPABILITIES, dwMaximumWidth) == 28);
static_assert(offsetof(SCANNER_CAPABILITIES, wRawPixelOrder) == 44);
static_assert(offsetof(SCANNER_CAPABILITIES, byColorBitsPerChannel) == 62);
static_assert(offsetof(SCANNER_CAPABILITIES, byGreyBitsPerChannel) == 70);
static_assert(offsetof(SCANNER_CAPABILITIES, dwGammaEntriesPerChannel) == 80);
static_assert(offsetof(SCANNER_CAPABILITIES, dwGammaBytesPerEntry) == 88);
static_assert(offsetof(SCANNER_CAPABILITIES, wReserved) == 92);

// The input of both GetBufferInfo and SetScannerParameters, which take it as const. Unlike the
// capability records it holds one chosen value per setting, so its mode and channel fields carry a
// choice, not a list of what is supported.
struct SCANNER_PARAMETERS {
  DWORD dwLeft;
  DWORD dwTop;
  DWORD dwWidth;
  DWORD dwLength;
  DWORD dwScanMode;
  DWORD dwScanOptions;
  // One padding byte follows, since the next WORD must start at an even offset: 24 becomes 26.
  // Clearing the whole record before filling it also gives the padding and the reserved fields a
  // defined value.
  BYTE byBitsPerChannel;
  WORD wXResolution;
  WORD wYResolution;
  WORD wGreyChannel;
  // Ends at 34, so two padding bytes come before dwReserved at 36. Takes one of the T_SCAN_
  // numbers.
  WORD wScanMethod;
  DWORD dwReserved[12];
};
static_assert(sizeof(SCANNER_PARAMETERS) == 84);
static_assert(offsetof(SCANNER_PARAMETERS, byBitsPerChannel) == 24);
static_assert(offsetof(SCANNER_PARAMETERS, wXResolution) == 26);
static_assert(offsetof(SCANNER_PARAMETERS, wGreyChannel) == 30);
static_assert(offsetof(SCANNER_PARAMETERS, wScanMethod) == 32);
static_assert(offsetof(SCANNER_PARAMETERS, dwReserved) == 36);

// The answer of GetBufferInfo. A reader should step from line to line by dwBytesPerLine instead of
// recomputing it from width and depth, and should widen before multiplying it by the height if the
// product may pass 32 bits.
struct BUFFER_INFO {
  DWORD dwPixelWidth;
  DWORD dwPixelHeight;
  DWORD dwBytesPerLine;
  DWORD dwReserved[10];
};
static_assert(sizeof(BUFFER_INFO) == 52);

// --- Feeder ---------------------------------------------------------------

struct ADF_CAPABILITIES {
  BYTE byHasADF;
  BYTE byModelNumber[16];
  // The flag and the 16-byte model number end at 17, so one padding byte puts this WORD at 18.
  WORD wADFType;
  WORD wOpticalResolution;
  WORD wMaximumXResolution;
  WORD wMaximumYResolution;
  WORD wMinimumResolution;
  DWORD dwMaximumWidth;
  DWORD dwMinimumWidth;
  DWORD dwMaximumHeight;
  DWORD dwMinimumHeight;
  DWORD dwScanModesSupported;
  DWORD dwScanOptionsSupported;
  WORD wGreyChannelsSupported;
  WORD wGammaTableSize;
  BYTE byColorBitsPerChannel[8];
  BYTE byGreyBitsPerChannel[8];
  DWORD dwGammaEntriesPerChannel;
  DWORD dwGammaMaxEntryValue;
  WORD dwGammaBytesPerEntry;
  WORD wMaxGreyCCDResolution;
  // Counted in WORDs, so the 16 entries take 32 bytes, from 84 to 116.
  WORD wReserved[16];
};
static_assert(sizeof(ADF_CAPABILITIES) == 116);
static_assert(offsetof(ADF_CAPABILITIES, wADFType) == 18);
static_assert(offsetof(ADF_CAPABILITIES, dwMaximumWidth) == 28);
static_assert(offsetof(ADF_CAPABILITIES, dwMaximumHeight) == 36);
static_assert(offsetof(ADF_CAPABILITIES, dwScanModesSupported) == 44);
static_assert(offsetof(ADF_CAPABILITIES, byColorBitsPerChannel) == 56);
static_assert(offsetof(ADF_CAPABILITIES, dwGammaEntriesPerChannel) == 72);
static_assert(offsetof(ADF_CAPABILITIES, wReserved) == 84);

// Not an extension of ADF_CAPABILITIES in memory: the two agree only through wADFType, and
// everything after it moves. A pointer to one must not be cast to the other.
struct ADF2_CAPABILITIES {
  BYTE byHasADF;
  BYTE byModelNumber[16];
  WORD wADFType;
  BYTE byADFCanDetectEndOfPage;
  BYTE byADFFeedCanDetectLengthOfPage;
  // The two detection bytes before it end at 22, so two padding bytes bring this mask to 24. Its
  // bits are the T_ADF_ options that SetADFOptions takes.
  DWORD dwADFOptionsSupported;
  WORD wOpticalResolution;
  WORD wMaximumXResolution;
  WORD wMaximumYResolution;
  WORD wMinimumResolution;
  DWORD dwMaximumWidth;
  DWORD dwMinimumWidth;
  DWORD dwMaximumHeight;
  DWORD dwMinimumHeight;
  // Duplex limits are kept apart from the single-sided ones, so a caller must check a page against
  // the set that matches the chosen mode.
  DWORD dwDuplexMaximumWidth;
  DWORD dwDuplexMinimumWidth;
  DWORD dwDuplexMaximumHeight;
  DWORD dwDuplexMinimumHeight;
  DWORD dwScanModesSupported;
  DWORD dwScanOptionsSupported;
  WORD wGreyChannelsSupported;
  BYTE byColorBitsPerChannel[8];
  BYTE byGreyBitsPerChannel[8];
  DWORD dwGammaEntriesPerChannel;
  DWORD dwGammaMaxEntryValue;
  WORD dwGammaBytesPerEntry;
  WORD wMaxGreyCCDResolution;
  DWORD dwLongPageMaximumHeight;
  DWORD dwDuplexLongPageMaximumHeight;
  // The 35 WORDs end at 186, and two trailing padding bytes round the size up to 188, a multiple
  // of the DWORD alignment.
  WORD wReserved[35];
};
static_assert(sizeof(ADF2_CAPABILITIES) == 188);
static_assert(offsetof(ADF2_CAPABILITIES, dwADFOptionsSupported) == 24);
static_assert(offsetof(ADF2_CAPABILITIES, dwMaximumWidth) == 36);
static_assert(offsetof(ADF2_CAPABILITIES, dwDuplexMaximumWidth) == 52);
static_assert(offsetof(ADF2_CAPABILITIES, dwScanModesSupported) == 68);
static_assert(offsetof(ADF2_CAPABILITIES, byColorBitsPerChannel) == 78);
static_assert(offsetof(ADF2_CAPABILITIES, dwGammaEntriesPerChannel) == 96);
static_assert(offsetof(ADF2_CAPABILITIES, dwLongPageMaximumHeight) == 108);
static_assert(offsetof(ADF2_CAPABILITIES, wReserved) == 116);

// Inserts toggle and page order fields between the detection flags and the options, which moves
// the options from 24 to 28 and the fields after them by at least four bytes.
struct ADF3_CAPABILITIES {
  BYTE byHasADF;
  BYTE byModelNumber[16];
  WORD wADFType;
  BYTE byADFCanDetectEndOfPage;
  BYTE byADFFeedCanDetectLengthOfPage;
  BYTE byHasHWDuplexToggle;
  // Padding sits on both sides of the toggle fields: one byte before this WORD at 24, and one
  // after byADFReverseOrder at 26, so that the options start at 28.
  WORD wHWDuplexToggleType;
  BYTE byADFReverseOrder;
  DWORD dwADFOptionsSupported;
  WORD wOpticalResolution;
  WORD wMaximumXResolution;
  WORD wMaximumYResolution;
  WORD wMinimumResolution;
  DWORD dwMaximumWidth;
  DWORD dwMinimumWidth;
  DWORD dwMaximumHeight;
  DWORD dwMinimumHeight;
  DWORD dwDuplexMaximumWidth;
  DWORD dwDuplexMinimumWidth;
  DWORD dwDuplexMaximumHeight;
  DWORD dwDuplexMinimumHeight;
  DWORD dwScanModesSupported;
  DWORD dwScanOptionsSupported;
  WORD wGreyChannelsSupported;
  BYTE byColorBitsPerChannel[8];
  BYTE byGreyBitsPerChannel[8];
  DWORD dwGammaEntriesPerChannel;
  DWORD dwGammaMaxEntryValue;
  WORD dwGammaBytesPerEntry;
  WORD wMaxGreyCCDResolution;
  // Capacity and rotation take four bytes before the long-page limits, so those move from 108 in
  // the previous record to 116 here.
  WORD wMaxFeederCapacity;
  WORD wRotation;
  DWORD dwLongPageMaximumHeight;
  DWORD dwDuplexLongPageMaximumHeight;
  // One WORD fewer than in ADF2_CAPABILITIES: 68 bytes from 124 end exactly at 192, so no trailing
  // padding is needed.
  WORD wReserved[34];
};
static_assert(sizeof(ADF3_CAPABILITIES) == 192);
static_assert(offsetof(ADF3_CAPABILITIES, wHWDuplexToggleType) == 24);
static_assert(offsetof(ADF3_CAPABILITIES, dwADFOptionsSupported) == 28);
static_assert(offsetof(ADF3_CAPABILITIES, dwScanModesSupported) == 72);
static_assert(offsetof(ADF3_CAPABILITIES, dwGammaEntriesPerChannel) == 100);
static_assert(offsetof(ADF3_CAPABILITIES, wMaxFeederCapacity) == 112);
static_assert(offsetof(ADF3_CAPABILITIES, dwLongPageMaximumHeight) == 116);
static_assert(offsetof(ADF3_CAPABILITIES, wReserved) == 124);

// A short record that leaves sizes, resolutions and depths to ADF_INTRAY_CAPABILITIES, which
// GetADFInputTrayCapabilities fills tray by tray.
struct ADF4_CAPABILITIES {
  BYTE byHasADF;
  BYTE byModelNumber[16];
  WORD wADFType;
  WORD wLampWarmupTime;
  // Read this before asking for trays. The three WORDs from 18 to 24 put the options mask on a
  // DWORD boundary with no padding.
  WORD wNumInputTrays;
  DWORD dwInputTrayOptions;
  WORD wReserved[40];
};
static_assert(sizeof(ADF4_CAPABILITIES) == 108);
static_assert(offsetof(ADF4_CAPABILITIES, wNumInputTrays) == 22);
static_assert(offsetof(ADF4_CAPABILITIES, dwInputTrayOptions) == 24);

// Has no presence flag, model number or feeder type at the front, so its offsets differ from the
// ADF3 record even where the field names match.
struct ADF_INTRAY_CAPABILITIES {
  BYTE byADFCanDetectEndOfPage;
  BYTE byADFFeedCanDetectLengthOfPage;
  BYTE byHasHWDuplexToggle;
  WORD wHWDuplexToggleType;
  BYTE byADFReverseOrder;
  DWORD dwADFOptionsSupported;
  WORD wADFDuplexDefaultHWOrientation;
  WORD wHasDuplexSensor;
  WORD wOpticalResolution;
  WORD wMaximumXResolution;
  WORD wMaximumYResolution;
  WORD wMinimumResolution;
  DWORD dwMaximumWidth;
  DWORD dwMinimumWidth;
  DWORD dwMaximumHeight;
  DWORD dwMinimumHeight;
  DWORD dwDuplexMaximumWidth;
  DWORD dwDuplexMinimumWidth;
  DWORD dwDuplexMaximumHeight;
  DWORD dwDuplexMinimumHeight;
  // A third set of limits beside the single-sided and duplex ones, in the same order of maximum
  // before minimum and width before height. The three sets fill 24 to 72, sixteen bytes each.
  DWORD dwInputMaximumWidth;
  DWORD dwInputMinimumWidth;
  DWORD dwInputMaximumHeight;
  DWORD dwInputMinimumHeight;
  DWORD dwScanModesSupported;
  DWORD dwScanOptionsSupported;
  WORD wGreyChannelsSupported;
  BYTE byColorBitsPerChannel[8];
  BYTE byGreyBitsPerChannel[8];
  DWORD dwGammaEntriesPerChannel;
  DWORD dwGammaMaxEntryValue;
  WORD dwGammaBytesPerEntry;
  WORD wMaxGreyCCDResolution;
  WORD wMaxFeederCapacity;
  WORD wRotation;
  // The two orientation WORDs fill 116 to 120, which leaves the long-page limits aligned without
  // padding.
  WORD wIntrayOrientation;
  WORD wCustomOrientationOffset;
  DWORD dwLongPageMaximumHeight;
  DWORD dwDuplexLongPageMaximumHeight;
  WORD wReserved[16];
};
static_assert(sizeof(ADF_INTRAY_CAPABILITIES) == 160);
static_assert(offsetof(ADF_INTRAY_CAPABILITIES, dwADFOptionsSupported) == 8);
static_assert(offsetof(ADF_INTRAY_CAPABILITIES, dwMaximumWidth) == 24);
static_assert(offsetof(ADF_INTRAY_CAPABILITIES, dwInputMaximumWidth) == 56);
static_assert(offsetof(ADF_INTRAY_CAPABILITIES, dwScanModesSupported) == 72);
static_assert(offsetof(ADF_INTRAY_CAPABILITIES, dwGammaEntriesPerChannel) == 100);
static_assert(offsetof(ADF_INTRAY_CAPABILITIES, wIntrayOrientation) == 116);
static_assert(offsetof(ADF_INTRAY_CAPABILITIES, dwLongPageMaximumHeight) == 120);
static_assert(offsetof(ADF_INTRAY_CAPABILITIES, wReserved) == 128);

// --- NVRAM and control panel -----------------------------------------------

struct NVRAM_CAPABILITIES {
  WORD wNVRAMSize;
  DWORD dwReserved[10];
};
static_assert(sizeof(NVRAM_CAPABILITIES) == 44);

// Replaces the reserved block of NVRAM_CAPABILITIES with two support masks. Since the value
// identifiers are single bits, a supported value shows as a nonzero AND with
// dwNVRAMSupportedValues.
struct NVRAMWrapper_CAPABILITIES {
  WORD wNVRAMSize;
  DWORD dwNVRAMSupportedValues;
  DWORD dwNVRAMSupportedStrings;
};
static_assert(sizeof(NVRAMWrapper_CAPABILITIES) == 12);
static_assert(offsetof(NVRAMWrapper_CAPABILITIES, dwNVRAMSupportedValues) == 4);

// Three padding bytes follow the leading flag, so the first mask starts at 4. The two arrays are
// 64 bytes each: 32 WORDs from 16 to 80, then 16 DWORDs from 80 to 144.
struct CONTROL_PANEL_CAPABILITIES {
  BYTE byHasControlPanel;
  DWORD dwSupportedValues;
  DWORD dwSupportedStrings;
  DWORD dwCurrentCodePage;
  WORD wMaxStringCharacters[32];
  DWORD dwSupportedCodePages[16];
  DWORD dwDestinationListEntries;
  // A WORD despite its prefix; it ends at 150, and two padding bytes carry the reserved block to
  // 152.
  WORD dwMaxDestinationListEntryLength;
  DWORD dwReserved[10];
};
static_assert(sizeof(CONTROL_PANEL_CAPABILITIES) == 192);
static_assert(offsetof(CONTROL_PANEL_CAPABILITIES, wMaxStringCharacters) == 16);
static_assert(offsetof(CONTROL_PANEL_CAPABILITIES, dwSupportedCodePages) == 80);
static_assert(offsetof(CONTROL_PANEL_CAPABILITIES, dwDestinationListEntries) == 144);
static_assert(offsetof(CONTROL_PANEL_CAPABILITIES, dwReserved) == 152);

// --- Device properties -----------------------------------------------------

struct RGB_MATRIX_CAPABILITIES {
  WORD wScanModesSupported;
  BYTE byCanUploadMatrix;
  BYTE byCanDownloadMatrix;
  DWORD dwReserved[10];
};
static_assert(sizeof(RGB_MATRIX_CAPABILITIES) == 44);

// Nine doubles stored row by row if the first digit is the row: dm12 sits at offset 8 and dm21 at
// 24. There is no reserved space, so the 72 bytes are all in use.
struct RGB_MATRIX {
  double dm11, dm12, dm13;
  double dm21, dm22, dm23;
  double dm31, dm32, dm33;
};
static_assert(sizeof(RGB_MATRIX) == 72);

// Has the same four leading fields as SCANNER_PARAMETERS, but the reserved block follows at once,
// so the two records are not interchangeable.
struct CALIBRATION_AREA {
  DWORD dwLeft;
  DWORD dwTop;
  DWORD dwWidth;
  DWORD dwLength;
  DWORD dwReserved[10];
};
static_assert(sizeof(CALIBRATION_AREA) == 56);

struct STRINGTABLE_CAPABILITIES {
  BYTE byHasStringTable;
  // One padding byte comes before this WORD and two follow wMaxStrings, which puts the reserved
  // block at 8.
  WORD wStringTableSize;
  WORD wMaxStrings;
  DWORD dwReserved[10];
};
static_assert(sizeof(STRINGTABLE_CAPABILITIES) == 48);
static_assert(offsetof(STRINGTABLE_CAPABILITIES, wMaxStrings) == 4);

// States the matrix shape and the restrictions a caller must meet before SetConvolutionMatrices:
// symmetry, separate matrices per colour, and scales limited to powers of two.
struct CONVOLUTION_CAPABILITIES {
  WORD wRows;
  WORD wColumns;
  BYTE byHasSymmetricMatrices;
  BYTE byHasSeparateRGBMatrices;
  BYTE byHasPowerOf2ScalingOnly;
  // The three flags end at 7, so one padding byte comes before it. With no DWORD in the record,
  // the alignment is two and 19 reserved WORDs can start at 10.
  WORD wMaxHWConvolutionResolution;
  WORD wReserved[19];
};
static_assert(sizeof(CONVOLUTION_CAPABILITIES) == 48);
static_assert(offsetof(CONVOLUTION_CAPABILITIES, wMaxHWConvolutionResolution) == 8);

// One exact pair of resolutions. The sensor mode is a WORD here but a BYTE in RESCCD_CONTINUOUS,
// so code that copies between the two must convert it field by field.
struct RESCCD_DISCRETE {
  WORD wXRes;
  WORD wYRes;
  WORD byNumCCD;  // the sensor mode: 2 for 1200 dpi, 1 otherwise
};
static_assert(sizeof(RESCCD_DISCRETE) == 6);

// A range for each axis. Both ends are stored, so an entry needs a lower and an upper check for x
// and again for y.
struct RESCCD_CONTINUOUS {
  WORD wMinXRes;
  WORD wMaxXRes;
  WORD wMinYRes;
  WORD wMaxYRes;
  BYTE byNumCCD;
  BYTE bXYSame;
};
static_assert(sizeof(RESCCD_CONTINUOUS) == 10);

// The counts tell how many of the 30 slots in each array are meaningful, and a loop must stop
// there. The arrays have fixed room, so the continuous list starts at 184 (4 + 30 x 6) even if the
// discrete one is empty.
struct RESCCD_CAPABILITIES {
  WORD wDiscreteResCount;
  WORD wContinuousResCount;
  RESCCD_DISCRETE wDiscreteRes[30];
  RESCCD_CONTINUOUS wContinuousRes[30];
  DWORD dwXMagCorrectDiscrete;
  DWORD dwReserved[9];
};
static_assert(sizeof(RESCCD_CAPABILITIES) == 524);
static_assert(offsetof(RESCCD_CAPABILITIES, wDiscreteRes) == 4);
static_assert(offsetof(RESCCD_CAPABILITIES, wContinuousRes) == 184);
static_assert(offsetof(RESCCD_CAPABILITIES, dwXMagCorrectDiscrete) == 484);

// --- Records of the family's interfaces that scanlib declares only ---------
// Fields the scan engine reads are named; the rest is reserved.

struct XPA_CAPABILITIES {
  BYTE byHasXPA;
  BYTE byModelNumber[16];
  WORD wLampWarmupTime;
  WORD wOpticalResolution;
  WORD wMaximumXResolution;
  WORD wMaximumYResolution;
  WORD wMinimumResolution;
  DWORD dwMaximumWidth;
  DWORD dwMinimumWidth;
  DWORD dwMaximumHeight;
  DWORD dwMinimumHeight;
  DWORD dwScanModesSupported;
  DWORD dwScanOptionsSupported;
  WORD wGreyChannelsSupported;
  WORD wReserved1;
  BYTE byColorBitsPerChannel[8];
  BYTE byGreyBitsPerChannel[8];
  DWORD dwGammaEntriesPerChannel;
  DWORD dwGammaMaxEntryValue;
  WORD dwGammaBytesPerEntry;
  WORD wRotation;
  WORD wReserved[16];
};
static_assert(sizeof(XPA_CAPABILITIES) == 116);
static_assert(offsetof(XPA_CAPABILITIES, wLampWarmupTime) == 18);
static_assert(offsetof(XPA_CAPABILITIES, wMaximumXResolution) == 22);
static_assert(offsetof(XPA_CAPABILITIES, dwMaximumWidth) == 28);
static_assert(offsetof(XPA_CAPABILITIES, dwScanModesSupported) == 44);
static_assert(offsetof(XPA_CAPABILITIES, dwScanOptionsSupported) == 48);
static_assert(offsetof(XPA_CAPABILITIES, byColorBitsPerChannel) == 56);
static_assert(offsetof(XPA_CAPABILITIES, wRotation) == 82);

// The template count is the one named field, and the 22 bytes ahead of it keep it in place.
// XPA_CAPABILITIES is a separate record with its own query.
struct XPA3_CAPABILITIES {
  BYTE byReserved1[22];
  WORD wNumTemplates;
  BYTE byReserved2[40];
};
static_assert(sizeof(XPA3_CAPABILITIES) == 64);
static_assert(offsetof(XPA3_CAPABILITIES, wNumTemplates) == 22);

// The limits of a single template, with width and height in the same order as in the capability
// records. All fields fall on their natural boundaries, so the 64 bytes contain no padding.
struct XPA_TEMPLATE {
  DWORD dwReserved1;
  DWORD dwMaximumWidth;
  DWORD dwMinimumWidth;
  DWORD dwMaximumHeight;
  DWORD dwMinimumHeight;
  WORD wRotation;
  WORD wReserved2;
  WORD wTemplateType;
  BYTE byReserved3[38];
};
static_assert(sizeof(XPA_TEMPLATE) == 64);
static_assert(offsetof(XPA_TEMPLATE, wRotation) == 20);
static_assert(offsetof(XPA_TEMPLATE, wTemplateType) == 24);

// The types are bits and no compression has one of its own, so a mask of 0x5 offers uncompressed
// and JPEG data. Zero names no type at all.
constexpr DWORD COMPRESS_NONE = 1;
constexpr DWORD COMPRESS_YCC = 2;
constexpr DWORD COMPRESS_JPG = 4;
// Has the same value as COMPRESS_NONE but belongs to a different set, so it must not be mixed into
// a mask of types.
constexpr DWORD T_COMPRESS_WIRE_ONLY = 1;

// dwCompressionTypes can hold several type bits, while the default is kept in a field of its own.
// The level range is named for JPEG and does not describe the other types.
struct COMPRESSION_CAPABILITIES {
  DWORD dwCompressionTypes;
  DWORD dwDefaultCompressionType;
  DWORD dwReserved1;
  DWORD dwMinJPEGLevel;
  DWORD dwMaxJPEGLevel;
  DWORD dwReserved2;
  WORD wMaxCompressYResolution;
  WORD wReserved3;
  // Separate flags for colour, grey and black-and-white, so what holds for one kind of scan must
  // not be assumed for another.
  DWORD dwColorFlags;
  DWORD dwGreyFlags;
  DWORD dwBWFlags;
  DWORD dwReserved4[6];
};
static_assert(sizeof(COMPRESSION_CAPABILITIES) == 64);
static_assert(offsetof(COMPRESSION_CAPABILITIES, dwMinJPEGLevel) == 12);
static_assert(offsetof(COMPRESSION_CAPABILITIES, wMaxCompressYResolution) == 24);
static_assert(offsetof(COMPRESSION_CAPABILITIES, dwColorFlags) == 28);
static_assert(offsetof(COMPRESSION_CAPABILITIES, dwBWFlags) == 36);

// Carries scan modes and depths per entry, which RESCCD_DISCRETE lacks, so a resolution has to be
// matched together with mode and depth.
struct RESOLUTION_DISCRETE_ENTRY {
  WORD wXRes;
  WORD wMaxXRes;
  WORD wYRes;
  WORD wMaxYRes;
  WORD wMultiplier;
  BYTE byNumCCD;
  BYTE byReserved1;
  DWORD dwScanModes;
  BYTE byBitDepths[8];
  BYTE byReserved2[12];
};
static_assert(sizeof(RESOLUTION_DISCRETE_ENTRY) == 36);
static_assert(offsetof(RESOLUTION_DISCRETE_ENTRY, dwScanModes) == 12);
static_assert(offsetof(RESOLUTION_DISCRETE_ENTRY, byBitDepths) == 16);

// Padded by reserved fields to the same 36 bytes as the discrete entry, with modes at 12 and
// depths at 16 in both. The leading WORDs are in a different order: offset 2 is the maximum x in
// both, but offset 0 is a minimum here.
struct RESOLUTION_CONTINUOUS_ENTRY {
  WORD wMinXRes;
  WORD wMaxXRes;
  WORD wMinYRes;
  WORD wMaxYRes;
  BYTE byNumCCD;
  BYTE bXYSame;
  WORD wReserved1;
  DWORD dwScanModes;
  BYTE byBitDepths[8];
  BYTE byReserved2[12];
};
static_assert(sizeof(RESOLUTION_CONTINUOUS_ENTRY) == 36);
static_assert(offsetof(RESOLUTION_CONTINUOUS_ENTRY, bXYSame) == 9);

// Unlike RESCCD_CAPABILITIES it puts a DWORD switch ahead of the counts, so the counts are at 4
// and 6. Each array takes 30 x 36 = 1080 bytes, which puts Continuous at 16 + 1080 = 1096.
struct RESOLUTION_CAPABILITIES {
  DWORD bUseLegacyValues;
  WORD wDiscreteCount;
  WORD wContinuousCount;
  DWORD dwReserved1[2];
  RESOLUTION_DISCRETE_ENTRY Discrete[30];
  RESOLUTION_CONTINUOUS_ENTRY Continuous[30];
  DWORD dwReserved2[10];
};
static_assert(sizeof(RESOLUTION_CAPABILITIES) == 2216);
static_assert(offsetof(RESOLUTION_CAPABILITIES, Discrete) == 16);
static_assert(offsetof(RESOLUTION_CAPABILITIES, Continuous) == 1096);

// Gives the profile length that a caller needs to size the buffer for GetSPFData, which takes that
// size as cbData.
struct SPF_CAPABILITIES {
  DWORD dwProfileLength;
  DWORD dwReserved[11];
};
static_assert(sizeof(SPF_CAPABILITIES) == 48);

// Test bit 0 with a mask instead of comparing the whole byte with 1, so that other bits being set
// does not change the answer.
struct SCANCANCEL_CAPABILITIES {
  BYTE byFlags;  // bit 0: a running scan can be cancelled
  BYTE byReserved[47];
};
static_assert(sizeof(SCANCANCEL_CAPABILITIES) == 48);
