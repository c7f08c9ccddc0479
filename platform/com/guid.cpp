/*
 * Converts GUIDs to and from their 38-character braced text and strings between UTF-16 and code
 * page 1252, then offers the GUID half as COM string functions. Formatting goes through
 * FormatGuid, whose narrow characters the wide entry points widen. Parsing goes through ParseGuid,
 * and GuidFromString adds the COM handling of null and malformed input around it.
 */
#include <cstring>

#include "com_text.h"
#include "lumora/cp1252.h"
#include "win/com.h"

namespace lumora::com {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[pos]; false on anything else.
bool ReadHex(std::u16string_view text, size_t pos, int digits, unsigned long long* value) {
  *value = 0;
  for (int i = 0; i < digits; ++i) {
    // The index is not checked here. ParseGuid has already required exactly 38 characters, and its
    // offsets stay within them.
    int v = HexValue(text[pos + i]);
    if (v < 0) return false;
    *value = (*value << 4) | static_cast<unsigned>(v);
  }
  return true;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": 38 characters, no NUL.
void FormatGuid(REFGUID g, char* out) {
  // Captures out by reference, so each call continues where the last one stopped. Digits go
  // highest first: put(0x1A2B, 4) shifts by 12, 8, 4 and 0 and writes "1A2B".
  auto put = [&out](unsigned long long v, int digits) {
    for (int i = digits - 1; i >= 0; --i) *out++ = kHex[(v >> (4 * i)) & 0xF];
  };
  *out++ = '{';
  put(g.Data1, 8);
  *out++ = '-';
  put(g.Data2, 4);
  *out++ = '-';
  put(g.Data3, 4);
  *out++ = '-';
  // The first two bytes of Data4 form the fourth group; the other six form the last one.
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  *out++ = '-';
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  *out = '}';
}

constexpr int kGuidChars = 38;

}  // namespace

size_t WideLength(const OLECHAR* s) { return s ? std::char_traits<char16_t>::length(s) : 0; }

std::string WideToAnsi(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) {
    // A negative result means the character has no code page 1252 form. It becomes '?', so the
    // output is as long as the input.
    int b = UnicodeToCp1252(c);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

std::u16string AnsiToWide(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char c : s) out.push_back(Cp1252ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::string GuidToAnsi(REFGUID guid) {
  std::string out(kGuidChars, '\0');
  FormatGuid(guid, out.data());
  return out;
}

bool ParseGuid(std::u16string_view t, GUID* out) {
  if (t.size() != kGuidChars || t[0] != u'{' || t[37] != u'}' || t[9] != u'-' || t[14] != u'-' || t[19] != u'-' ||
      t[24] != u'-')
    return false;
  // Filled locally so that *out stays untouched when a later field fails to parse.
  GUID g{};
  unsigned long long v;
  if (!ReadHex(t, 1, 8, &v)) return false;
  g.Data1 = static_cast<DWORD>(v);
  if (!ReadHex(t, 10, 4, &v)) return false;
  g.Data2 = static_cast<WORD>(v);
  if (!ReadHex(t, 15, 4, &v)) return false;
  g.Data3 = static_cast<WORD>(v);
  // Offsets of the eight Data4 digit pairs. They step by 2 except from 22 to 25, where the hyphen
  // at 24 is skipped.
  constexpr size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(t, kBytePos[i], 2, &v)) return false;
    g.Data4[i] = static_cast<BYTE>(v);
  }
  *out = g;
  return true;
}

}  // namespace lumora::com

using lumora::com::ParseGuid;
using lumora::com::WideLength;

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  // The buffer must hold 39 characters, NUL included; the result counts the NUL too, and 0 means
  // nothing was written.
  if (!lpsz || cchMax < lumora::com::kGuidChars + 1) return 0;
  char text[lumora::com::kGuidChars];
  lumora::com::FormatGuid(rguid, text);
  for (int i = 0; i < lumora::com::kGuidChars; ++i) lpsz[i] = static_cast<OLECHAR>(text[i]);
  lpsz[lumora::com::kGuidChars] = 0;
  return lumora::com::kGuidChars + 1;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
  if (!lplpsz) return E_INVALIDARG;
  constexpr int kChars = lumora::com::kGuidChars + 1;
  *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc(kChars * sizeof(OLECHAR)));
  if (!*lplpsz) return E_OUTOFMEMORY;
  StringFromGUID2(rclsid, *lplpsz, kChars);
  return S_OK;
}

HRESULT StringFromIID(REFIID riid, LPOLESTR* lplpsz) { return StringFromCLSID(riid, lplpsz); }

namespace {

HRESULT GuidFromString(LPCOLESTR lpsz, GUID* out, HRESULT malformed) {
  if (!out) return E_INVALIDARG;
  *out = GUID_NULL;
  // A null string is accepted and gives GUID_NULL with S_OK. A malformed one also leaves
  // GUID_NULL, but returns the caller's error code.
  if (!lpsz) return S_OK;
  return ParseGuid(std::u16string_view(lpsz, WideLength(lpsz)), out) ? S_OK : malformed;
}

}  // namespace

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) { return GuidFromString(lpsz, pclsid, CO_E_CLASSSTRING); }
HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid) { return GuidFromString(lpsz, lpiid, E_INVALIDARG); }
