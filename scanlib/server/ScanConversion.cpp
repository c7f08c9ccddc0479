/*
 * Reduces delivered 8-bit colour to one channel, as grey bytes or as packed bits, working on whole
 * lines so that a partial last line is not converted.
 */
#include <algorithm>
#include <cstring>

#include "ScanHelpers.h"

DWORD GreyChannelIndex(WORD wGreyChannel, DWORD dwDefault) {
  switch (wGreyChannel) {
    case T_GREY_RED:
      return 0;
    case T_GREY_GREEN:
      return 1;
    case T_GREY_BLUE:
      return 2;
    default:
      return dwDefault;
  }
}

DWORD TransColor2Grey(const BYTE* pbySource, BYTE* pbyOutput, DWORD dwDelivered, DWORD dwWidthPixels,
                      WORD wGreyChannel) {
  if (dwWidthPixels == 0) return 0;
  // Grey falls back to red for an unlisted channel, whereas TransColor2BW falls back to green.
  const DWORD k = GreyChannelIndex(wGreyChannel, 0);
  const DWORD dwLines = dwDelivered / dwWidthPixels / 3;
  const DWORD dwPixels = dwLines * dwWidthPixels;
  for (DWORD i = 0; i < dwPixels; ++i) pbyOutput[i] = pbySource[3 * i + k];
  return dwDelivered / 3;
}

void TransColor2BW(const BYTE* pbySource, BYTE* pbyOutput, DWORD dwDelivered, DWORD dwOutputSize,
                   DWORD dwWidthPixels, WORD wGreyChannel) {
  const DWORD k = GreyChannelIndex(wGreyChannel, 1);
  const DWORD dwLineBytes = dwWidthPixels / 8 * 24;
  const DWORD dwOutLine = dwWidthPixels / 8;
  std::memset(pbyOutput, 0, dwOutputSize);
  if (dwLineBytes == 0) return;
  DWORD dwLines = dwDelivered / dwLineBytes;
  // The output size caps the lines too, so a larger delivery cannot write past pbyOutput: at 2552
  // pixels, 638 bytes hold two lines of 319.
  if (dwOutLine) dwLines = std::min(dwLines, dwOutputSize / dwOutLine);
  for (DWORD i = 0; i < dwLines; ++i) {
    const BYTE* src = pbySource + i * dwLineBytes + k;
    BYTE* out = pbyOutput + i * dwOutLine;
    for (DWORD j = 0; j < dwWidthPixels; ++j)
      if (src[3 * j] > 128) out[j / 8] |= static_cast<BYTE>(0x80 >> (j % 8));
  }
}
