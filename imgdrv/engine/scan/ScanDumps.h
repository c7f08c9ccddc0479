// Trace dumps of the set-up records the WIA minidriver hands the engine, one
// entry each at attribute 0x10 (nothing when that is not logged).
#pragma once

#include "scan/ScanRecords.h"
#include "tracelog/Log.h"

void DumpScanProps(CLog& log, const SCAN_PROPS& props);
void DumpGeomControl(CLog& log, const GEOM_CONTROL& geom);
void DumpImageInfo(CLog& log, const IMAGE_INFO& info);
