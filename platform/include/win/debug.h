// The debugger sink and system error texts.
#pragma once

#include <cstdarg>
#include <functional>
#include <string_view>

#include "win/resources.h"
#include "win/types.h"

// Sends text to the debugger: stderr when LUMORA_DEBUG is set, and the sink a
// test installed.
void OutputDebugStringA(LPCSTR text);
// The same for wide text, converted to 1252.
void OutputDebugStringW(LPCWSTR text);

namespace lumora {

// Receives every OutputDebugString text of this process, as ANSI.
using DebugSink = std::function<void(std::string_view text)>;
// Installs the sink (an empty one removes it) and returns the one before.
DebugSink SetDebugSink(DebugSink sink);

}  // namespace lumora

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
// FormatMessage's own failure: no text for the code.

// The system text of an error code (a Win32 code, or an HRESULT of the Win32
// facility or of the common COM failures), ending in CR LF. With
// FORMAT_MESSAGE_ALLOCATE_BUFFER `buffer` is really an LPSTR* that receives a
// LocalAlloc block of at least `size` bytes; otherwise the text goes into the
// caller's `size`-byte buffer. Returns the length without the NUL, 0 on
// failure (ERROR_MR_MID_NOT_FOUND, ERROR_INSUFFICIENT_BUFFER). Only system
// texts are supported, and they carry no inserts.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* args);
