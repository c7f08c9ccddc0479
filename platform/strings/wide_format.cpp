// The wide printf family, with the Windows reading of %s/%S in wide formats.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "lumora/cp1252.h"
#include "win/strings.h"

namespace {

// How wide an integer argument is. kDefault and kLong are both read as an int; kShort also marks
// the argument of s, c and C as narrow text.
enum class Size { kDefault, kChar, kShort, kLong, kLongLong, kPointer };

// A width or precision past this fails the call: Windows' runtime refuses
// one that does not fit an int, and no caller's buffer holds a field this long.
constexpr int kMaxField = 1 << 20;

// The digits of a width or precision; false when they pass kMaxField.
bool ReadField(const char16_t*& p, int* value) {
  // Digits are still consumed after the limit is passed, but no longer added, so the value never
  // exceeds 1048576 * 10 + 9 and cannot overflow an int.
  bool ok = true;
  *value = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    if (ok) *value = *value * 10 + (*p - u'0');
    ok = ok && *value <= kMaxField;
  }
  return ok;
}

// One parsed conversion, with -1 for a width or precision that is absent. A '*' argument may leave
// another negative precision, so the code tests for >= 0 and not for -1.
struct Spec {
  std::string flags;
  int width = -1;
  int precision = -1;
  Size size = Size::kDefault;
};

void AppendAscii(std::u16string& out, const char* text) {
  for (; *text; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
}

// Text of `len` units, cut to the precision and padded to the width.
template <class Unit>
void AppendText(std::u16string& out, const Unit* text, size_t len, const Spec& spec) {
  // The cut comes before the padding: %5.3S with "narrow" leaves 3 units and pads 2. The pad is
  // made of spaces, whatever a '0' flag says.
  if (spec.precision >= 0 && len > static_cast<size_t>(spec.precision)) len = static_cast<size_t>(spec.precision);
  size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > len ? spec.width - len : 0;
  const bool left = spec.flags.find('-') != std::string::npos;
  if (!left) out.append(pad, u' ');
  for (size_t i = 0; i < len; ++i) {
    if constexpr (sizeof(Unit) == 1) {
      out += lumora::Cp1252ToUnicode(static_cast<unsigned char>(text[i]));
    } else {
      out += text[i];
    }
  }
  if (left) out.append(pad, u' ');
}

void AppendNarrowString(std::u16string& out, const char* s, const Spec& spec) {
  if (!s) s = "(null)";
  size_t len = 0;
  while (s[len] && (spec.precision < 0 || len < static_cast<size_t>(spec.precision))) ++len;
  AppendText(out, s, len, spec);
}

void AppendWideString(std::u16string& out, const char16_t* s, const Spec& spec) {
  if (!s) s = u"(null)";
  size_t len = 0;
  while (s[len] && (spec.precision < 0 || len < static_cast<size_t>(spec.precision))) ++len;
  AppendText(out, s, len, spec);
}

// A number through the C library's narrow formatter with the same flags,
// width and precision.
template <class T>
void AppendNumber(std::u16string& out, const Spec& spec, const char* length, char conv, T value) {
  // Rebuilds a narrow format from the parsed parts. %*d with -5 has become flag '-' and width 5,
  // so the library gets %-5d and no '*' reaches it. The length and conv given must match the type
  // of value.
  std::string f = "%" + spec.flags;
  if (spec.width >= 0) f += std::to_string(spec.width);
  if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
  f += length;
  f += conv;
  char small[128];
  // snprintf returns the full length even when it cuts the text, so up to 127 characters come from
  // the stack buffer and a longer result is formatted again into a string of the exact size.
  int n = std::snprintf(small, sizeof small, f.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    AppendAscii(out, small);
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), f.c_str(), value);
  AppendAscii(out, big.c_str());
}

