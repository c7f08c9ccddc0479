// Reading back what registration wrote.
#pragma once

#include <optional>
#include <string>

#include "win/registry.h"

namespace comtest {

bool KeyExists(HKEY root, const std::string& path);
// A string value without its NUL ("" names the default value).
std::optional<std::string> ReadString(HKEY root, const std::string& path, const std::string& name = "");
std::optional<DWORD> ReadDword(HKEY root, const std::string& path, const std::string& name);
// Creates root\path and sets a string value on it.
void WriteString(HKEY root, const std::string& path, const std::string& name, const std::string& value);

}  // namespace comtest
