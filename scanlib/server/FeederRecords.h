// The feeder's five capability records: the values this scanner reports and
// their trace dumps.
#pragma once

#include "ScannerRecords.h"
#include "tracelog/Log.h"

ADF_CAPABILITIES MakeADFCapabilities();
ADF2_CAPABILITIES MakeADF2Capabilities();
ADF3_CAPABILITIES MakeADF3Capabilities();
ADF4_CAPABILITIES MakeADF4Capabilities();
// Input tray 0 (main) or 1 (small media); FALSE for any other tray.
BOOL MakeIntrayCapabilities(WORD wInputTray, ADF_INTRAY_CAPABILITIES& caps);

// One entry at attribute 0x10: a header line, then each item the record has.
void DumpFeederRecord(CLog& log, const ADF_CAPABILITIES& caps);
void DumpFeederRecord(CLog& log, const ADF2_CAPABILITIES& caps);
void DumpFeederRecord(CLog& log, const ADF3_CAPABILITIES& caps);
void DumpFeederRecord(CLog& log, const ADF4_CAPABILITIES& caps);
void DumpFeederRecord(CLog& log, const ADF_INTRAY_CAPABILITIES& caps);
