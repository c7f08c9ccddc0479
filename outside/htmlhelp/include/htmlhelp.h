// HTML Help, as the programs call it: initialisation with a cookie, the
// table of contents of a help file, and the end.
#pragma once

#include "win/types.h"

constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
constexpr UINT HH_DISPLAY_TOC = 0x0001;
constexpr UINT HH_INITIALIZE = 0x001C;
constexpr UINT HH_UNINITIALIZE = 0x001D;

// HH_INITIALIZE: stores a new cookie at (DWORD*)dwData, gives null.
// HH_DISPLAY_TOC and HH_DISPLAY_TOPIC: shows the file's table of contents (or
// its first topic); the help window, or null when the file does not exist.
// HH_UNINITIALIZE: ends the use begun with the cookie dwData. Every call is
// recorded (record "HtmlHelp": the command's name and its cookie or file).
HWND HtmlHelpA(HWND hwndCaller, LPCSTR pszFile, UINT uCommand, DWORD_PTR dwData);
