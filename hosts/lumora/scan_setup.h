// lumora scan's set-up of the driver's items from the options: source, page
// count, data type, resolution and scan area, each refusal named with the
// values the driver offers; and what the emulated scanner says of its tray.
#pragma once

#include <string>

#include "commands.h"

namespace lumora::cli {

// The sides one acquisition is asked for: every page with --batch (0),
// both sides of one sheet for duplex, else one.
LONG PagesToAsk(const ScanOptions& o);

// Sets the items up for the scan; false with the message in *error.
bool SetUpScan(WiaDevice& d, const ScanOptions& o, std::string* error);

// The scan area's length in 1/1000 inch (0 for the device's whole extent).
long ScanLengthMils(const ScanOptions& o);

// What the emulated scanner at the port has in its main tray.
struct EMULATED_TRAY {
  bool bKnown = false;
  long lSheets = 0, lLongestMils = 0;
};
EMULATED_TRAY ReadEmulatedTray(const std::string& port);

}  // namespace lumora::cli
