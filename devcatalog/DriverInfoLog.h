// The server's diagnostic log "devcatalog.log" in the process's current
// folder, switched on by HKCU "SOFTWARE\Orvane\KQScanDriverInfoFlags\"
// GenerateLogFile = 1. The switch and the file are the process's: the file is
// made once, by the first object created while the switch is on, and stays
// open until the module is unloaded.
#pragma once

#include "win/types.h"

namespace devcatalog {

// Reads the switch; when it is on and no log is open yet, creates the file
// and writes its header with the version of `module`.
void StartLog(HINSTANCE module);
// True while lines are written.
bool LogOn();
// One line: the date and time prefix, the text (at most 1023 characters)
// and CR LF, flushed at once. Nothing while the log is off.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Closes the file (the module is unloading).
void StopLog();

// The log's text for a scanner error code.
const char* ScannerErrorText(DWORD code);

}  // namespace devcatalog
