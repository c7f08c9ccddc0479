// Checked values of the emulator's options and control commands: a number is
// whole (decimal, or hex with 0x) or real, and within its range; anything else
// gives a message that names the value and the range.
#pragma once

#include <cstdint>
#include <string>

namespace lumora::emu {

// True with *out set, or false with *error saying "WHAT VALUE is ...".
bool WholeValue(const std::string& text, const char* what, long long lo, long long hi, long long* out,
                std::string* error, bool hexRange = false);
bool RealValue(const std::string& text, const char* what, double lo, double hi, double* out, std::string* error);

// The most sheets a tray holds, and the largest image file a page is loaded from.
inline constexpr int kMaxTraySheets = 500;
inline constexpr std::uint64_t kMaxImageFileBytes = 256ull << 20;

}  // namespace lumora::emu
