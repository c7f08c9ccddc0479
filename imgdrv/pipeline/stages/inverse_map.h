// The inverse maps of error diffusion: from an 8-bit grey level, or from a
// colour quantised to 4 bits a channel, to the index of the palette entry
// that stands for it.
#pragma once

#include <cstddef>

#include "pipeline/stages/palette.h"

struct InverseMap {
  WORD header[2];   // 0, 4096
  BYTE cells[4096]; // grey uses the first 256
};
static_assert(sizeof(InverseMap) == 4100);
static_assert(offsetof(InverseMap, cells) == 4);

// Working palette := each entry of the source at the position of its own index.
void CopyPalette(PaletteRecord* pWorking, const PaletteRecord& source);

// Two entries: levels below nThresholdHigh give the first entry. Otherwise the
// grey entries move to the front and are sorted by level, and each level maps
// to the nearest (the brighter on a tie). The palette is then copied into the
// working palette.
void BuildGreyMap(PaletteRecord* pPalette, LONG nThresholdHigh, InverseMap* pMap, PaletteRecord* pWorking);

// The cells near each entry's colour first, by the fixed search pattern, then
// the rest by an exhaustive nearest search; false without working memory.
bool BuildColorMap(const PaletteRecord& palette, InverseMap* pMap);

// Maps 16-bit colour pixels straight to 4-bit indices, without diffusion: the
// top four bits of red, green and blue pick the cell, two pixels a byte with
// the first in the high nibble. Each output line is nStride bytes; the bits
// past the last pixel are cleared.
void MapColorsTo4Bit(const InverseMap& map, const WORD* pIn, LONG nWidth, LONG nLines, BYTE* pOut, LONG nStride);
