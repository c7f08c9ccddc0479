// ANSI (Windows-1252) and UTF-16 text for the W forms of the kernel calls.
#pragma once

#include <string>
#include <string_view>

#include "lumora/cp1252.h"
#include "win/types.h"

namespace lumora {

// The 1252 form of a NUL-terminated UTF-16 text ('?' where 1252 has no
// character).
inline std::string NarrowText(LPCWSTR text) {
  std::string out;
  for (; text && *text; ++text) {
    int c = UnicodeToCp1252(*text);
    out += c < 0 ? '?' : static_cast<char>(c);
  }
  return out;
}

inline std::u16string WideText(std::string_view ansi) {
  std::u16string out;
  for (char c : ansi) out += Cp1252ToUnicode(static_cast<unsigned char>(c));
  return out;
}

}  // namespace lumora
