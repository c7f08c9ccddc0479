// The string table of a module read by language, and UTF-16 to ANSI.
#pragma once

#include "windows.h"

// Stands for the user's default language.
constexpr WORD kUserDefaultLanguage = 65000;

// The UTF-16 text of string `id`; the result is its size in bytes with the
// NUL, copied when the buffer holds that many. 0 with the last error set when
// the table's block is missing or can't be read.
int LoadStringWide(HMODULE module, UINT id, WORD language, LPWSTR buffer, int size);
// The text in ANSI; the result is its length with the NUL, copied when the
// buffer holds that many (a null buffer only asks for the length).
int LoadStringAnsi(HMODULE module, UINT id, WORD language, LPSTR buffer, int size);
// The text as a new ANSI string from the process heap (HeapFree frees it);
// null when the table's block is missing or the conversion fails.
char* LoadStringAlloc(UINT id, WORD language);
// Converts with the ANSI code page when the buffer holds 2 x length + 1
// bytes; 1 on success (a null text gives an empty buffer), else 0.
int WideToAnsi(LPCWSTR text, LPSTR buffer, int size);
