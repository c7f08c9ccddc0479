// The in-place pixel helpers of the acquisition and the file seek they and
// the file helpers share.
#pragma once

#include "win/types.h"

// Exchanges the first and third byte of every 3-byte group: RGB to BGR.
void SwapRedBlue(BYTE* pBytes, LONG lLength);

// Rewrites consecutive rows of oldStride bytes as rows of newStride bytes in
// place: longer rows are padded with white (0xFF), shorter ones cut. The new
// length; 0 for a null buffer or a stride that is not positive.
LONG RepackPixels(BYTE* pBytes, LONG lLength, LONG lNewStride, LONG lOldStride);

// Moves the file pointer to lOffset from the start: 0, or the Win32 error.
DWORD SeekFile(HANDLE hFile, LONGLONG lOffset);
