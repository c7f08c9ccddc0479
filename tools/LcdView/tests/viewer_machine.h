// The machine the viewer runs on in the tests and the screenshots: the
// outside scan manager handing out the scriptable scanner object for the one
// installed scanner, and a pipe client that writes as the driver does.
#pragma once

#include <string>

#include "windows.h"

// Installs both objects in this process's system root and the scanner's
// class key; false when a step failed.
bool InstallViewerMachine();

// One connection of the driver's kind: opened (waiting while the viewer is
// busy with another client), one write per message, closed. Null when the
// pipe could not be opened within a few seconds.
HANDLE OpenPanelPipe();
bool WriteMessage(HANDLE pipe, const std::string& bytes);
bool SendPanelMessage(const std::string& bytes);
