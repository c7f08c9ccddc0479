// The kernel host's command line.
#pragma once

#include <optional>
#include <string>

#include "wdm/usb.h"

struct HostOptions {
  std::string driverPath;
  std::string registryPath = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\usbretry";
  UCHAR wdmMajor = 1;
  UCHAR wdmMinor = 0x30;
  ULONG length = 65536;
  std::optional<ULONG> failAfter;  // the first transfer fails after these bytes
  USBD_STATUS status = USBD_STATUS_DEV_NOT_RESPONDING;
  int failedRounds = 0;   // resubmissions that fail as well
  int failedResets = 0;   // pipe resets that fail
  int transfers = 1;
  bool viaMdl = false;
  bool later = false;     // the lower stack completes the failure later
  bool failWorker = false;
  bool help = false;
};

// Parses argv; on a bad command line returns nothing and sets error.
std::optional<HostOptions> ParseOptions(int argc, char** argv, std::string* error);
extern const char kUsage[];
