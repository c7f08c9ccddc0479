// The records of the scanner profile. They travel byte for byte (to the WIA
// minidriver and on to the image engine), so their layouts, padding included,
// are part of the interface: little-endian, natural alignment, padding
// spelled out so a record copied out never carries stray bytes.
#pragma once

#include <cstddef>

#include "win/types.h"

// A 3 x 3 colour matrix, row by row.
struct SPF_MATRIX {
  double m[3][3];
};
static_assert(sizeof(SPF_MATRIX) == 72);

// The negative-film matrix: three rows of six, row by row.
struct SPF_MATRIX6X3 {
  double m[3][6];
};
static_assert(sizeof(SPF_MATRIX6X3) == 144);

struct SPF_COEFFS {
  BYTE valid;
  BYTE pad1[7];
  double coeff[10];
};
static_assert(sizeof(SPF_COEFFS) == 88);
static_assert(offsetof(SPF_COEFFS, coeff) == 8);

struct SPF_SHARP_SMOOTH {
  BYTE valid;
  BYTE pad1[3];
  LONG threshold[5];
  LONG smoothParam1;
  LONG smoothParam2;
  BYTE sharpMapMode;
  BYTE pad2[3];
};
static_assert(sizeof(SPF_SHARP_SMOOTH) == 36);
static_assert(offsetof(SPF_SHARP_SMOOTH, threshold) == 4);
static_assert(offsetof(SPF_SHARP_SMOOTH, smoothParam1) == 24);
static_assert(offsetof(SPF_SHARP_SMOOTH, smoothParam2) == 28);
static_assert(offsetof(SPF_SHARP_SMOOTH, sharpMapMode) == 32);

struct SPF_SHARP_SMOOTH2 {
  BYTE valid;
  BYTE biselSmooth;
  BYTE biselSharpen;
  BYTE pad1[5];
  double sharpCoeff[10];
  double smoothParam2;
  double smoothParam1;
  double sharpParam1;
  double sharpParam2;
  BYTE sharpMapMode;
  BYTE pad2[7];
};
static_assert(sizeof(SPF_SHARP_SMOOTH2) == 128);
static_assert(offsetof(SPF_SHARP_SMOOTH2, biselSharpen) == 2);
static_assert(offsetof(SPF_SHARP_SMOOTH2, sharpCoeff) == 8);
static_assert(offsetof(SPF_SHARP_SMOOTH2, smoothParam2) == 88);
static_assert(offsetof(SPF_SHARP_SMOOTH2, smoothParam1) == 96);
static_assert(offsetof(SPF_SHARP_SMOOTH2, sharpParam1) == 104);
static_assert(offsetof(SPF_SHARP_SMOOTH2, sharpParam2) == 112);
static_assert(offsetof(SPF_SHARP_SMOOTH2, sharpMapMode) == 120);

// The older form is the first kDarkValuesOldSize bytes (no dark2).
struct SPF_DARK_VALUES {
  BYTE valid;
  BYTE pad1[3];
  LONG dark[8];
  BYTE pad2[4];
  double darkScale;
  LONG dark2[4];
};
static_assert(sizeof(SPF_DARK_VALUES) == 64);
static_assert(offsetof(SPF_DARK_VALUES, dark) == 4);
static_assert(offsetof(SPF_DARK_VALUES, darkScale) == 40);
static_assert(offsetof(SPF_DARK_VALUES, dark2) == 48);
inline constexpr size_t kDarkValuesOldSize = 48;

struct SPF_DEFAULTS {
  BYTE valid;
  BYTE pad1[3];
  LONG defaultPhotoResolution;
  LONG defaultXPAResolution;
  BYTE negativeCapable;
  BYTE XPAneedsAutoMirror;
  BYTE pad2[2];
  LONG grayChannel;
  LONG defaultHighlight;
  LONG defaultShadowADF;
  BYTE scannerGammaFixed;
  BYTE enhancedColorByDefault;
  BYTE pad3[2];
  LONG lidColor;
  LONG adfLidColor;
};
static_assert(sizeof(SPF_DEFAULTS) == 40);
static_assert(offsetof(SPF_DEFAULTS, defaultPhotoResolution) == 4);
static_assert(offsetof(SPF_DEFAULTS, defaultXPAResolution) == 8);
static_assert(offsetof(SPF_DEFAULTS, negativeCapable) == 12);
static_assert(offsetof(SPF_DEFAULTS, XPAneedsAutoMirror) == 13);
static_assert(offsetof(SPF_DEFAULTS, grayChannel) == 16);
static_assert(offsetof(SPF_DEFAULTS, defaultHighlight) == 20);
static_assert(offsetof(SPF_DEFAULTS, defaultShadowADF) == 24);
static_assert(offsetof(SPF_DEFAULTS, scannerGammaFixed) == 28);
static_assert(offsetof(SPF_DEFAULTS, enhancedColorByDefault) == 29);
static_assert(offsetof(SPF_DEFAULTS, lidColor) == 32);
static_assert(offsetof(SPF_DEFAULTS, adfLidColor) == 36);

// The first three are the red, green and blue weights of the grey conversion.
struct SPF_GRAY {
  BYTE valid;
  BYTE pad1[7];
  double gray[6];
};
static_assert(sizeof(SPF_GRAY) == 56);
static_assert(offsetof(SPF_GRAY, gray) == 8);

struct SPF_SELECTION {
  LONG value[4];
};
static_assert(sizeof(SPF_SELECTION) == 16);

struct SPF_SOFTEN_CENTER {
  BYTE valid;
  BYTE pad1[3];
  LONG value[5];
};
static_assert(sizeof(SPF_SOFTEN_CENTER) == 24);
static_assert(offsetof(SPF_SOFTEN_CENTER, value) == 4);

// List entries.
struct SPF_EXCLUSION_AREA {
  LONG value[5];
};
static_assert(sizeof(SPF_EXCLUSION_AREA) == 20);

// The largest resolution the row applies to, JPEG on (not 0) or off, and the
// JPEG quality level.
struct SPF_JPEG_QFACTOR {
  LONG maxResolution;
  LONG jpegOn;
  LONG quality;
};
static_assert(sizeof(SPF_JPEG_QFACTOR) == 12);
static_assert(offsetof(SPF_JPEG_QFACTOR, quality) == 8);

struct SPF_DESTREAK {
  LONG value[5];
};
static_assert(sizeof(SPF_DESTREAK) == 20);

struct SPF_DUSTNSCRATCH {
  LONG value[4];
};
static_assert(sizeof(SPF_DUSTNSCRATCH) == 16);
