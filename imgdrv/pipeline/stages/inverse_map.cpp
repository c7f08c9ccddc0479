/*
 * Builds tables that turn a grey level or a coarse colour into a palette index, and applies the
 * colour table to image lines. BuildGreyMap fills 256 cells, one for each 8-bit level, and may
 * reorder and shorten the palette it is given. BuildColorMap fills 4,096 cells, addressed by four
 * bits each of red, green and blue, and MapColorsTo4Bit needs that table. A working palette is
 * arranged by index, so an index from the map finds its colour directly.
 */
#include "pipeline/stages/inverse_map.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Offsets (dR, dG, dB) from an entry's cell, nearest first.
constexpr BYTE kSearchPattern[100][3] = {
    {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}, {2, 0, 0}, {0, 2, 0},
    {0, 0, 2}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}, {2, 1, 1}, {1, 2, 1}, {0, 2, 1}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2},
    {2, 2, 0}, {2, 2, 1}, {2, 0, 2}, {2, 1, 2}, {1, 2, 2}, {0, 2, 2}, {3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {3, 1, 0},
    {1, 3, 0}, {3, 0, 1}, {3, 1, 1}, {1, 3, 1}, {0, 3, 1}, {2, 2, 2}, {1, 0, 3}, {1, 1, 3}, {0, 1, 3}, {3, 2, 0},
    {2, 3, 0}, {3, 2, 1}, {2, 3, 1}, {3, 0, 2}, {3, 1, 2}, {1, 3, 2}, {0, 3, 2}, {2, 0, 3}, {2, 1, 3}, {1, 2, 3},
    {0, 2, 3}, {4, 0, 0}, {0, 4, 0}, {3, 2, 2}, {2, 3, 2}, {2, 2, 3}, {0, 0, 4}, {4, 1, 0}, {3, 3, 0}, {1, 4, 0},
    {4, 0, 1}, {4, 1, 1}, {3, 3, 1}, {1, 4, 1}, {0, 4, 1}, {3, 0, 3}, {3, 1, 3}, {1, 3, 3}, {0, 3, 3}, {1, 0, 4},
    {1, 1, 4}, {0, 1, 4}, {4, 2, 0}, {2, 4, 0}, {4, 2, 1}, {2, 4, 1}, {4, 0, 2}, {4, 1, 2}, {3, 3, 2}, {1, 4, 2},
    {0, 4, 2}, {3, 2, 3}, {2, 3, 3}, {2, 0, 4}, {2, 1, 4}, {1, 2, 4}, {0, 2, 4}, {4, 2, 2}, {2, 4, 2}, {2, 2, 4},
    {5, 0, 0}, {4, 3, 0}, {3, 4, 0}, {0, 5, 0}, {4, 3, 1}, {3, 4, 1}, {4, 0, 3}, {4, 1, 3}, {3, 3, 3}, {1, 4, 3},
};

// The stored count is limited to the 256 entries that the loops and local arrays here can take.
int Count(const PaletteRecord& palette) { return std::clamp<int>(palette.count, 0, 256); }

// Rounds to the nearest of 16 steps: 100 gives 108 / 16 = 6. The upper limit is needed because 255
// would give 16.
int Quantise(int v) { return std::min((std::max(v, 0) + 8) / 16, 15); }

}  // namespace

void CopyPalette(PaletteRecord* pWorking, const PaletteRecord& source) {
  pWorking->count = static_cast<SHORT>(Count(source));
  // Each entry goes to the slot its index names. If two share an index the later one wins, and
  // slots that no entry names keep their old content.
  for (int i = 0; i < Count(source); ++i) pWorking->entries[std::clamp<int>(source.entries[i].index, 0, 255)] = source.entries[i];
}

void BuildGreyMap(PaletteRecord* pPalette, LONG nThresholdHigh, InverseMap* pMap, PaletteRecord* pWorking) {
  PaletteEntry* e = pPalette->entries;
  int n = Count(*pPalette);
  if (n == 2) {
    // Two entries are split at the threshold, not by distance: 128 sends levels 0 to 127 to the
    // first entry, 0 sends all to the second and 256 sends all to the first.
    const int nSplit = std::clamp<int>(nThresholdHigh, 0, 256);
    for (int v = 0; v < 256; ++v) pMap->cells[v] = static_cast<BYTE>(e[v < nSplit ? 0 : 1].index);
    CopyPalette(pWorking, *pPalette);
    return;
  }
  // Pure greys are swapped to the front. If there are any, the palette is cut down to them and
  // renumbered from 0; otherwise all entries stay and are compared by their green value.
  int nGreys = 0;
  for (int i = 0; i < n; ++i)
    if (e[i].red == e[i].green && e[i].green == e[i].blue) std::swap(e[nGreys++], e[i]);
  if (nGreys > 0) {
    n = nGreys;
    pPalette->count = static_cast<SHORT>(n);
    for (int i = 0; i < n; ++i) e[i].index = static_cast<SHORT>(i);
  }
  // Sorted by level; the colours move, the index fields stay in place.
  for (int i = 0; i < n; ++i) {
    int nLowest = i;
    for (int j = i + 1; j < n; ++j)
      if (e[j].green < e[nLowest].green) nLowest = j;
    std::swap(e[i].red, e[nLowest].red);
    std::swap(e[i].green, e[nLowest].green);
    std::swap(e[i].blue, e[nLowest].blue);
  }
  for (int v = 0; v < 256; ++v) {
    int nBest = 0;
    LONG nBestDistance = 0x7FFFFFFF;
    for (int i = 0; i < n; ++i) {
      const LONG d = (e[i].green - v) * (e[i].green - v);
      // The equal sign gives a tie to the later, lighter entry: between levels 100 and 110, level
      // 105 goes to 110.
      if (d <= nBestDistance) {
        nBestDistance = d;
        nBest = i;
      }
    }
    pMap->cells[v] = static_cast<BYTE>(n ? e[nBest].index : 0);
  }
  CopyPalette(pWorking, *pPalette);
}

