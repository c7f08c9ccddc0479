// The engine's clock: the millisecond tick in 1/60 second, as a wrapping
// 32-bit count of which only differences are used.
#pragma once

#include "windows.h"

// 64-bit arithmetic: the 32-bit product of ticks and 60 would wrap after
// 19.9 hours of uptime and make a warm-up wait for days.
inline DWORD TickCount60() { return static_cast<DWORD>(static_cast<ULONGLONG>(GetTickCount()) * 60 / 1000); }
