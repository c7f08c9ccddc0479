// What the launcher starts for a button event: the program paths it looks
// up, the profile the button map assigns to the panel's number, and the start.
#pragma once

#include <optional>
#include <string>

#include "windows.h"

// The texts of the resource library "evtlaunchtext.dll" (empty without it).
struct LAUNCHER_TEXTS {
  std::string strQuestion;      // 1: open the button panel, as no profile is assigned?
  std::string strCaption;       // 2: every message box's caption
  std::string strNotInstalled;  // 3: the document-scan application is missing
};

// The event's Index for the GUID text; the instance index becomes the one the
// event was found in. Nothing when the event or its Index is missing.
std::optional<DWORD> GetEventIndex(const std::string& eventGuid, std::string* index);

// The number the scanner's panel shows, read through the scan manager; -1
// when it cannot be read.
LONG QueryLcdNumber(const std::string& index);
// The profile the button map assigns to the number: HKCU's map key, or HKLM's
// when HKCU has none; nothing when the value is missing or empty.
std::optional<std::string> LookupMappedProfile(const std::string& index, LONG number);

// Program paths that name an existing file: the document-scan application
// (PWSApp), the copy program (DocCopy) and the button panel (PadConf).
std::optional<std::string> FindDocScanApp();
std::optional<std::string> FindCopyProgram(const std::string& index);
std::optional<std::string> FindButtonPanel(const std::string& index);

// The argument in double quotes, read back whole by the Windows rules: a
// quote becomes \" and backslashes before a quote (or the closing one) are doubled.
std::string QuoteArgument(const std::string& text);
// "<program>" -a SCAN -p "<profile>" -s "<index>"
std::string ScanCommandLine(const std::string& program, const std::string& profile, const std::string& index);

// Starts the command line (no program name) and waits, at most 30 s, until
// the program is ready for input; false when it could not be started.
bool StartAndWait(const std::string& cmdLine);

// Scans with the profile mapped to the panel's number, or asks whether to
// open the button panel; false when a program failed to start.
bool LaunchScan(const std::string& program, const std::string& index, const LAUNCHER_TEXTS& texts);
