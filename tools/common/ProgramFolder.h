// Libraries that a program keeps beside itself (its resource libraries).
#pragma once

#include "windows.h"

// Loads the library of that file name from the program's own folder; null
// when the program's path cannot be had or the library cannot be loaded.
HINSTANCE LoadLibraryBesideProgram(const char* pszFileName);
