/*
 * Builds the feeder capability records from one shared set of values and writes them to the trace
 * log. Both halves are templates that ask at compile time which fields a record type has, so the
 * types need no common base and each gets just the groups that fit it. The Make functions start
 * from the shared record and then adjust what differs, such as the tray count or the small tray's
 * sizes. The DumpFeederRecord overloads pass a header to one template, which collects the lines in
 * a CDump that commits them when it goes out of scope.
 */
#include "FeederRecords.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "DumpEntry.h"

namespace {

// The values every record shares, for the fields the record has.
template <class T>
T CommonFeederRecord(BYTE byHasADF) {
  // Value initialisation zeroes every field first. Later code relies on this: the unset tail of
  // the model number and of the bit-depth lists must be zero.
  T c{};
  // The test depends on T, so a branch for fields that T lacks is dropped without being compiled.
  // A field used inside a group must exist in every record type that passes that group's test.
  if constexpr (requires { c.byHasADF; }) {
    c.byHasADF = byHasADF;
    // Copies four characters without a terminator; the zeroed remainder of the field ends the
    // text.
    std::memcpy(c.byModelNumber, "5130", 4);
    c.wADFType = 1;
  }
  if constexpr (requires { c.wOpticalResolution; }) {
    c.wOpticalResolution = c.wMaximumXResolution = c.wMaximumYResolution = 1200;
    c.wMinimumResolution = 75;
    // Sizes are in 1/300 inch: 2550 is 8.5 inches and 4200 is 14 inches.
    c.dwMaximumWidth = 2550;
    c.dwMinimumWidth = c.dwMinimumHeight = 10;
    c.dwMaximumHeight = 4200;
    // 7 is 1 + 2 + 4: colour, greyscale and black-and-white, as named in kModeNames.
    c.dwScanModesSupported = 7;
    // 12 is 4 + 8: the QUALITY and BW_DITHER bits of kOptionNames.
    c.dwScanOptionsSupported = 12;
    // 15 sets the red, green, blue and NTSC grey bits of kGreyNames and leaves the Grey CCD bit,
    // 0x10, clear.
    c.wGreyChannelsSupported = 15;
    // The lists hold 8 and 16; the zero after them is what stops CDump::Depths.
    c.byColorBitsPerChannel[0] = c.byGreyBitsPerChannel[0] = 8;
    c.byColorBitsPerChannel[1] = c.byGreyBitsPerChannel[1] = 16;
    // One entry for each 16-bit input value, at two bytes each, makes a full table 131072 bytes
    // per channel. These three fields have to change together.
    c.dwGammaEntriesPerChannel = 65536;
    c.dwGammaMaxEntryValue = 65535;
    c.dwGammaBytesPerEntry = 2;
  }
  if constexpr (requires { c.dwDuplexMaximumWidth; }) {
    c.byADFCanDetectEndOfPage = 1;
    // Long-page mode is not among these options, so DumpFeeder leaves out the long-page heights
    // set below.
    c.dwADFOptionsSupported = T_ADF_DUPLEX | T_ADF_SINGLEPAGE_FLOW | T_ADF_MULTIPAGE_FLOW;
    c.dwDuplexMaximumWidth = 2550;
    c.dwDuplexMinimumWidth = c.dwDuplexMinimumHeight = 10;
    c.dwDuplexMaximumHeight = 4200;
    c.dwLongPageMaximumHeight = c.dwDuplexLongPageMaximumHeight = 4200;
  }
  if constexpr (requires { c.wMaxFeederCapacity; }) {
    c.wMaxGreyCCDResolution = 1200;
    c.wMaxFeederCapacity = 50;
  }
  return c;
}

// The model field may fill all 16 bytes with no terminator; the zeroed 17th byte of the buffer
// ends the string. The source must have 16 readable bytes.
std::string ModelText(const BYTE* pbyModel) {
  char sz[17] = {};
  std::memcpy(sz, pbyModel, 16);
  return sz;
}

// The separators are part of the names and CDump::Flags adds none. The value 7 prints "COLOR |
// GREYSCALE | BW", while 12 in the option list below prints "| QUALITY | BW_DITHER" with its
// leading bar.
constexpr std::initializer_list<FLAG_NAME> kModeNames = {{0x1, "COLOR "}, {0x2, "| GREYSCALE "}, {0x4, "| BW"}};
constexpr std::initializer_list<FLAG_NAME> kOptionNames = {
    {0x1, "PREVIEW "}, {0x4, "| QUALITY "}, {0x2, "| PIXEL COORDINATES"}, {0x8, "| BW_DITHER"}};
constexpr std::initializer_list<FLAG_NAME> kGreyNames = {
    {0x2, "GREEN "}, {0x1, "| RED "}, {0x4, "| BLUE "}, {0x8, "| NTSC Grey "}, {0x10, "| Grey CCD "}};

// Does the work of CDump::Flags with one exception: bit 0x800 is named only if the caller asks for
// it, and is otherwise skipped silently even when set.
void FeederOptions(CDump& d, DWORD dwOptions, bool bBlackBackground) {
  std::string s = "ADF Options Supported = ";
  static constexpr FLAG_NAME kNames[] = {
      {0x1, "DUPLEX "},
      {0x2, "| SINGLEPAGE_FLOW "},
      {0x4, "| MULTIPAGE_FLOW"},
      {0x8, "| FAST_DUPLEX_MODE"},
      {0x10, "| FLIP_DUPLEX_PAGE_DATA"},
      {0x20, "| FLIP_DUPLEX_PAGE_DATA_SHORTSIDE"},
      {0x40, "| T_ADF_DPD_LENGTH (Double Pick Detect for Length)"},
      {0x80, "| T_ADF_DPD_THICKNESS (Double Pick Detect for Thickness"},
      {0x100, "| T_ADF_LONGPAGE_MODE"},
      {0x200, "| T_ADF_MPD_DISABLE (Disable HW multi-pick detect)"},
      {0x400, "| T_ADF_FEED_LANDSCAPE (Paper is oriented sideways in feeder)"},
      {0x800, "| T_ADF_BLACK_BACKGROUND (use black background for ADF scan)"}};
  for (const FLAG_NAME& n : kNames)
    if ((dwOptions & n.dwBit) && (n.dwBit != 0x800 || bBlackBackground)) s += n.pszName;
  d.Line(s);
}

// Every item of the record dump, in order; a record prints the items whose
// fields it has.
template <class T>
void DumpFeeder(CLog& log, const char* pszHeader, const T& c) {
  CDump d(log, pszHeader);
  // Without a log entry the lines would be discarded anyway, so this saves the cost of formatting
  // them.
  if (!d.Active()) return;
  constexpr bool bIntray = std::is_same_v<T, ADF_INTRAY_CAPABILITIES>;
  if constexpr (requires { c.byHasADF; }) {
    d.Bool("Has ADF = ", c.byHasADF);
    d.Line("Model Number = " + ModelText(c.byModelNumber));
    // The type is matched as a whole value, not bit by bit, so 0 can have a name too. A value of 5
    // would print "unknown type: 0x5".
    d.Line("ADF Type = " + NamedValue(c.wADFType, {{0, "Platen/Flatbed"}, {1, "Scroll Fed"}},
                                      "unknown type: 0x" + HexText(c.wADFType)));
  }
  // A record with a tray count prints only its tray items after the common ones; the scan limits
  // below belong to the other records.
  if constexpr (requires { c.wNumInputTrays; }) {
    d.Number("Lamp Warmup Time = ", c.wLampWarmupTime);
    d.Number("Number of Input Trays = ", c.wNumInputTrays);
    d.Flags("Input Tray Options = ", c.dwInputTrayOptions,
            {{T_ADF_INTRAY_SELECT, " T_ADF_INTRAY_SELECT"}, {T_ADF_INTRAY_DETECT, " | T_ADF_INTRAY_DETECT"}});
  } else {
    if constexpr (requires { c.byADFCanDetectEndOfPage; }) {
      d.Bool("ADF can detect end of page = ", c.byADFCanDetectEndOfPage);
      d.Bool("ADF can feed and detect page length = ", c.byADFFeedCanDetectLengthOfPage);
    }
    if constexpr (requires { c.byHasHWDuplexToggle; }) {
      d.Bool("ADF has Hardware Duplex toggle = ", c.byHasHWDuplexToggle);
      d.Bool("ADF reverses page order = ", c.byADFReverseOrder);
      // The toggle type is printed only for a record that reports a toggle. CommonFeederRecord
      // leaves that flag zero, so records built here omit the line.
      if (c.byHasHWDuplexToggle)
        d.Flags("ADF Hardware Duplex toggle type: ", c.wHWDuplexToggleType,
                {{T_STATE_CHANGEABLE, "T_STATE_CHANGEABLE "}, {T_SW_CONTROL, "| T_SW_CONTROL"}});
    }
    // Only the ADF2 record passes true, so it alone can show the black background option.
    if constexpr (requires { c.dwADFOptionsSupported; })
      FeederOptions(d, c.dwADFOptionsSupported, std::is_same_v<T, ADF2_CAPABILITIES>);
    if constexpr (bIntray) {
      d.Line("Default ADF hardware processing for orientation = " +
             NamedValue(c.wADFDuplexDefaultHWOrientation,
                        {{0, "NONE"}, {1, "Horizontal flip (mirror)"}, {2, "Horizontal and Vertical flip"}},
                        "invalid value " + std::to_string(c.wADFDuplexDefaultHWOrientation)));
      d.Bool("Has Duplex Sensor = ", c.wHasDuplexSensor);
    }
    d.Number("OpticalResolution = ", c.wOpticalResolution);
    d.Number("Maximum X Resolution = ", c.wMaximumXResolution);
    d.Number("Maximum Y Resolution = ", c.wMaximumYResolution);
    d.Number("Minimum Resolution = ", c.wMinimumResolution);
    // The tray record carries two sets of sizes, so these labels say "Sensor" to set them apart
    // from the "Input Tray" sizes further down.
    d.Number(bIntray ? "Maximum Width Sensor = " : "Maximum Width = ", c.dwMaximumWidth);
    d.Number(bIntray ? "Minimum Width Sensor = " : "Minimum Width = ", c.dwMinimumWidth);
    d.Number(bIntray ? "Maximum Height Sensor = " : "Maximum Height = ", c.dwMaximumHeight);
    d.Number(bIntray ? "Minimum Height Sensor = " : "Minimum Height = ", c.dwMinimumHeight);
    if constexpr (requires { c.dwDuplexMaximumWidth; }) {
      d.Number("Maximum Width Duplex = ", c.dwDuplexMaximumWidth);
      d.Number("Minimum Width Duplex = ", c.dwDuplexMinimumWidth);
      d.Number("Maximum Height Duplex = ", c.dwDuplexMaximumHeight);
      d.Number("Minimum Height Duplex = ", c.dwDuplexMinimumHeight);
    }
    if constexpr (bIntray) {
      d.Number("Maximum Width Input Tray = ", c.dwInputMaximumWidth);
      d.Number("Minimum Width Input Tray = ", c.dwInputMinimumWidth);
      d.Number("Maximum Height Input Tray = ", c.dwInputMaximumHeight);
      d.Number("Minimum Height Input Tray = ", c.dwInputMinimumHeight);
    }
    if constexpr (requires { c.dwLongPageMaximumHeight; }) {
      if (c.dwADFOptionsSupported & T_ADF_LONGPAGE_MODE) {
        d.Number("Long Page Maximum Height = ", c.dwLongPageMaximumHeight);
        d.Number("Duplex Long Page Maximum Height = ", c.dwDuplexLongPageMaximumHeight);
      }
    }
    d.Flags("Scan Modes Supported = ", c.dwScanModesSupported, kModeNames);
    d.Flags("Scan Options Supported = ", c.dwScanOptionsSupported, kOptionNames);
    d.Flags("Grey Channels Supported = ", c.wGreyChannelsSupported, kGreyNames);
    if constexpr (requires { c.wGammaTableSize; }) d.Number("Gamma Table Size (obsolete) = ", c.wGammaTableSize);
    d.Depths("Supported Color Bits per pixel = ", c.byColorBitsPerChannel);
    d.Depths("Supported Grey Bits per pixel = ", c.byGreyBitsPerChannel);
    d.Number("Gamma Entries Per Channel = ", c.dwGammaEntriesPerChannel);
    d.Number("Gamma Maximum Entry Value = ", c.dwGammaMaxEntryValue);
    d.Number("Gamma Bytes Per Entry = ", c.dwGammaBytesPerEntry);
    if (c.wGreyChannelsSupported & T_GREY_CCD)
      d.Number("Maximum optical Grey CCD resolution = ", c.wMaxGreyCCDResolution);
    if constexpr (requires { c.wMaxFeederCapacity; }) {
      d.Number("Max Feeder Capacity = ", c.wMaxFeederCapacity);
      d.Number("Rotation = ", c.wRotation);
    }
    if constexpr (bIntray) {
      std::string s = "Intray Orientation relative to sensor = ";
      // An orientation outside 0 to 3 leaves the text after the label empty. The offset is printed
      // only for Custom, the one case that uses it.
      switch (c.wIntrayOrientation) {
        case 0: s += "Center"; break;
        case 1: s += "Left"; break;
        case 2: s += "Right"; break;
        case 3: s += "Custom.  Offset (300dpi) = " + std::to_string(c.wCustomOrientationOffset); break;
        default: break;
      }
      d.Line(s);
    }
  }
}

}  // namespace

