// The 16-bit status every stage operation returns. The first non-zero status
// ends an operation and travels unchanged to the caller.
#pragma once

#include "win/types.h"

using StageStatus = WORD;

inline constexpr StageStatus kStatusOk = 0;
inline constexpr StageStatus kStatusFailure = 2;      // memory, a map or data is missing
inline constexpr StageStatus kStatusStop = 3;         // the stage declines; nothing handed over
inline constexpr StageStatus kStatusNoTempFile = 11;  // a temporary file could not be made or mapped
inline constexpr StageStatus kStatusNoSource = 14;    // no source could be opened
inline constexpr StageStatus kStatusSourceRead = 16;  // the source could not read the lines asked for
inline constexpr StageStatus kStatusBadArgument = 22; // negative count, missing buffer, unknown mode
