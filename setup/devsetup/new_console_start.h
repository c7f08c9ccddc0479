// Starting a program the way set-up starts the programs it hands over to.
#pragma once

#include <string>

#include "windows.h"

// Starts the command in a console of its own (start-up feedback on, normal
// show state) in `folder` (null: the caller's) and does not wait for it;
// FALSE with GetLastError's error when it could not start.
BOOL StartInNewConsole(std::string command, const char* folder);
