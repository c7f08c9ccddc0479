/*
 * Implements the wide C string functions and wcstol for 16-bit char16_t text. Strings end at a NUL
 * unit, and the comparisons share CompareUnits, which takes the folding as a parameter. Case
 * folding covers ASCII letters only. The copying functions check no capacity, so the caller
 * provides the room.
 */
#include <cerrno>
#include <cstdint>

#include "win/strings.h"

namespace {

char16_t FoldLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

int Sign(int d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

template <class Fold>
int CompareUnits(const char16_t* a, const char16_t* b, size_t n, Fold fold) {
  // The first difference decides, by unsigned unit value; a NUL is the lowest value, so a shorter
  // string sorts before one that continues it.
  for (size_t i = 0; i < n; ++i) {
    char16_t ca = fold(a[i]), cb = fold(b[i]);
    if (ca != cb) return Sign(static_cast<int>(ca) - static_cast<int>(cb));
    if (ca == 0) return 0;
  }
  return 0;
}

char16_t Same(char16_t c) { return c; }

int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  // Above the largest base, so any other unit, the NUL included, ends a number.
  return 99;
}

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

size_t wcslen(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

char16_t* wcscpy(char16_t* dst, const char16_t* src) {
  size_t i = 0;
  for (; src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  // Fills the rest with NULs; when src has n units or more, nothing is left to fill and dst gets
  // no terminator.
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

char16_t* wcscat(char16_t* dst, const char16_t* src) {
  wcscpy(dst + wcslen(dst), src);
  return dst;
}

int wcscmp(const char16_t* a, const char16_t* b) { return CompareUnits(a, b, SIZE_MAX, Same); }
int wcsncmp(const char16_t* a, const char16_t* b, size_t n) { return CompareUnits(a, b, n, Same); }
int _wcsicmp(const char16_t* a, const char16_t* b) { return CompareUnits(a, b, SIZE_MAX, FoldLower); }

const char16_t* wcsstr(const char16_t* hay, const char16_t* needle) {
  const size_t n = wcslen(needle);
  if (n == 0) return hay;
  for (; *hay; ++hay) {
    if (*hay == *needle && wcsncmp(hay, needle, n) == 0) return hay;
  }
  return nullptr;
}
char16_t* wcsstr(char16_t* hay, const char16_t* needle) {
  return const_cast<char16_t*>(wcsstr(static_cast<const char16_t*>(hay), needle));
}

// The terminating NUL is part of the string, so wcschr(s, 0) finds it.
const char16_t* wcschr(const char16_t* s, char16_t c) {
  for (;; ++s) {
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}
char16_t* wcschr(char16_t* s, char16_t c) { return const_cast<char16_t*>(wcschr(static_cast<const char16_t*>(s), c)); }

LONG wcstol(const char16_t* s, char16_t** end, int base) {
  const char16_t* p = s;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  // The prefix counts only with a hex digit behind it; otherwise the 0 of "0x" is parsed as a
  // number and reading stops at x.
  if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && DigitValue(p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = p[0] == u'0' ? 8 : 10;
  }
  if (base < 2 || base > 36) {
    if (end) *end = const_cast<char16_t*>(s);
    return 0;
  }
  const char16_t* digits = p;
  // One above the magnitude of the smallest LONG, 2147483648, so -2147483648 still passes and
  // value * 36 + 35 stays far inside 64 bits.
  constexpr std::int64_t kLimit = static_cast<std::int64_t>(INT32_MAX) + 2;
  std::int64_t value = 0;
  bool overflow = false;
  for (int d; (d = DigitValue(*p)) < base; ++p) {
    value = value * base + d;
    if (value > kLimit) {  // past every LONG: keep the product small
      overflow = true;
      value = kLimit;
    }
  }
  // With no digits, end goes back to the very start, before blanks and sign.
  if (end) *end = const_cast<char16_t*>(p == digits ? s : p);
  if (negative) value = -value;
  if (overflow || value > INT32_MAX || value < INT32_MIN) {
    errno = ERANGE;
    return negative ? INT32_MIN : INT32_MAX;
  }
  return static_cast<LONG>(value);
}
