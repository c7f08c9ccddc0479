/*
 * Derives sample sizes and line length from a format code, a width and a layout kind. The setters
 * for format, layout, width and angle store their value and end in Recompute, which may first
 * replace the format and then refreshes the derived fields from one table. The struct has no
 * initial values of its own, so Initialise has to run before the other methods.
 */
#include "pipeline/stages/image_descriptor.h"

#include <cstring>

namespace {

// Format classes, the columns of the layout table.
enum FormatClass { kColour, kGrey, kFourBit, kIndex, kIndexPadded, kBilevelA, kBilevelB, kClassCount };

// The result is used as a column number of kLayoutFormats, so the order of the enum and of the
// table columns must agree.
int ClassOf(LONG nFormat) {
  if ((nFormat >= 0 && nFormat <= 9) || nFormat == 11) return kColour;
  if (nFormat == 12 || (nFormat >= 16 && nFormat <= 21)) return kGrey;
  if (nFormat == 14 || nFormat == 15) return kFourBit;
  if (nFormat == 22) return kIndex;
  if (nFormat == 23) return kIndexPadded;
  if (nFormat == 24 || nFormat == 25) return kBilevelA;
  if (nFormat == 26 || nFormat == 27) return kBilevelB;
  return -1;  // 10, 13 and unknown codes keep their format
}

// The format each layout kind 2 to 10 gives each class.
constexpr LONG kLayoutFormats[9][kClassCount] = {
    /* 2 */ {9, 19, 14, 22, 23, 24, 26},
    /* 3 */ {3, 13, 15, 23, 23, 25, 26},
    /* 4 */ {1, 13, 15, 23, 23, 25, 27},
    /* 5 */ {0, 12, 14, 22, 22, 24, 26},
    /* 6 */ {0, 12, 14, 22, 22, 24, 26},
    /* 7 */ {0, 12, 14, 22, 22, 24, 26},
    /* 8 */ {9, 19, 14, 22, 22, 24, 26},
    /* 9 */ {0, 12, 12, 0, 0, 12, 12},
    /* 10 */ {9, 19, 14, 22, 22, 24, 26},
};

// The 4-bit and 1-bit formats carry 1 in bytesPerPixel although several pixels share a byte, so
// line sizes for them must come from LineBytes and not from a multiplication.
struct FormatLayout {
  ULONG channels;
  ULONG bitsPerSample;
  ULONG bitsPerPixel;
  LONG bytesPerPixel;
  LONG bytesPerSample;
};

// Per format code 0 to 27; code 10 is not a format.
constexpr FormatLayout kFormatLayouts[28] = {
    /* 0 */ {3, 8, 24, 3, 1},   /* 1 */ {3, 8, 24, 3, 1},   /* 2 */ {3, 8, 24, 3, 1},
    /* 3 */ {3, 8, 24, 4, 1},   /* 4 */ {3, 10, 30, 6, 2},  /* 5 */ {3, 8, 24, 3, 1},
    /* 6 */ {3, 8, 24, 3, 1},   /* 7 */ {3, 12, 36, 6, 2},  /* 8 */ {3, 12, 36, 6, 2},
    /* 9 */ {3, 16, 48, 6, 2},  /* 10 */ {0, 0, 0, 0, 0},   /* 11 */ {3, 16, 48, 6, 2},
    /* 12 */ {1, 8, 8, 1, 1},   /* 13 */ {1, 8, 8, 1, 1},   /* 14 */ {1, 4, 4, 1, 1},
    /* 15 */ {1, 4, 4, 1, 1},   /* 16 */ {1, 10, 10, 2, 2}, /* 17 */ {1, 12, 12, 2, 2},
    /* 18 */ {1, 12, 12, 2, 2}, /* 19 */ {1, 16, 16, 2, 2}, /* 20 */ {1, 16, 16, 2, 2},
    /* 21 */ {1, 8, 8, 1, 1},   /* 22 */ {1, 8, 8, 1, 1},   /* 23 */ {1, 8, 8, 1, 1},
    /* 24 */ {1, 1, 1, 1, 1},   /* 25 */ {1, 1, 1, 1, 1},   /* 26 */ {1, 1, 1, 1, 1},
    /* 27 */ {1, 1, 1, 1, 1},
};

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
ULONG PadTo4(ULONG n) { return (n + 3) & ~3u; }

ULONG LineBytes(LONG nFormat, LONG nWidth, LONG nBytesPerPixel) {
  // A negative width counts as zero, which keeps the unsigned arithmetic from wrapping.
  const ULONG w = nWidth > 0 ? static_cast<ULONG>(nWidth) : 0;
  switch (nFormat) {
    case 1: case 13: case 23: return PadTo4(w * static_cast<ULONG>(nBytesPerPixel));
    case 14: return (w + 1) / 2;
    // Two pixels share a byte, so 9 pixels take 5 bytes; format 15 below rounds the same 36 bits
    // up to two 32-bit words, 8 bytes.
    case 15: return 4 * ((4 * w + 31) / 32);
    case 24: case 26: return (w + 7) / 8;
    case 25: case 27: return PadTo4((w + 7) / 8);
    default: return w * static_cast<ULONG>(nBytesPerPixel);
  }
}

}  // namespace

