// Windows base types with their exact sizes, and the records every area shares.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using UCHAR = std::uint8_t;
using BOOLEAN = std::uint8_t;
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using INT = std::int32_t;
using SHORT = std::int16_t;
using BOOL = std::int32_t;
using HRESULT = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using VARIANT_BOOL = std::int16_t;
using CHAR = char;
using WCHAR = char16_t;
using OLECHAR = char16_t;
using FLOAT = float;

using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using LPLONG = LONG*;
using PLONG = LONG*;
using LPBOOL = BOOL*;
using LPSTR = char*;
using LPCSTR = const char*;
using PSTR = char*;
using PCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

// Handles are opaque pointer-sized values; each kind is its own type so the
// system's signatures read as on Windows.
#define LUMORA_DECLARE_HANDLE(name) \
  struct name##__ { int unused; };  \
  using name = name##__*
using HANDLE = void*;
using PHANDLE = HANDLE*;
// Each of these pointer kinds converts implicitly to HANDLE, which is void*, but going back from
// HANDLE needs a cast, and passing one kind for another does not compile.
LUMORA_DECLARE_HANDLE(HKEY);
LUMORA_DECLARE_HANDLE(HWND);
LUMORA_DECLARE_HANDLE(HINSTANCE);
LUMORA_DECLARE_HANDLE(HRSRC);
LUMORA_DECLARE_HANDLE(HDC);
LUMORA_DECLARE_HANDLE(HICON);
LUMORA_DECLARE_HANDLE(HMENU);
LUMORA_DECLARE_HANDLE(HBITMAP);
LUMORA_DECLARE_HANDLE(HBRUSH);
LUMORA_DECLARE_HANDLE(HFONT);
LUMORA_DECLARE_HANDLE(SC_HANDLE);
using HMODULE = HINSTANCE;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using HDEVINFO = void*;
using HINF = void*;
using HCURSOR = HICON;
using PHKEY = HKEY*;

// Widened through LONG_PTR so that all bits of the pointer are set. It is not null, so a null test
// does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
// All 16 bits set, so it differs from TRUE: -1 == 1 is false. Test a VARIANT_BOOL against
// VARIANT_FALSE instead.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;
constexpr DWORD MAX_PATH = 260;
// The largest DWORD, which leaves 0xFFFFFFFE as the longest finite timeout.
constexpr DWORD INFINITE = 0xFFFFFFFF;

#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDAPI extern "C" HRESULT
#define STDMETHODCALLTYPE

// The fields pack to 4 + 2 + 2 + 8 bytes with 4-byte alignment, so a GUID can follow a single
// DWORD in a record without padding.
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;
inline constexpr GUID GUID_NULL{};

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         __builtin_memcmp(a.Data4, b.Data4, 8) == 0;
}
inline bool InlineIsEqualGUID(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

// Two DWORD halves need only 4-byte alignment, so a FILETIME may not be aligned for a 64-bit
// access. Copy the halves into a ULARGE_INTEGER for arithmetic rather than casting the pointer.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
static_assert(sizeof(FILETIME) == 8);
using LPFILETIME = FILETIME*;
using PFILETIME = FILETIME*;

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  // The weekday comes before the day of the month, so a positional initialiser must give it third.
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);
using LPSYSTEMTIME = SYSTEMTIME*;

// The low half comes first, matching a little-endian QuadPart. The sign lives in HighPart:
// QuadPart -1 reads as LowPart 0xFFFFFFFF and HighPart -1.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  };
  LONGLONG QuadPart;
};
static_assert(sizeof(LARGE_INTEGER) == 8);
using PLARGE_INTEGER = LARGE_INTEGER*;

union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  };
  // HighPart 1 with LowPart 0 reads here as 4294967296.
  ULONGLONG QuadPart;
};
static_assert(sizeof(ULARGE_INTEGER) == 8);
using PULARGE_INTEGER = ULARGE_INTEGER*;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  // The two offset halves share their 8 bytes with Pointer, so writing one view overwrites the
  // other.
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;
};
static_assert(sizeof(OVERLAPPED) == 32);
using LPOVERLAPPED = OVERLAPPED*;

constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
// Takes bits 16 to 31 even of a 64-bit value: 0x12345678 gives 0x1234. The result is unsigned, so
// a packed -5 reads as 65531 until cast to SHORT.
constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(DWORD_PTR v) { return static_cast<BYTE>(v & 0xFF); }
constexpr BYTE HIBYTE(DWORD_PTR v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
// The high word is widened before the shift; as a promoted int, 0x8000 << 16 would run into the
// sign bit.
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) { return static_cast<WORD>(lo | (hi << 8)); }
