// Reading the string values the co-installer takes from device keys.
#pragma once

#include <string>

#include "win/registry.h"

class CSetupExtension;

namespace devsetup {

// The value `name` of key\subkey (subkey null: the key itself) read into a
// buffer of `size` bytes, up to its first NUL; false when it cannot be read.
bool QueryString(HKEY key, const char* subkey, const char* name, DWORD size, std::string* out);

// TwainDSmodule, InstallCLSID and InstallRegPath of key\subkey into the
// object: an absent InstallRegPath gives the maker's default path, the other
// two keep what the object had.
void LoadDeviceData(HKEY key, const char* subkey, CSetupExtension* extension);

}  // namespace devsetup
