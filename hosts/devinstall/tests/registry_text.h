// Registry exports compared across installs, without the last-write lines
// that change with every write.
#pragma once

#include <sstream>
#include <string>

#include "win/registry.h"

namespace lumora::test {

inline std::string ExportWithoutTimes(HKEY root, const char* key) {
  std::string text, out, line;
  if (ExportRegistryText(root, key, 0, true, &text) != ERROR_SUCCESS) return out;
  std::istringstream in(text);
  while (std::getline(in, line))
    if (line.rfind(";LastWrite=", 0) != 0) out += line + '\n';
  return out;
}

}  // namespace lumora::test
