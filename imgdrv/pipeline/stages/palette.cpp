/*
 * Fills palette records owned by the caller with computed colours and searches them; no state is
 * kept between calls. SystemPalette starts from ColourCubePalette and adds entries 216 to 255, so
 * a change to the cube also changes the system palette.
 */
#include "pipeline/stages/palette.h"

#include <algorithm>

namespace {

void SetColour(PaletteEntry& entry, int nRed, int nGreen, int nBlue) {
  entry.red = static_cast<SHORT>(nRed);
  entry.green = static_cast<SHORT>(nGreen);
  entry.blue = static_cast<SHORT>(nBlue);
}

// Entries 216 to 223 of the system palette.
constexpr int kSystemColours[8][3] = {
    {128, 128, 128}, {128, 128, 0}, {128, 0, 128}, {128, 0, 0},
    {0, 128, 128},   {0, 128, 0},   {0, 0, 128},   {192, 192, 192},
};
// The multiples of 17 from 221 down to 34 that the cube lacks.
constexpr int kRampLevels[8] = {221, 187, 170, 136, 119, 85, 68, 34};

}  // namespace

void ClearPalette(PaletteRecord* pPalette) {
  pPalette->count = 0;
  for (int i = 0; i < 256; ++i) pPalette->entries[i] = {static_cast<SHORT>(i), 0, 0, 0};
}

void GreyRampPalette(PaletteRecord* pPalette, int n) {
  n = std::clamp(n, 0, 256);
  // Entries from n on are zeroed, their index included, unlike in ClearPalette, which numbers all
  // 256.
  for (PaletteEntry& entry : pPalette->entries) entry = {0, 0, 0, 0};
  // One entry is black alone; the step is only defined from two entries on.
  const int nStep = n == 256 ? 1 : (n > 1 ? 256 / (n - 1) : 0);
  for (int i = 0; i < n; ++i) {
    // The cap is needed where the step overshoots: n = 2 gives a step of 256, and the second entry
    // becomes 255.
    const int v = std::min(i * nStep, 255);
    pPalette->entries[i] = {static_cast<SHORT>(i), static_cast<SHORT>(v), static_cast<SHORT>(v), static_cast<SHORT>(v)};
  }
  pPalette->count = static_cast<SHORT>(n);
}

void ColourCubePalette(PaletteRecord* pPalette) {
  for (int i = 0; i < 216; ++i) {
    PaletteEntry& entry = pPalette->entries[i];
    entry.index = static_cast<SHORT>(i);
    // Blue changes fastest, then green, then red. Entry 15 is (255, 153, 102), and entry 86 is the
    // grey (153, 153, 153).
    SetColour(entry, 255 - 51 * (i / 36), 255 - 51 * (i / 6 % 6), 255 - 51 * (i % 6));
  }
  pPalette->count = 216;
}

void SystemPalette(PaletteRecord* pPalette) {
  ColourCubePalette(pPalette);
  PaletteEntry* pEntries = pPalette->entries;
  for (int i = 0; i < 8; ++i) SetColour(pEntries[216 + i], kSystemColours[i][0], kSystemColours[i][1], kSystemColours[i][2]);
  for (int i = 0; i < 8; ++i) {
    const int v = kRampLevels[i];
    SetColour(pEntries[224 + i], v, v, v);
    SetColour(pEntries[232 + i], v, 0, 0);
    SetColour(pEntries[240 + i], 0, v, 0);
    SetColour(pEntries[248 + i], 0, 0, v);
  }
  for (int i = 216; i < 256; ++i) pEntries[i].index = static_cast<SHORT>(i);
  // Entries 15 and 86 trade colours but keep their index fields, so the grey 153 ends up at 15.
  // Code that computes a cube position by formula must allow for these two exceptions.
  const PaletteEntry saved = pEntries[15];
  SetColour(pEntries[15], pEntries[86].red, pEntries[86].green, pEntries[86].blue);
  SetColour(pEntries[86], saved.red, saved.green, saved.blue);
  pPalette->count = 256;
}

bool FindColor(const PaletteRecord* pPalette, int nRed, int nGreen, int nBlue) {
  // The clamp keeps the search inside the array even if the record carries a bad count.
  const int nCount = std::clamp<int>(pPalette->count, 0, 256);
  return std::any_of(pPalette->entries, pPalette->entries + nCount, [&](const PaletteEntry& e) {
    return e.red == nRed && e.green == nGreen && e.blue == nBlue;
  });
}
