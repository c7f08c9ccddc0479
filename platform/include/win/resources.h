// Resources compiled from resource scripts into a module or a resource
// library, found by type, name and language.
#pragma once

#include "win/types.h"

using LANGID = WORD;

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD LANG_GERMAN = 0x07;
constexpr WORD LANG_ENGLISH = 0x09;
constexpr WORD LANG_SPANISH = 0x0a;
constexpr WORD LANG_FRENCH = 0x0c;
constexpr WORD LANG_ITALIAN = 0x10;
constexpr WORD LANG_JAPANESE = 0x11;
constexpr WORD SUBLANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr WORD SUBLANG_SYS_DEFAULT = 0x02;
constexpr WORD SUBLANG_ENGLISH_US = 0x01;
constexpr WORD SUBLANG_GERMAN = 0x01;

constexpr LANGID MAKELANGID(WORD primary, WORD sub) { return static_cast<LANGID>((sub << 10) | primary); }
constexpr WORD PRIMARYLANGID(LANGID lang) { return lang & 0x3ff; }
constexpr WORD SUBLANGID(LANGID lang) { return lang >> 10; }

// Resource names and types: an integer id in a pointer, or a text.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#ifdef UNICODE
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#else
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#endif
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

#define RT_ICON MAKEINTRESOURCE(3)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)
#define RT_VERSION MAKEINTRESOURCE(16)

// The resource of that name and type in the user's language (else another
// of its primary language, the neutral one, US English, or the first);
// ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND when absent.
// A text name is matched in any case; "#123" stands for id 123.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// As FindResourceA with the language asked for first.
HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
// The resource's bytes; they stay valid while the module is loaded.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resData);
DWORD SizeofResource(HMODULE module, HRSRC resource);
// Nothing to free: returns FALSE as Windows does.
BOOL FreeResource(HGLOBAL resData);

// String `id` of the module's string table in the user's language, converted
// to ANSI, cut to size - 1 with a NUL; the result is the characters copied,
// 0 for a missing or empty string.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
// As LoadStringA in UTF-16; with size 0 the buffer receives a read-only
// pointer to the text in the resource (not NUL-terminated) and the result is
// its length.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);

// The user's language; 0x0409 unless a test sets another.
LANGID GetUserDefaultLangID();

namespace lumora {
void SetUserDefaultLangID(LANGID language);
}  // namespace lumora

// File versions: the VERSIONINFO resource of a module file.
struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileVersionMS) == 8);
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileType) == 36);

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;

// The size of the file's version information, 0 when it has none (the
// module's file is read as data; none of its code runs).
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
// Copies up to `size` bytes of the version information into `data`.
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data);
// A value of the version information: "\" the VS_FIXEDFILEINFO, or a binary
// value by its path of block keys (e.g. "\VarFileInfo\Translation"). Text
// values are not offered in ANSI here.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);