void ImageDescriptor::Initialise() {
  // This also clears the palette pointer without freeing anything, so the palette's owner must
  // keep its own pointer.
  std::memset(this, 0, sizeof(*this));
  format = kFormatGrey8;
  layout = 1;
  polarity = 1;
  scale = 1.0;
  Recompute();
}

void ImageDescriptor::SetFormat(LONG nFormat) {
  format = nFormat;
  Recompute();
}

void ImageDescriptor::SetLayout(LONG nLayout) {
  layout = nLayout;
  Recompute();
}

void ImageDescriptor::SetWidth(LONG nWidth) {
  width = nWidth;
  Recompute();
}

void ImageDescriptor::SetAngle(LONG nAngle) {
  // Counts quarter turns from the present angle; a remainder below 90 degrees is dropped. Going
  // from 270 to 0 gives -3, which becomes 1: the angle wraps to 0 and width and lines swap.
  int k = ((nAngle - angle) / 90) % 4;
  if (k < 0) k += 4;
  angle = ((angle + 90 * k) % 360 + 360) % 360;
  if (k % 2) {
    const LONG nOldWidth = width;
    width = lines;
    lines = nOldWidth;
  }
  Recompute();
}

LONG ImageDescriptor::PaddingBytes() const {
  if (format < 0 || format > 27 || format == kFormatNone) return 0;
  LONG nUsed;
  if (format == 12 || format == 13 || (format >= 21 && format <= 23)) nUsed = width;
  else if (format == 14 || format == 15) nUsed = (width + 1) / 2;  // a half-used byte holds a pixel
  else if (IsBilevelFormat(format)) nUsed = (width + 7) / 8;
  else nUsed = bytesPerPixel * width;
  // Five pixels of format 1 use 15 bytes of a 16-byte line, which leaves 1.
  return static_cast<LONG>(bytesPerLine) - nUsed;
}

void ImageDescriptor::Recompute() {
  if (layout >= 2 && layout <= 10) {
    // The layout stays in force for later changes: under layout 2, SetFormat(0) ends as format 9.
    // The replacement must come before the table lookup, so that the sizes match the final format.
    const int nClass = ClassOf(format);
    if (nClass >= 0) format = kLayoutFormats[layout - 2][nClass];
  }
  // An unknown format leaves the derived fields at their previous values.
  if (format < 0 || format > 27 || format == kFormatNone) return;
  const FormatLayout& fl = kFormatLayouts[format];
  channels = fl.channels;
  bitsPerSample = fl.bitsPerSample;
  bitsPerPixel = fl.bitsPerPixel;
  bytesPerPixel = fl.bytesPerPixel;
  bytesPerSample = fl.bytesPerSample;
  bytesPerLine = LineBytes(format, width, bytesPerPixel);
}
