/*
 * Writes the scanner's capabilities, buffer layout and scan parameters to the trace log as
 * readable text, and supplies the two text helpers that the feeder dumps use as well. Each dump
 * fills a CDump with one line per item, and the entry is committed when that object is destroyed
 * on return. Fields that combine bits go through CDump::Flags, while fields that hold a single
 * choice go through NamedValue.
 */
#include "RecordDumps.h"

#include "DumpEntry.h"

#include <cstdio>
#include <cstring>
#include <string>

// Adds no "0x"; callers put it in their own text. A 32-bit value needs at most eight digits, so
// the buffer has room to spare. 255 gives "ff".
std::string HexText(DWORD value) {
  char sz[16];
  std::snprintf(sz, sizeof(sz), "%x", value);
  return sz;
}

// Compares the whole value with dwBit rather than testing bits, so a table may name 0 and a
// combination of bits does not match its parts. The first match wins. The fallback text is built
// by the caller even when a name is found.
std::string NamedValue(DWORD value, std::initializer_list<FLAG_NAME> names, const std::string& fallback) {
  for (const FLAG_NAME& n : names)
    if (n.dwBit == value) return n.pszName;
  return fallback;
}

void DumpScannerCapabilities(CLog& log, const SCANNER_CAPABILITIES& c) {
  CDump d(log, " <<< SCANNER CAPABILITIES >>> ");
  if (!d.Active()) return;
  // The extra zero byte ends the string when the model number fills all 16 bytes.
  char szModel[17] = {};
  std::memcpy(szModel, c.byModelNumber, 16);
  d.Line(std::string("ModelNumber = ") + szModel);
  d.Number("Lamp Warmup Time = ", c.wLampWarmupTime);
  d.Number("OpticalResolution = ", c.wOpticalResolution);
  d.Number("Maximum X Resolution = ", c.wMaximumXResolution);
  d.Number("Maximum Y Resolution = ", c.wMaximumYResolution);
  d.Number("Minimum Resolution = ", c.wMinimumResolution);
  d.Number("Maximum Width = ", c.dwMaximumWidth);
  d.Number("Minimum Width = ", c.dwMinimumWidth);
  d.Number("Maximum Height = ", c.dwMaximumHeight);
  d.Number("Minimum Height = ", c.dwMinimumHeight);
  d.Line("Pixel Order = " + NamedValue(c.wRawPixelOrder,
                                  {{1, "RGB"}, {2, "BGR"}, {3, "RGBABC"}, {4, "BGRABC"}, {5, "RGB_HALVEK"},
                                   {6, "BGR_HALVEK"}},
                                  "Unknown Type: " + std::to_string(c.wRawPixelOrder)));
  // Only 1 prints as PACKED; every other value prints as PLANAR.
  d.Line(std::string("Pixel Packing = ") + (c.wPixelPacking == 1 ? "PACKED" : "PLANAR"));
  d.Flags("Scan Modes Supported = ", c.dwScanModesSupported,
          {{0x1, "COLOR "}, {0x2, "| GREYSCALE "}, {0x4, "| BW"}, {0x8, "| COLOR_S3L"}, {0x10, "| COLOR_S3L_RAW"}});
  d.Flags("Scan Options Supported = ", c.dwScanOptionsSupported,
          {{0x1, "PREVIEW "}, {0x4, "| QUALITY "}, {0x2, "| PIXEL COORDINATES"}, {0x8, "| BW_DITHER"},
           {0x10, "| IR"}, {0x20, "| DEWARP"}});
  // Names come out in list order, not bit order, so green is printed before red.
  d.Flags("Grey Channels Supported = ", c.wGreyChannelsSupported,
          {{0x2, "GREEN "}, {0x1, "| RED "}, {0x4, "| BLUE "}, {0x8, "| NTSC Grey "}, {0x10, "| Grey CCD "}});
  d.Line(std::string("Scanner Paper Path = ") + (c.wPaperPath == 0 ? "Flatbed" : "Scroll"));
  d.Number("Gamma Table Size (obsolete)= ", c.wGammaTableSize);
  d.Depths("Supported Color Bits per pixel = ", c.byColorBitsPerChannel);
  d.Depths("Supported Grey Bits per pixel = ", c.byGreyBitsPerChannel);
  d.Number("Gamma Entries Per Channel = ", c.dwGammaEntriesPerChannel);
  d.Number("Gamma Maximum Entry Value = ", c.dwGammaMaxEntryValue);
  d.Number("Gamma Bytes Per Entry = ", c.dwGammaBytesPerEntry);
  // The Grey CCD resolution is shown only when the Grey CCD bit named above is set.
  if (c.wGreyChannelsSupported & 0x10) d.Number("Maximum optical Grey CCD resolution = ", c.wMaxGreyCCDResolution);
}

// Needs no Active check to be correct, because CDump::Line ignores text when there is no entry;
// the longer dumps check only to skip the formatting.
void DumpBufferInfo(CLog& log, const BUFFER_INFO& b) {
  CDump d(log, " << BUFFER_INFO >>> ");
  d.Number("Bytes Per Line = ", b.dwBytesPerLine);
  d.Number("Pixel Width = ", b.dwPixelWidth);
  d.Number("Pixel Height = ", b.dwPixelHeight);
}

void DumpScannerParameters(CLog& log, const SCANNER_PARAMETERS& p) {
  CDump d(log, " << SCANNER PARAMETERS >>> ");
  if (!d.Active()) return;
  d.Number("PixelLeft = ", p.dwLeft);
  d.Number("PixelTop = ", p.dwTop);
  d.Number("PixelWidth = ", p.dwWidth);
  d.Number("PixelLength = ", p.dwLength);
  // The mode values are the bits of the supported-modes mask, but here exactly one is expected: 2
  // prints "GREYSCALE", while 3 prints "unknown type: 0x3".
  d.Line("Scan Mode = " + NamedValue(p.dwScanMode,
                                {{1, "COLOR"}, {2, "GREYSCALE"}, {4, "BW"}, {8, "COLOR_S3L"}, {16, "COLOR_S3L_RAW"}},
                                "unknown type: 0x" + HexText(p.dwScanMode)));
  d.Flags("Scan Options = ", p.dwScanOptions,
          {{0x1, "PREVIEW "}, {0x2, "| Pixel Coordinates"}, {0x4, "| QUALITY "}, {0x8, "| BW_DITHER"},
           {0x10, "| IR"}, {0x20, "| DEWARP"}});
  d.Number("Bits Per Channel = ", p.byBitsPerChannel);
  d.Number("X Resolution = ", p.wXResolution);
  d.Number("Y Resolution = ", p.wYResolution);
  d.Line("Grey Channel = " + NamedValue(p.wGreyChannel,
                                   {{1, "RED "}, {2, "GREEN"}, {4, "BLUE "}, {8, "NTSC "}, {16, "Grey CCD "}},
                                   "unknown type: 0x" + HexText(p.wGreyChannel)));
  // Unlike the mode and grey channel, the methods are numbered from 0, so a zeroed field reads as
  // "Flatbed".
  d.Line("Scan Method = " + NamedValue(p.wScanMethod, {{0, "Flatbed"}, {1, "ADF"}, {2, "XPA Positive"}, {3, "XPA Negative"}},
                                  "unknown type: 0x" + HexText(p.wScanMethod)));
}
