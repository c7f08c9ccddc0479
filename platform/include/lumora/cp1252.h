// Windows-1252, the ANSI code page of the whole system, one character at a time.
#pragma once

#include <string>
#include <string_view>

namespace lumora {

// The UTF-16 unit of a 1252 byte (the five unassigned bytes map to themselves,
// as Windows does).
char16_t Cp1252ToUnicode(unsigned char c);
// The 1252 byte for a UTF-16 unit, or -1 when 1252 has none.
int UnicodeToCp1252(char16_t u);

// Whole strings: 1252 <-> UTF-8, for host file names and messages. Characters
// 1252 cannot hold become '?'.
std::string Cp1252ToUtf8(std::string_view ansi);
std::string Utf8ToCp1252(std::string_view utf8);

}  // namespace lumora
