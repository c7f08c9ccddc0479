// What the Still Image event monitor tells the launcher on its command line:
// the Image class instance the event came from and the event's GUID text.
#pragma once

#include <string>
#include <string_view>

struct STI_EVENT_ARGS {
  std::string strInstance;  // four decimal digits, "0000"
  std::string strEventGuid;  // from the first "{" of the event argument on
};

// The arguments of a command line such as
//   "C:\...\evtlaunch.exe" # /StiDevice:{6BDD1FC6-...}\0000 /StiEvent:{GUID}
// False when the line says "disable#" or does not hold both arguments in
// that shape; the launcher then starts nothing.
bool ParseStiCommandLine(std::string_view cmdLine, STI_EVENT_ARGS* args);