bool BuildColorMap(const PaletteRecord& palette, InverseMap* pMap) {
  bool* pAssigned = new (std::nothrow) bool[4096];
  if (!pAssigned) return false;
  std::fill(pAssigned, pAssigned + 4096, false);
  const int n = Count(palette);
  int q[256][3];
  for (int i = 0; i < n; ++i) {
    q[i][0] = Quantise(palette.entries[i].red);
    q[i][1] = Quantise(palette.entries[i].green);
    q[i][2] = Quantise(palette.entries[i].blue);
  }
  int nAssigned = 0;
  // All entries grow outwards together, one offset at a time, so a cell falls to the entry that
  // reaches it first; at the same offset the earlier entry wins.
  for (const auto& offset : kSearchPattern) {
    if (nAssigned == 4096) break;
    for (int i = 0; i < n; ++i)
      for (int s = 0; s < 8; ++s) {
        // The three bits of s choose the signs, which mirrors the offset into all eight
        // directions. A zero component yields the same cell twice, and the test for assigned cells
        // skips the repeat.
        const int r = q[i][0] + (s & 1 ? -offset[0] : offset[0]);
        const int g = q[i][1] + (s & 2 ? -offset[1] : offset[1]);
        const int b = q[i][2] + (s & 4 ? -offset[2] : offset[2]);
        if (r < 0 || r > 15 || g < 0 || g > 15 || b < 0 || b > 15) continue;
        // Red 6, green 2 and blue 15 give cell 6 * 256 + 2 * 16 + 15 = 1583.
        const int nCell = r * 256 + g * 16 + b;
        if (pAssigned[nCell]) continue;
        pAssigned[nCell] = true;
        pMap->cells[nCell] = static_cast<BYTE>(palette.entries[i].index);
        ++nAssigned;
      }
  }
  pMap->header[0] = 0;
  pMap->header[1] = 4096;
  // Cells the pattern did not reach get a full search over the palette, measured from the cell's
  // lowest colour; cell 1583 stands for (96, 32, 240). An empty palette leaves the cells
  // unwritten.
  for (int nCell = 0; nCell < 4096 && nAssigned < 4096; ++nCell) {
    if (pAssigned[nCell]) continue;
    const int r = (nCell >> 8) * 16, g = (nCell >> 4 & 15) * 16, b = (nCell & 15) * 16;
    LONG nBestDistance = 0x7FFFFFFF;
    for (int i = 0; i < n; ++i) {
      const PaletteEntry& e = palette.entries[i];
      const LONG d = (e.red - r) * (e.red - r) + (e.green - g) * (e.green - g) + (e.blue - b) * (e.blue - b);
      if (d < nBestDistance) {
        nBestDistance = d;
        pMap->cells[nCell] = static_cast<BYTE>(e.index);
      }
    }
  }
  delete[] pAssigned;
  return true;
}

void MapColorsTo4Bit(const InverseMap& map, const WORD* pIn, LONG nWidth, LONG nLines, BYTE* pOut, LONG nStride) {
  // The stride must hold a line at two pixels a byte, with an odd last pixel taking a byte of its
  // own. The input has no stride: its lines must follow each other without padding.
  if (!pIn || !pOut || nWidth <= 0 || nLines <= 0 || nStride < (nWidth + 1) / 2) return;
  for (LONG y = 0; y < nLines; ++y, pOut += nStride) {
    // The line is cleared first because the pixels are ORed in, and this also zeroes the bytes
    // after the last pixel.
    std::memset(pOut, 0, static_cast<size_t>(nStride));
    for (LONG x = 0; x < nWidth; ++x, pIn += 3) {
      const BYTE nIndex = map.cells[(pIn[0] >> 12) * 256 + (pIn[1] >> 12) * 16 + (pIn[2] >> 12)];
      // Even pixels take the high half of the byte: indices 3 and 10 give 0x3A. Only the low four
      // bits of an index fit, so 16 would be stored as 0.
      pOut[x >> 1] |= static_cast<BYTE>((nIndex & 15) << (x & 1 ? 0 : 4));
    }
  }
}
