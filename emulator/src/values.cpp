/*
 * Turns typed text into a number within inclusive bounds, or into an error that quotes the text
 * and its range. Both parsers check the form first, then the bounds. The result is written only on
 * success and the error only on failure.
 */
#include "lumoraemu/values.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lumora::emu {
namespace {

std::string Range(long long lo, long long hi, bool hex) {
  char buf[64];
  // A negative bound stays decimal, since %llX would print -1 as 0xFFFFFFFFFFFFFFFF.
  if (hex && lo >= 0)
    std::snprintf(buf, sizeof buf, "0x%llX to 0x%llX", lo, hi);
  else
    std::snprintf(buf, sizeof buf, "%lld to %lld", lo, hi);
  return buf;
}

}  // namespace

bool WholeValue(const std::string& text, const char* what, long long lo, long long hi, long long* out,
                std::string* error, bool hexRange) {
  const std::string range = Range(lo, hi, hexRange);
  const char* s = text.c_str();
  const bool negative = *s == '-';
  const char* digits = negative ? s + 1 : s;
  const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success.
  errno = 0;
  // Decimal unless 0x: a leading 0 is not octal here.
  const long long v = std::strtoll(s, &end, hex ? 16 : 10);
  // Stops the blanks and plus sign strtoll would skip, and a bare "0x".
  const bool digitsOk = hex ? std::isxdigit(static_cast<unsigned char>(digits[2])) != 0
                            : std::isdigit(static_cast<unsigned char>(digits[0])) != 0;
  if (text.empty() || !digitsOk || *end) {
    *error = std::string(what) + " \"" + text + "\" is not a whole number (" + range + ")";
    return false;
  }
  // Overflow clamps to the type's limit, which wide bounds could accept, hence the ERANGE test.
  if (errno == ERANGE || v < lo || v > hi) {
    *error = std::string(what) + " " + text + " is out of range " + range;
    return false;
  }
  *out = v;
  return true;
}

bool RealValue(const std::string& text, const char* what, double lo, double hi, double* out, std::string* error) {
  char* end = nullptr;
  const double v = text.empty() ? NAN : std::strtod(text.c_str(), &end);
  char range[64];
  std::snprintf(range, sizeof range, "%g to %g", lo, hi);
  // The empty test comes first because end is still null then.
  if (text.empty() || *end || std::isnan(v)) {
    *error = std::string(what) + " \"" + text + "\" is not a number (" + range + ")";
    return false;
  }
  if (!(v >= lo && v <= hi)) {
    *error = std::string(what) + " " + text + " is out of range " + range;
    return false;
  }
  *out = v;
  return true;
}

}  // namespace lumora::emu
