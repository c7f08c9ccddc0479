// The product CD's set-up program stand-in: it records the command line it
// was started with and its working folder, then tells a waiting test.
#include <string>

#include "ProductCdStandIn.h"
#include "standin/script.h"
#include "win/files.h"
#include "win/kernel.h"
#include "win/process.h"

int main() {
  // The CD drives of the process that inserted them (see the header).
  for (const std::string& drive : standin::ScriptStrings(setupcd::kRecord, setupcd::kDrives).value_or(
           std::vector<std::string>{})) {
    if (drive.size() > 2 && drive[1] == '=') lumora::AddDrive(drive[0], drive.substr(2), DRIVE_CDROM, {});
  }
  char folder[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof folder, folder);
  standin::Record(setupcd::kRecord, {"start", GetCommandLineA(), folder});
  if (HANDLE started = OpenEventA(EVENT_MODIFY_STATE, FALSE, setupcd::kStartedEvent)) {
    SetEvent(started);
    CloseHandle(started);
  }
  return static_cast<int>(standin::ScriptDword(setupcd::kRecord, "ExitCode").value_or(0));
}
