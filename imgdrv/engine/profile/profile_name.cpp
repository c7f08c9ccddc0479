/*
 * Builds the "ql" part of a profile name and rejects names with path separators or "..", using
 * plain string searches.
 */
#include "profile/profile_name.h"

#include <cstring>

std::string MakeProfileNamePart(const BYTE (&byModelNumber)[kModelNumberSize]) {
  const char* p = reinterpret_cast<const char*>(byModelNumber);
  return "ql" + std::string(p, strnlen(p, kModelNumberSize));
}

bool IsSafeProfileFileName(std::string_view name) {
  return name.find_first_of("\\/") == std::string_view::npos && name.find("..") == std::string_view::npos;
}
