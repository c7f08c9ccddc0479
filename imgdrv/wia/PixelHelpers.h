// The in-place pixel helpers of the acquisition and the file seek they and
// the file helpers share.
#pragma once

#include <cstddef>
#include <vector>

#include "win/types.h"

// Exchanges the first and third byte of every 3-byte group: RGB to BGR.
// Runs the fastest of the kernels below that the processor has.
void SwapRedBlue(BYTE* pBytes, LONG lLength);
// The same, one pixel at a time: the fallback and the kernels' reference.
void SwapRedBluePortable(BYTE* pBytes, LONG lLength);

// One implementation of the colour-order swap, by name.
struct SWAP_KERNEL {
  const char* pszName;
  void (*pfn)(BYTE* pBytes, LONG lLength);
};
// The swap's kernels that this processor runs, the portable one first.
std::vector<SWAP_KERNEL> UsableSwapKernels();

// Rewrites consecutive rows of oldStride bytes as rows of newStride bytes in
// place: longer rows are padded with white (0xFF), shorter ones cut. The new
// length; 0 for a null buffer or a stride that is not positive.
LONG RepackPixels(BYTE* pBytes, LONG lLength, LONG lNewStride, LONG lOldStride);

// Reverses the order of cRows rows of cbStride bytes in place.
void ReverseRows(BYTE* pRows, size_t cRows, size_t cbStride);

// Moves the file pointer to lOffset from the start: 0, or the Win32 error.
DWORD SeekFile(HANDLE hFile, LONGLONG lOffset);
