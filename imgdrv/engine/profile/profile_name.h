// The profile name: "kq", "ql" and the model number the scanner reports. The
// same name is a file base name and a resource name.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

inline constexpr size_t kModelNumberSize = 16;

// "ql" followed by the model number, which ends at its first NUL or after its
// 16 bytes. (The code-page round trip through wide characters leaves ANSI
// text as it is.)
std::string MakeProfileNamePart(const BYTE (&byModelNumber)[kModelNumberSize]);

// Whether the name may stand in a file name inside the profile folder: it
// comes from the device, so a path separator or ".." would lead elsewhere.
bool IsSafeProfileFileName(std::string_view name);
