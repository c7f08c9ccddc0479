// A machine scripted for showing btnpanel: a 5630 behind the scanner object
// fake with its counters, and the document-scan application with three
// profiles.
#pragma once

namespace btnpaneltest {

// False when a stand-in cannot be installed.
bool SetUpScriptedMachine();

}  // namespace btnpaneltest
