// Starting programs: how an installed program is laid out in the system root,
// the Windows command-line rules, and the record of every start.
//
// An installed program is a symbolic link at its Windows path in the root
// (e.g. drive_c/Program Files/Lumora/app.exe) to the built binary; any program
// of the host is reached through Z:\ as well. CreateProcess runs the target
// with the argv the Windows rules make of the command line; the child's
// GetCommandLineA gives the command line itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace lumora {

// Makes windowsPath (folders created) a link to hostBinary; false on failure.
// Tests install stand-ins for outside programs the same way.
bool InstallProgram(std::string_view windowsPath, const std::filesystem::path& hostBinary);

// One CreateProcess call, in the order made: the program as the caller named
// it (app, or the command line's first token), the command line, the creation
// flags, the working folder ("" for the caller's), and the Win32 result
// (0 when the program started).
struct ProcessStart {
  std::string program;
  std::string commandLine;
  DWORD flags = 0;
  std::string folder;
  DWORD result = 0;
};
// Every start made under this system root by any process (kept in
// <root>/process-starts.log, one tab-separated line per start).
std::vector<ProcessStart> RecordedProcessStarts();

// The argv a Windows program sees for cmdLine: the program name up to the
// first blank outside quotes (quotes dropped), then arguments split at blanks
// outside quotes, where 2n backslashes before a quote give n and the quote
// opens or closes, 2n+1 give n and a literal quote, "" inside quotes gives a
// quote, and other backslashes stay as they are.
std::vector<std::string> ParseCommandLine(std::string_view cmdLine);
// The command line whose ParseCommandLine gives args back (the program first).
std::string JoinCommandLine(const std::vector<std::string>& args);

}  // namespace lumora