ADF_CAPABILITIES MakeADFCapabilities() { return CommonFeederRecord<ADF_CAPABILITIES>(0); }

ADF2_CAPABILITIES MakeADF2Capabilities() { return CommonFeederRecord<ADF2_CAPABILITIES>(1); }

ADF3_CAPABILITIES MakeADF3Capabilities() { return CommonFeederRecord<ADF3_CAPABILITIES>(1); }

ADF4_CAPABILITIES MakeADF4Capabilities() {
  ADF4_CAPABILITIES c = CommonFeederRecord<ADF4_CAPABILITIES>(1);
  // Two trays match the indexes 0 and 1 that MakeIntrayCapabilities accepts; change both together.
  c.wNumInputTrays = 2;
  c.dwInputTrayOptions = T_ADF_INTRAY_DETECT;
  return c;
}

// The record is built in a local and copied out at the end, so caps stays untouched when the tray
// number is refused. Tray 0 keeps the zero orientation, which the dump shows as "Center".
BOOL MakeIntrayCapabilities(WORD wInputTray, ADF_INTRAY_CAPABILITIES& caps) {
  if (wInputTray > 1) return FALSE;
  ADF_INTRAY_CAPABILITIES c = CommonFeederRecord<ADF_INTRAY_CAPABILITIES>(1);
  c.dwInputMinimumWidth = c.dwInputMinimumHeight = 10;
  if (wInputTray == 0) {
    c.dwInputMaximumWidth = 2550;
    c.dwInputMaximumHeight = 4200;
  } else {
    // The small tray: media up to 2.5 x 4 inches, placed 6 inches off the edge.
    c.dwADFOptionsSupported = T_ADF_DUPLEX | T_ADF_SINGLEPAGE_FLOW;
    // At 300 units per inch, 2.5 * 300 = 750, 4 * 300 = 1200, and the offset below is 6 * 300 =
    // 1800. Orientation 3 is the value for which the dump prints that offset.
    c.dwInputMaximumWidth = 750;
    c.dwInputMaximumHeight = 1200;
    c.wIntrayOrientation = 3;
    c.wCustomOrientationOffset = 1800;
    c.dwLongPageMaximumHeight = c.dwDuplexLongPageMaximumHeight = 0;
  }
  caps = c;
  return TRUE;
}

// The template is local to this file, so these overloads are the way in; a new record type needs
// its own.
void DumpFeederRecord(CLog& log, const ADF_CAPABILITIES& c) { DumpFeeder(log, " << ADF CAPABILITIES >>> ", c); }
void DumpFeederRecord(CLog& log, const ADF2_CAPABILITIES& c) { DumpFeeder(log, " << ADF2_CAPABILITIES >>> ", c); }
void DumpFeederRecord(CLog& log, const ADF3_CAPABILITIES& c) { DumpFeeder(log, " << ADF3_CAPABILITIES >>> ", c); }
void DumpFeederRecord(CLog& log, const ADF4_CAPABILITIES& c) { DumpFeeder(log, " << ADF4_CAPABILITIES >>> ", c); }
void DumpFeederRecord(CLog& log, const ADF_INTRAY_CAPABILITIES& c) {
  DumpFeeder(log, " << ADF_INTRAY_CAPABILITIES >>> ", c);
}
