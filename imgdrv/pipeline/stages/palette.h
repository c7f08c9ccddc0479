// The palette record of indexed output and the engine's standard palettes.
#pragma once

#include <cstddef>

#include "win/types.h"

struct PaletteEntry {
  SHORT index;
  SHORT red;
  SHORT green;
  SHORT blue;
};
static_assert(sizeof(PaletteEntry) == 8);

struct PaletteRecord {
  SHORT count;
  PaletteEntry entries[256];
};
static_assert(sizeof(PaletteRecord) == 2050);
static_assert(offsetof(PaletteRecord, entries) == 2);

// count 0; entry i := (i, 0, 0, 0).
void ClearPalette(PaletteRecord* pPalette);
// n greys from black to white (2 give black and white, 16 give 0, 17, ... 255).
void GreyRampPalette(PaletteRecord* pPalette, int n);
// The 6 x 6 x 6 cube from white (entry 0) to black (entry 215); count 216.
void ColourCubePalette(PaletteRecord* pPalette);
// The cube, the system colours and the grey, red, green and blue ramps; count 256.
void SystemPalette(PaletteRecord* pPalette);
// Whether one of the first count entries has exactly this colour.
bool FindColor(const PaletteRecord* pPalette, int nRed, int nGreen, int nBlue);
