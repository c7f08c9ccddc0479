// Trace dumps of the scanner's records: one entry each at attribute 0x10,
// every labelled value on a line of its own.
#pragma once

#include "ScannerRecords.h"
#include "tracelog/Log.h"

void DumpScannerCapabilities(CLog& log, const SCANNER_CAPABILITIES& caps);
void DumpBufferInfo(CLog& log, const BUFFER_INFO& info);
void DumpScannerParameters(CLog& log, const SCANNER_PARAMETERS& params);
