// Putting a stand-in into the system root as a test or a set-up would.
#pragma once

#include <string>

#include "win/types.h"

namespace standin {

// Installs the built module at its Windows path and runs its
// DllRegisterServer; the registration's result (a failure to install or load
// gives the Win32 error as an HRESULT).
HRESULT InstallComServer(const std::string& windowsPath, const std::string& builtModule);

}  // namespace standin
