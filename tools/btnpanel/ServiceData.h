// Whether the document feeder wants cleaning or a new feed roller, from its
// page counters and its last error records.
#pragma once

#include "win/types.h"

struct SERVICE_DATA {
  LONG nAdfPages = 0;       // P: pages through the feeder
  LONG nPagesAtClean = 0;   // feeder pages at the last cleaning
  LONG nPagesAtRoller = 0;  // feeder pages at the last roller replacement
  LONG nJams = 0;           // J
  DWORD dwError1 = 0, dwError2 = 0, dwError3 = 0;
  DWORD dwError1Pages = 0, dwError2Pages = 0;  // page counts at errors 1 and 2
  bool b5130 = false;
};

struct SERVICE_ADVICE {
  bool bClean = false;
  bool bReplace = false;
};

SERVICE_ADVICE AdviseService(const SERVICE_DATA& data);