// Reads one conversion's size prefix: h, hh, l, ll, L, I, I32, I64, z, j, t, w.
Size ReadSize(const char16_t*& p, bool& wideText) {
  switch (*p) {
    case u'h':
      ++p;
      if (*p == u'h') {
        ++p;
        return Size::kChar;
      }
      return Size::kShort;
    case u'l':
      ++p;
      if (*p == u'l') {
        ++p;
        return Size::kLongLong;
      }
      // Matters for S and C, which take narrow text unless l or w says otherwise.
      wideText = true;
      return Size::kLong;
    case u'w':
      ++p;
      wideText = true;
      return Size::kLong;
    case u'L':
      ++p;
      return Size::kLongLong;
    case u'I':
      if (p[1] == u'6' && p[2] == u'4') {
        p += 3;
        return Size::kLongLong;
      }
      if (p[1] == u'3' && p[2] == u'2') {
        p += 3;
        return Size::kDefault;
      }
      ++p;
      return Size::kPointer;
    case u'z':
    case u'j':
    case u't':
      ++p;
      return Size::kPointer;
    default:
      return Size::kDefault;
  }
}

// Takes one argument of the size the prefix names, and args by reference so that FormatWide
// continues with the next one. Signed conversions are passed on as signed types and the others as
// unsigned, so -42 prints as 4294967254 with %u.
void AppendInteger(std::u16string& out, const Spec& spec, char conv, va_list& args) {
  const bool isSigned = conv == 'd' || conv == 'i';
  // LONG is 32 bits on Windows, so 'l' reads an int.
  switch (spec.size) {
    case Size::kLongLong:
    case Size::kPointer: {
      unsigned long long v = va_arg(args, unsigned long long);
      if (isSigned) return AppendNumber(out, spec, "ll", conv, static_cast<long long>(v));
      return AppendNumber(out, spec, "ll", conv, v);
    }
    case Size::kShort: {
      // Smaller types arrive promoted to int, so the value is cut back first: 70000 with %hd
      // becomes 4464.
      int v = va_arg(args, int);
      if (isSigned) return AppendNumber(out, spec, "", conv, static_cast<int>(static_cast<short>(v)));
      return AppendNumber(out, spec, "", conv, static_cast<unsigned>(static_cast<unsigned short>(v)));
    }
    case Size::kChar: {
      int v = va_arg(args, int);
      if (isSigned) return AppendNumber(out, spec, "", conv, static_cast<int>(static_cast<signed char>(v)));
      return AppendNumber(out, spec, "", conv, static_cast<unsigned>(static_cast<unsigned char>(v)));
    }
    default: {
      unsigned v = va_arg(args, unsigned);
      if (isSigned) return AppendNumber(out, spec, "", conv, static_cast<int>(v));
      return AppendNumber(out, spec, "", conv, v);
    }
  }
}

