/*
 * Reads string-table texts straight from the resource bytes, so the caller can choose the
 * language, and converts UTF-16 to ANSI. LoadStringAlloc builds on LoadStringAnsi and that on
 * LoadStringWide, each asking the layer below first for the size and then for the text. A result
 * of 0 means failure on the way up and ends as a null pointer. WideToAnsi stands outside this
 * chain and has a size rule of its own.
 */
#include "MigrateStrings.h"

#include <cstring>

#include "MigrateState.h"

namespace {

constexpr UINT kStringsPerBlock = 16;

WORD ReadCount(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

}  // namespace

int LoadStringWide(HMODULE module, UINT id, WORD language, LPWSTR buffer, int size) {
  // Blocks hold 16 strings and are numbered from 1: id 17 is in block 17 / 16 + 1 = 2, at entry 17
  // % 16 = 1.
  HRSRC block = FindResourceExA(module, RT_STRING, MAKEINTRESOURCEA(id / kStringsPerBlock + 1), language);
  if (!block) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  HGLOBAL data = LoadResource(module, block);
  const BYTE* p = data ? static_cast<const BYTE*>(LockResource(data)) : nullptr;
  if (!p) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  // Every entry is a 16-bit count and that many UTF-16 characters; a block
  // cut short is read no further than its end.
  const BYTE* end = p + SizeofResource(module, block);
  WORD count = 0;
  for (UINT i = 0;; ++i) {
    if (end - p < 2) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return 0;
    }
    count = ReadCount(p);
    p += 2;
    if (end - p < count * 2) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return 0;
    }
    if (i == id % kStringsPerBlock) break;
    p += count * 2;
  }
  // "one" gives 3 * 2 + 2 = 8 bytes. An absent entry in a present block has count 0 and gives 2,
  // which leaves 0 free to mean failure.
  const int result = count * 2 + 2;
  if (buffer && size >= result) {
    std::memcpy(buffer, p, count * 2u);
    buffer[count] = 0;
  }
  SetLastError(ERROR_SUCCESS);
  return result;
}

int LoadStringAnsi(HMODULE module, UINT id, WORD language, LPSTR buffer, int size) {
  const int wideSize = LoadStringWide(module, id, language, nullptr, 0);
  if (wideSize == 0) return 0;
  // The first half holds the UTF-16 text, the second its ANSI form, which is
  // never longer in bytes.
  auto* area = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, 2u * wideSize));
  if (!area) return 0;
  auto* wide = reinterpret_cast<LPWSTR>(area);
  auto* ansi = reinterpret_cast<LPSTR>(area + wideSize);
  LoadStringWide(module, id, language, wide, wideSize);
  const int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, wideSize, nullptr, nullptr);
  if (length == 0) {
    HeapFree(GetProcessHeap(), 0, area);
    return 0;
  }
  if (buffer && size >= length) std::memcpy(buffer, ansi, static_cast<size_t>(length));
  HeapFree(GetProcessHeap(), 0, area);
  SetLastError(ERROR_SUCCESS);
  return length;
}

char* LoadStringAlloc(UINT id, WORD language) {
  if (language == kUserDefaultLanguage) language = GetUserDefaultLangID();
  const int length = LoadStringAnsi(g_hInstance, id, language, nullptr, 0);
  if (length == 0) return nullptr;
  auto* text = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(length) + 1));
  if (!text) return nullptr;
  if (LoadStringAnsi(g_hInstance, id, language, text, length + 1) == 0) {
    HeapFree(GetProcessHeap(), 0, text);
    return nullptr;
  }
  return text;
}

int WideToAnsi(LPCWSTR text, LPSTR buffer, int size) {
  if (!text) {
    if (buffer && size > 0) buffer[0] = '\0';
    return 1;
  }
  size_t length = 0;
  while (text[length]) ++length;
  // Two bytes are reserved for each character, as a double-byte code page may need: 129 characters
  // ask for 259 bytes and fit in 260, 130 ask for 261 and are refused with the buffer untouched.
  if (!buffer || size < 0 || 2 * length + 1 > static_cast<size_t>(size)) return 0;
  if (WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length) + 1, buffer, size, nullptr, nullptr) == 0) {
    buffer[0] = '\0';
    return 0;
  }
  return 1;
}
