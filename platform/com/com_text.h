// Text helpers the COM runtime shares: 16-bit strings and their ANSI forms.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

namespace lumora::com {

// Characters before the NUL; 0 for null.
size_t WideLength(const OLECHAR* s);
// Windows-1252 bytes of a 16-bit text ('?' where 1252 has no character).
std::string WideToAnsi(std::u16string_view s);
std::u16string AnsiToWide(std::string_view s);
// The braced registry form of a GUID in ANSI.
std::string GuidToAnsi(REFGUID guid);
// Parses the braced form ("{8-4-4-4-12}", either hex case).
bool ParseGuid(std::u16string_view text, GUID* out);

}  // namespace lumora::com
