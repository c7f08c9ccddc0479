/*
 * Converts between Windows-1252 bytes and UTF-16 units, through two functions with the Win32
 * signatures and through string helpers that accept null. Both Win32 functions pass ValidArguments
 * first, then either answer a size query or write into the caller's buffer, and they report
 * failure as 0 plus a last-error code. WideToAnsi goes through WideCharToMultiByte, while
 * AnsiToWide maps the bytes directly. The conversion scope stores the strings it hands out, so its
 * pointers depend on that scope.
 */
#include <cstring>

#include "lumora/cp1252.h"
#include "win/errors.h"
#include "win/strings.h"

namespace {

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The checks both directions share: a known code page, a source, and a
// destination that matches its stated size.
bool ValidArguments(UINT codePage, const void* src, int srcLen, const void* dst, int dstLen) {
  // A length of -1 means NUL-terminated and 0 is refused, so an empty text must come with -1 or be
  // handled earlier, as WideToAnsi does. A null destination passes only with size 0, the size
  // query.
  if (codePage != CP_ACP || !src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst) ||
      (dst && dst == src)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

// 1252 is one unit per byte either way, so the size is the source length.
int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
  if (!ValidArguments(codePage, src, srcLen, dst, dstLen)) return 0;
  size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
  if (dstLen == 0) return static_cast<int>(n);
  if (n > static_cast<size_t>(dstLen)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (size_t i = 0; i < n; ++i) dst[i] = lumora::Cp1252ToUnicode(static_cast<unsigned char>(src[i]));
  return static_cast<int>(n);
}

// A surrogate pair is one character, so it becomes one default character.
int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  if (!ValidArguments(codePage, src, srcLen, dst, dstLen)) return 0;
  size_t n = 0;
  if (srcLen == -1) {
    while (src[n]) ++n;
    ++n;
  } else {
    n = static_cast<size_t>(srcLen);
  }
  const char fallback = defaultChar ? *defaultChar : '?';
  bool usedDefault = false;
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    int b = lumora::UnicodeToCp1252(src[i]);
    if (b < 0) {
      usedDefault = true;
      b = static_cast<unsigned char>(fallback);
      // The low half is skipped only when it lies within n: x, a pair and y are four units and
      // give x?y, three bytes.
      if (IsHighSurrogate(src[i]) && i + 1 < n && IsLowSurrogate(src[i + 1])) ++i;
    }
    if (dstLen > 0) {
      // Found out only while writing, so earlier bytes are already in dst and usedDefaultChar
      // stays unset on this failure.
      if (out == static_cast<size_t>(dstLen)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      dst[out] = static_cast<char>(b);
    }
    ++out;
  }
  if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  return static_cast<int>(out);
}

namespace lumora {

std::u16string AnsiToWide(const char* ansi) {
  std::u16string out;
  if (!ansi) return out;
  for (; *ansi; ++ansi) out += Cp1252ToUnicode(static_cast<unsigned char>(*ansi));
  return out;
}

std::string WideToAnsi(const char16_t* wide) {
  std::string out;
  if (!wide) return out;
  size_t n = 0;
  while (wide[n]) ++n;
  if (n == 0) return out;
  out.resize(n);  // never longer than the source
  int done = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(n), out.data(), static_cast<int>(n),
                                 nullptr, nullptr);
  out.resize(static_cast<size_t>(done));
  return out;
}

LPSTR CConversionScope::ToAnsi(const char16_t* wide) {
  if (!wide) return nullptr;
  return m_ansi.emplace_back(WideToAnsi(wide)).data();
}

LPWSTR CConversionScope::ToWide(const char* ansi) {
  if (!ansi) return nullptr;
  return m_wide.emplace_back(AnsiToWide(ansi)).data();
}

}  // namespace lumora
