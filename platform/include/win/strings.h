// Text: the 1252 <-> UTF-16 conversions, the ANSI string calls, the 16-bit
// wide C-library functions and the ATL-style conversion helpers.
//
// The wide functions take char16_t, so they overload the C library's wchar_t
// ones (32-bit on this host) and a u"" literal always reaches these.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <deque>
#include <string>

#include "win/types.h"

constexpr UINT CP_ACP = 0;  // the ANSI code page: Windows-1252 for the whole system

// UTF-16 of ANSI text. srcLen -1 converts through the NUL (counted); dstLen 0
// asks for the size. 0 with ERROR_INSUFFICIENT_BUFFER when dst is too small.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
// ANSI of UTF-16 text; a character 1252 lacks becomes defaultChar (or '?')
// and sets *usedDefaultChar. Lengths as MultiByteToWideChar.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);

// ANSI strings; a null string counts as empty for the length.
int lstrlenA(LPCSTR s);
LPSTR lstrcpyA(LPSTR dst, LPCSTR src);
// Copies at most max - 1 characters and always ends dst with a NUL.
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max);
LPSTR lstrcatA(LPSTR dst, LPCSTR src);
// Byte order; < 0, 0 or > 0.
int lstrcmpA(LPCSTR a, LPCSTR b);
// ASCII letters folded, other bytes compared as they are.
int lstrcmpiA(LPCSTR a, LPCSTR b);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t n);
// Upper/lower-cases a string in place (ASCII letters) and returns it; a value
// below 0x10000 is one character, converted and returned in the low word.
LPSTR CharUpperA(LPSTR s);
LPSTR CharLowerA(LPSTR s);

// The 16-bit wide C library.
size_t wcslen(const char16_t* s);
char16_t* wcscpy(char16_t* dst, const char16_t* src);
// Copies at most n units; pads with NULs up to n, and adds none when src is longer.
char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n);
char16_t* wcscat(char16_t* dst, const char16_t* src);
int wcscmp(const char16_t* a, const char16_t* b);
int wcsncmp(const char16_t* a, const char16_t* b, size_t n);
// ASCII letters folded.
int _wcsicmp(const char16_t* a, const char16_t* b);
const char16_t* wcsstr(const char16_t* hay, const char16_t* needle);
char16_t* wcsstr(char16_t* hay, const char16_t* needle);
const char16_t* wcschr(const char16_t* s, char16_t c);
char16_t* wcschr(char16_t* s, char16_t c);
// strtol over UTF-16: blanks, sign, 0x prefix for base 0 or 16; clamps to LONG.
LONG wcstol(const char16_t* s, char16_t** end, int base);

// printf into UTF-16 with the Windows meaning of the wide format: %s and %c
// take wide text, %S and %C narrow (1252) text; %ls/%lc are always wide,
// %hs/%hc always narrow. Integers (%d %i %u %x %X %o, with h, l, ll, I64),
// %f %e %g, %p and %%; flags, width and precision, '*' included.
//
// _snwprintf: at most count units; the NUL only when the text is shorter.
// Returns the length, or -1 when the text did not fit.
int _snwprintf(char16_t* buf, size_t count, const char16_t* fmt, ...);
int _vsnwprintf(char16_t* buf, size_t count, const char16_t* fmt, va_list args);
// swprintf: always NUL-terminated (cut when it does not fit, then -1).
int swprintf(char16_t* buf, size_t count, const char16_t* fmt, ...);
int vswprintf(char16_t* buf, size_t count, const char16_t* fmt, va_list args);
// The array form without a count takes the array's size.
template <size_t N>
int swprintf(char16_t (&buf)[N], const char16_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = vswprintf(buf, N, fmt, args);
  va_end(args);
  return n;
}

namespace lumora {

// The whole-string conversions behind the helpers below.
std::u16string AnsiToWide(const char* ansi);
std::string WideToAnsi(const char16_t* wide);

}  // namespace lumora

// ATL-style converters: a temporary that holds the converted text as long as
// it lives. A null source gives a null result.
class CW2A {
 public:
  explicit CW2A(const char16_t* wide) : m_bNull(wide == nullptr), m_sText(lumora::WideToAnsi(wide)) {}
  operator LPSTR() { return m_bNull ? nullptr : m_sText.data(); }
  operator LPCSTR() const { return m_bNull ? nullptr : m_sText.c_str(); }

 private:
  bool m_bNull;
  std::string m_sText;
};

class CA2W {
 public:
  explicit CA2W(const char* ansi) : m_bNull(ansi == nullptr), m_sText(lumora::AnsiToWide(ansi)) {}
  operator LPWSTR() { return m_bNull ? nullptr : m_sText.data(); }
  operator LPCWSTR() const { return m_bNull ? nullptr : m_sText.c_str(); }

 private:
  bool m_bNull;
  std::u16string m_sText;
};

namespace lumora {

// What USES_CONVERSION declares: the converted strings of the macros below
// live until the end of the enclosing scope, as the stack buffers of the
// originals live until the function returns.
class CConversionScope {
 public:
  LPSTR ToAnsi(const char16_t* wide);
  LPWSTR ToWide(const char* ansi);

 private:
  std::deque<std::string> m_ansi;  // a deque never moves what it holds
  std::deque<std::u16string> m_wide;
};

}  // namespace lumora

#define USES_CONVERSION lumora::CConversionScope lumoraConversionScope_
#define W2A(w) (lumoraConversionScope_.ToAnsi(w))
#define A2W(a) (lumoraConversionScope_.ToWide(a))
#define OLE2A(w) W2A(w)
#define A2OLE(a) A2W(a)
// The system's ATL users are ANSI builds: TCHAR text is ANSI.
#define T2OLE(t) A2W(t)
#define OLE2T(w) W2A(w)
#define W2T(w) W2A(w)
#define T2W(t) A2W(t)