// The formatted text; none when a width or precision is out of bounds.
std::optional<std::u16string> FormatWide(const char16_t* fmt, va_list argsIn) {
  va_list args;
  // Works on a copy, so the caller's list is not advanced. The copy is also needed for
  // AppendInteger's reference: where va_list is an array type, the parameter is only a pointer and
  // would not bind.
  va_copy(args, argsIn);
  std::u16string out;
  bool bounded = true;
  for (const char16_t* p = fmt; *p;) {
    if (*p != u'%') {
      out += *p++;
      continue;
    }
    const char16_t* start = p++;
    if (*p == u'%') {
      out += u'%';
      ++p;
      continue;
    }
    Spec spec;
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') spec.flags += static_cast<char>(*p++);
    if (*p == u'*') {
      ++p;
      spec.width = va_arg(args, int);
      // Tested before the sign is turned: INT_MIN has no positive counterpart in an int, so the
      // negation below runs only for a width within bounds.
      bounded = bounded && spec.width >= -kMaxField && spec.width <= kMaxField;
      if (spec.width < 0) {
        spec.flags += '-';
        spec.width = bounded ? -spec.width : 0;
      }
    } else if (*p >= u'0' && *p <= u'9') {
      bounded = ReadField(p, &spec.width) && bounded;
    }
    if (*p == u'.') {
      ++p;
      spec.precision = 0;
      if (*p == u'*') {
        ++p;
        spec.precision = va_arg(args, int);  // a negative one stands for none
        bounded = bounded && spec.precision <= kMaxField;
      } else {
        bounded = ReadField(p, &spec.precision) && bounded;
      }
    }
    if (!bounded) {
      va_end(args);
      return std::nullopt;
    }
    bool wideText = false;
    spec.size = ReadSize(p, wideText);
    const bool narrowText = spec.size == Size::kShort;
    // At the end of the format p stays on the NUL, so the loop ends; a last lone '%' is copied as
    // it is.
    const char16_t conv = *p ? *p++ : u'\0';
    switch (conv) {
      case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
        AppendInteger(out, spec, static_cast<char>(conv), args);
        break;
      case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A':
        AppendNumber(out, spec, "", static_cast<char>(conv), va_arg(args, double));
        break;
      case u'p': {
        Spec hex = spec;
        // %p alone gives all digits of an address, 16 on a 64-bit system, in upper case with
        // leading zeros; a given width or precision replaces this.
        if (hex.width < 0 && hex.precision < 0) hex.precision = 2 * sizeof(void*);
        AppendNumber(out, hex, "ll", 'X', static_cast<unsigned long long>(
                                               reinterpret_cast<std::uintptr_t>(va_arg(args, void*))));
        break;
      }
      case u's':
        if (narrowText) AppendNarrowString(out, va_arg(args, const char*), spec);
        else AppendWideString(out, va_arg(args, const char16_t*), spec);
        break;
      case u'S':
        if (wideText) AppendWideString(out, va_arg(args, const char16_t*), spec);
        else AppendNarrowString(out, va_arg(args, const char*), spec);
        break;
      case u'c':
      case u'C': {
        int v = va_arg(args, int);
        const bool narrow = narrowText || (conv == u'C' && !wideText);
        // The byte goes through unsigned char, so '\x80' finds its 1252 character even when char
        // is signed and it arrives as -128.
        char16_t c = narrow ? lumora::Cp1252ToUnicode(static_cast<unsigned char>(v)) : static_cast<char16_t>(v);
        AppendText(out, &c, 1, spec);
        break;
      }
      default:
        // An unknown conversion (and %n, which is never honoured) is copied as written.
        out.append(start, p);
        break;
    }
  }
  va_end(args);
  return out;
}

}  // namespace

// Returns the length if the text fits, else -1 with the first count units stored. A text of
// exactly count units counts as fitting but gets no NUL: 1234 into four units gives 4.
int _vsnwprintf(char16_t* buf, size_t count, const char16_t* fmt, va_list args) {
  if (!fmt || (count > 0 && !buf)) return -1;
  std::optional<std::u16string> formatted = FormatWide(fmt, args);
  if (!formatted) {
    if (count > 0) buf[0] = 0;
    return -1;
  }
  const std::u16string& text = *formatted;
  const size_t n = text.size() < count ? text.size() : count;
  text.copy(buf, n);
  if (text.size() < count) buf[text.size()] = 0;
  return text.size() <= count ? static_cast<int>(text.size()) : -1;
}

int _snwprintf(char16_t* buf, size_t count, const char16_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = _vsnwprintf(buf, count, fmt, args);
  va_end(args);
  return n;
}

// Stricter than _vsnwprintf: the NUL must fit too, so a text of count units or more is cut to
// count - 1, terminated and reported as -1. abcdef into four units leaves abc.
int vswprintf(char16_t* buf, size_t count, const char16_t* fmt, va_list args) {
  if (!fmt || !buf || count == 0) return -1;
  std::optional<std::u16string> formatted = FormatWide(fmt, args);
  if (!formatted) {
    buf[0] = 0;
    return -1;
  }
  std::u16string& text = *formatted;
  if (text.size() >= count) {
    text.copy(buf, count - 1);
    buf[count - 1] = 0;
    return -1;
  }
  text.copy(buf, text.size());
  buf[text.size()] = 0;
  return static_cast<int>(text.size());
}

int swprintf(char16_t* buf, size_t count, const char16_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = vswprintf(buf, count, fmt, args);
  va_end(args);
  return n;
}
