// The image descriptor every stage keeps for its input and its output: the
// pixel format, the line layout computed from it, and the image's geometry.
#pragma once

#include "win/types.h"

struct PaletteRecord;

// Format codes. Inside the chains the working formats are 9 and 19 (16 bits a
// sample) and 24 for black and white (1 bit a pixel, MSB first, 1 = white).
enum ImageFormat : LONG {
  kFormatRgb8 = 0,
  kFormatRgb8Padded = 1,
  kFormatBgr8 = 2,
  kFormatRgb32 = 3,
  kFormatRgb10 = 4,
  kFormatRgb8Encoded = 5,
  kFormatBgr8Encoded = 6,
  kFormatRgb12Msb = 7,
  kFormatRgb12 = 8,
  kFormatRgb16 = 9,
  kFormatNone = 10,
  kFormatRgb16Msb = 11,
  kFormatGrey8 = 12,
  kFormatGrey8Padded = 13,
  kFormatGrey4 = 14,
  kFormatGrey4Padded = 15,
  kFormatGrey10 = 16,
  kFormatGrey12Msb = 17,
  kFormatGrey12 = 18,
  kFormatGrey16 = 19,
  kFormatGrey16Msb = 20,
  kFormatGrey8Encoded = 21,
  kFormatIndex8 = 22,
  kFormatIndex8Padded = 23,
  kFormatBilevel = 24,
  kFormatBilevelPadded = 25,
  kFormatBilevel2 = 26,
  kFormatBilevel2Padded = 27,
};

// The chain's 16-bit working layout.
inline constexpr LONG kLayoutWorking = 2;

inline bool IsBilevelFormat(LONG nFormat) { return nFormat >= kFormatBilevel && nFormat <= kFormatBilevel2Padded; }

struct ImageDescriptor {
  LONG format;
  LONG layout;
  ULONG channels;
  ULONG bitsPerSample;
  ULONG bitsPerPixel;
  LONG width;
  LONG lines;
  LONG xResolution;
  LONG yResolution;
  LONG xPercent;
  LONG yPercent;
  LONG bytesPerPixel;
  ULONG bytesPerLine;
  LONG bytesPerSample;
  BYTE scaleSet;
  BYTE polarity;
  double scale;
  BYTE reserved[16];
  BYTE reservedFlag;
  LONG angle;
  PaletteRecord* palette;

  // Format 12, layout 1, zero sizes, polarity 1, scale 1.0, angle 0, no palette.
  void Initialise();
  void SetFormat(LONG nFormat);
  void SetLayout(LONG nLayout);
  void SetWidth(LONG nWidth);
  void SetLines(LONG nLines) { lines = nLines; }
  // Turns to the angle by whole quarter turns; an odd number of them swaps
  // width and lines. The angle stays within 0 to 359.
  void SetAngle(LONG nAngle);
  // Bytes at the end of a line beyond those the pixels use.
  LONG PaddingBytes() const;
  bool Is16Bit() const { return format == kFormatRgb16 || format == kFormatGrey16; }

 private:
  void Recompute();
};
