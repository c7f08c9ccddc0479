/*
 * Supplies the byte-string calls of the Windows API and C runtime on top of the standard C
 * functions. The case-blind comparisons share one loop, and the two case conversions share one
 * template that takes the folding rule. Only ASCII letters change case; other bytes pass through
 * as they are. The lstrlenA and lstrcmp calls read null as an empty string, while _stricmp and
 * _strnicmp need real pointers.
 */
#include <cstdint>
#include <cstring>

#include "win/strings.h"

namespace {

unsigned char FoldLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Compares at most n bytes with ASCII letters folded to lower case, as the
// C runtime folds them.
int CompareFolded(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = FoldLower(static_cast<unsigned char>(a[i]));
    unsigned char cb = FoldLower(static_cast<unsigned char>(b[i]));
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII.
    if (ca != cb) return ca < cb ? -1 : 1;
    // Both bytes are equal here, so a zero means that both strings ended together.
    if (ca == 0) return 0;
  }
  return 0;
}

// A pointer below 0x10000 carries one character in its low word.
bool IsSingleChar(LPSTR s) { return reinterpret_cast<std::uintptr_t>(s) < 0x10000; }

template <class Fold>
LPSTR FoldInPlace(LPSTR s, Fold fold) {
  // Such a value is a character and must not be dereferenced; the folded character is returned in
  // the same form.
  if (IsSingleChar(s)) {
    auto c = static_cast<unsigned char>(reinterpret_cast<std::uintptr_t>(s) & 0xFF);
    return reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(fold(c)));
  }
  for (char* p = s; *p; ++p) *p = static_cast<char>(fold(static_cast<unsigned char>(*p)));
  return s;
}

}  // namespace

int lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

LPSTR lstrcpyA(LPSTR dst, LPCSTR src) { return std::strcpy(dst, src); }

LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max) {
  // max counts the NUL: with max 4, "abcdef" becomes "abc".
  if (!dst || max <= 0) return dst;
  int i = 0;
  if (src) {
    for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
  }
  dst[i] = '\0';
  return dst;
}

LPSTR lstrcatA(LPSTR dst, LPCSTR src) { return std::strcat(dst, src); }

int lstrcmpA(LPCSTR a, LPCSTR b) {
  int r = std::strcmp(a ? a : "", b ? b : "");
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int lstrcmpiA(LPCSTR a, LPCSTR b) { return CompareFolded(a ? a : "", b ? b : "", SIZE_MAX); }

int _stricmp(const char* a, const char* b) { return CompareFolded(a, b, SIZE_MAX); }

int _strnicmp(const char* a, const char* b, size_t n) { return CompareFolded(a, b, n); }

LPSTR CharUpperA(LPSTR s) {
  return FoldInPlace(s, [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; });
}

LPSTR CharLowerA(LPSTR s) { return FoldInPlace(s, [](unsigned char c) { return FoldLower(c); }); }
