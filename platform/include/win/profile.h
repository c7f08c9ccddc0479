// Profile (INI and INF) files: 1252 text with CR LF lines.
#pragma once

#include "win/types.h"

// A value by section and key (both case-insensitive, the first duplicate
// wins), trimmed of outer blanks and one pair of enclosing quotes; `def`
// (trailing blanks dropped) when the file, section or key is missing. A null
// section lists the section names, a null key the section's keys, each
// NUL-terminated with one more NUL at the end. Returns the count copied
// without the final NUL: size - 1 for a value that was cut, size - 2 for a
// list that was cut. A path without a folder is taken in the Windows folder.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, DWORD size, LPCSTR path);
// The value read as a decimal number (sign allowed, reading stops at the
// first non-digit); `def` when the key is missing.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT def, LPCSTR path);
// The section's "key=value" lines as a NUL-separated list (size - 2 when cut).
DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buf, DWORD size, LPCSTR path);
// Sets a key (written verbatim as "key=value"), creating the file and section
// when missing; a null value deletes the key, a null key the whole section.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR path);
