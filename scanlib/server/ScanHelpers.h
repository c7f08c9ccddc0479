// The scanner object's pure helpers: the host error map, the default and the
// derived scan parameter blocks, the default gamma curve and the conversions
// of ReadScanEx.
#pragma once

#include "ScannerRecords.h"
#include "zsc_wire.h"

using ScanParameterWIA = zsc::ScanParameterWIA;

// The NuvaroError of a failed device command's host error code; *pbKnown
// tells whether the code has a row of its own (others give TERR_UNKNOWN).
DWORD MapHostError(DWORD dwHostError, bool* pbKnown);

void FillDefaultScanBlock(ScanParameterWIA& block);
// FALSE when the window is narrower than one pixel at its resolution: such a
// block would make every line length 0.
BOOL DeriveScanBlock(BOOL bFull, const SCANNER_PARAMETERS& params, ScanParameterWIA& block);
// dwWidth (1/300 inch) in pixels at wXResolution, rounded half up.
DWORD PixelsAcross(DWORD dwWidth, WORD wXResolution);

constexpr DWORD kDefaultGammaSize = 768;
// Red, green and blue, 256 entries each, the same curve.
void BuildDefaultGamma(BYTE* pbyTable);

// The channel (0 red, 1 green, 2 blue) that a grey or black-and-white scan
// keeps of colour data; dwDefault for any other grey channel.
DWORD GreyChannelIndex(WORD wGreyChannel, DWORD dwDefault);
// Keeps one channel of whole colour lines: the bytes written (n / 3).
DWORD TransColor2Grey(const BYTE* pbySource, BYTE* pbyOutput, DWORD dwDelivered, DWORD dwWidthPixels,
                      WORD wGreyChannel);
// Packs 8-bit colour lines to one bit a pixel (set = sample above 128, most
// significant bit first) into dwOutputSize bytes, cleared first.
void TransColor2BW(const BYTE* pbySource, BYTE* pbyOutput, DWORD dwDelivered, DWORD dwOutputSize,
                   DWORD dwWidthPixels, WORD wGreyChannel);
