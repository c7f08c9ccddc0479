/*
 * Turns the set-up records into readable trace text, one log entry for each record. Each dump
 * function opens a CDump with a heading, leaves at once if the entry is not active, and then adds
 * a line for each value it shows. The functions only read the records, so they can be called at
 * any point once a record is filled in.
 */
#include "scan/ScanDumps.h"

#include <string>

#include "DumpEntry.h"

void DumpScanProps(CLog& log, const SCAN_PROPS& p) {
  CDump d(log, " <<< SCAN_PROPS >>> ");
  if (!d.Active()) return;
  d.Bool("lowResPreview = ", p.lowResPreview);
  d.Bool("useXPA = ", p.useXPA);
  d.Bool("useADF = ", p.useADF);
  d.Bool("photoNegative = ", p.photoNegative);
  d.Bool("deepPixel = ", p.deepPixel);
  d.Bool("duplex = ", p.duplex);
  d.Bool("XPATemplate = ", p.XPATemplate);
  d.Bool("XPATemplateType = ", p.XPATemplateType);
  d.Bool("useHW_DS = ", p.useHW_DS);
  d.Bool("use6Color = ", p.use6Color);
  d.Bool("useGreySensor = ", p.useGreySensor);
}

namespace {

// The label arrives with an open bracket, which this function closes after the count. A count of 2
// with 300 and 600 gives "X resolution list (size = 2): 300, 600, ".
void ResolutionList(CDump& d, const char* pszLabel, LONG count, const LONG* pList) {
  std::string s = std::string(pszLabel) + std::to_string(count) + "): ";
  // The second bound keeps the loop inside the record's array. A count of 30 is printed as 30, but
  // only the first 25 values follow.
  for (LONG i = 0; i < count && i < kGeomResolutions; ++i) s += std::to_string(pList[i]) + ", ";
  d.Line(s);
}

void Signed(CDump& d, const char* pszLabel, LONG value) { d.Line(pszLabel + std::to_string(value)); }

}  // namespace

void DumpGeomControl(CLog& log, const GEOM_CONTROL& g) {
  CDump d(log, " <<< GEOM_CONTROL >>> ");
  if (!d.Active()) return;
  d.Line("   <Requested (units in requested dpi)>");
  Signed(d, "Request originX = ", g.reqOriginX);
  Signed(d, "Request originY = ", g.reqOriginY);
  Signed(d, "Request extentX = ", g.reqExtentX);
  Signed(d, "Request extentY = ", g.reqExtentY);
  Signed(d, "Request width = ", g.reqWidth);
  Signed(d, "Request height = ", g.reqHeight);
  Signed(d, "Request resX = ", g.reqResX);
  Signed(d, "Reqiest resY = ", g.reqResY);
  d.Line("  <Scan (units in 300 dpi)>");
  Signed(d, "Scan originX = ", g.scanOriginX);
  Signed(d, "Scan originY = ", g.scanOriginY);
  Signed(d, "Scan extentX = ", g.scanExtentX);
  Signed(d, "Scan extentY = ", g.scanExtentY);
  Signed(d, "Scan width = ", g.scanWidth);
  Signed(d, "Scan height = ", g.scanHeight);
  Signed(d, "Scan resX = ", g.scanResX);
  Signed(d, "Scan resY = ", g.scanResY);
  Signed(d, "maxExtentX = ", g.maxExtentX);
  Signed(d, "maxExtentY = ", g.maxExtentY);
  Signed(d, "minResX = ", g.minResX);
  Signed(d, "minResY = ", g.minResY);
  Signed(d, "maxResX = ", g.maxResX);
  Signed(d, "maxResY = ", g.maxResY);
  d.Bool("mirrorX = ", g.mirrorX);
  d.Bool("can scale above optical = ", g.canScaleAboveOptical);
  ResolutionList(d, "X resolution list (size = ", g.xResCount, g.xRes);
  ResolutionList(d, "Y resolution list (size = ", g.yResCount, g.yRes);
}

void DumpImageInfo(CLog& log, const IMAGE_INFO& info) {
  // The bit depth is part of the heading, so this string is built before Active() can be asked.
  std::string first = " IMAGE_INFO bitsPerChannel = " + std::to_string(info.bitsPerChannel);
  CDump d(log, first.c_str());
  if (!d.Active()) return;
  d.Line("ditherThreshold = " + std::to_string(info.ditherThreshold));
  // Stands for every value without a case below, such as 1 or a negative number.
  const char* pszChannel = "unknown type";
  switch (info.colorChannel) {
    case 0: pszChannel = "RGB"; break;
    case 2: pszChannel = "Grey (using RED channel)"; break;
    case 3: pszChannel = "Grey (using GREEN channel)"; break;
    case 4: pszChannel = "Grey (using BLUE channel)"; break;
    case 5: pszChannel = "GREY"; break;
    default: break;
  }
  d.Line(std::string("colorChannel = ") + pszChannel);
}
