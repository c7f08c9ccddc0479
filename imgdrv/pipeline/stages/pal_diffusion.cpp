/*
 * Selects the palette for indexed output and can derive one from the image itself. Key writes and
 * key changes lead to BuildPalette, which passes the chosen record to SetPalette and then
 * refreshes the WIA palette. While collecting is on, 16-bit RGB lines are summed into 4096 colour
 * cells. AfterClose turns these cells into clusters and an adaptive palette, provided that as many
 * lines were collected as the input has.
 */
#include "pipeline/stages/pal_diffusion.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "pipeline/engine/keys.h"

namespace {

constexpr LONG kProvided[] = {kPaletteParam1, kPaletteParam2, kPaletteParam3, kPaletteParam4,
                              kPaletteParam5, kPaletteParam6, kPaletteParam7};

void AddColour(PaletteRecord* pPalette, int r, int g, int b) {
  // A colour that is already present, or that finds 256 entries in use, is dropped silently. The
  // count serves as the index of the new entry, so it must not be negative;
  // CompleteWithStandardColours clamps it first.
  if (pPalette->count >= 256 || FindColor(pPalette, r, g, b)) return;
  const SHORT n = pPalette->count++;
  pPalette->entries[n] = {n, static_cast<SHORT>(r), static_cast<SHORT>(g), static_cast<SHORT>(b)};
}

}  // namespace

void CompleteWithStandardColours(PaletteRecord* pPalette) {
  pPalette->count = static_cast<SHORT>(std::clamp<int>(pPalette->count, 0, 256));
  AddColour(pPalette, 0, 0, 0);
  AddColour(pPalette, 255, 255, 255);
  AddColour(pPalette, 192, 192, 192);
  int nTries = 0;
  // The order is a priority, as later colours are lost once the palette is full. A palette of 239
  // entries has room for 17 more: if it lacks them all, black, white, light grey and these 14
  // greys use it up.
  for (int v = 238; v >= 17; v -= 17, ++nTries) AddColour(pPalette, v, v, v);
  for (int r = 255; r >= 0; r -= 51)
    for (int g = 255; g >= 0; g -= 51)
      for (int b = 255; b >= 0; b -= 51) {
        // Greys were offered above, and colours with a single channel are left to the ramps below,
        // which run from 238 down to 17. Of the 216 cube colours, 6 greys and 15 single-channel
        // colours are skipped, which leaves 195.
        const bool bGrey = r == g && g == b;
        const bool bOneChannel = (r != 0) + (g != 0) + (b != 0) == 1;
        if (bGrey || bOneChannel || nTries >= 214) continue;
        ++nTries;
        AddColour(pPalette, r, g, b);
      }
  for (int v = 238; v >= 17; v -= 17) AddColour(pPalette, v, 0, 0);
  for (int v = 238; v >= 17; v -= 17) AddColour(pPalette, 0, v, 0);
  for (int v = 238; v >= 17; v -= 17) AddColour(pPalette, 0, 0, v);
}

TpalDiffusion::TpalDiffusion(RootSlot* pRoot, DisplayDepthFn pfnDisplay)
    : Tdiffusion(pRoot, pfnDisplay), m_cells(4096), m_pGammaMap(new Ttonemap(256)) {
  SystemPalette(&m_adaptivePalette);
  SystemPalette(&m_userPalette);
  m_userPalette.count = 0;  // no user palette until one is put
  m_adaptivePalette.count = 0;
  m_bBypass = 1;  // palette colour output only: a data type of 4 opens it
  ClearCells();
  for (LONG nKey : kProvided) Provide(nKey);
  ListenSync(kToneValue20022);
  ListenSync(kAutoMidtone);
  ListenSync(kMidtone);
}

TpalDiffusion::~TpalDiffusion() {
  for (LONG nKey : kProvided) Unprovide(nKey);
  Unlisten(kToneValue20022);
  Unlisten(kAutoMidtone);
  Unlisten(kMidtone);
}

LONGLONG TpalDiffusion::GetValue(LONG nKey, LONGLONG* pOut) {
  // The caller gets the address of a member, valid only while this stage lives. Its contents
  // change with the next BuildAdaptivePalette.
  if (nKey == kPaletteParam2) return reinterpret_cast<LONG_PTR>(&m_adaptivePalette);
  if (nKey == kPaletteParam3) return m_nPaletteKind;
  if (nKey == kPaletteParam4) return 0;
  return Tdiffusion::GetValue(nKey, pOut);
}

void TpalDiffusion::PutValue(LONG nKey, LONGLONG llValue) {
  const void* pRecord = reinterpret_cast<const void*>(static_cast<LONG_PTR>(llValue));
  switch (nKey) {
    case kPaletteParam1:
      if (pRecord) {
        // The whole record is copied whatever its count says, so the caller must supply all 256
        // entries. The count is clamped afterwards because it serves as a loop bound and an index.
        std::memcpy(&m_userPalette, pRecord, sizeof(m_userPalette));
        m_userPalette.count = static_cast<SHORT>(std::clamp<int>(m_userPalette.count, 0, 256));
      }
      break;
    case kPaletteParam3:
      m_nPaletteKind = static_cast<LONG>(llValue);
      // BuildPalette looks at the palette kind only when the data type is 4, so the type has to be
      // set before the call.
      if (Get(kDataType) != 4) Set(kDataType, 4);
      BuildPalette();
      Touch(kPaletteParam6);
      break;
    case kPaletteParam4:
      if (pRecord) std::memcpy(m_aClusterArea, pRecord, sizeof(m_aClusterArea));
      break;
    case kPaletteParam7: m_bCollect = llValue != 0; break;
    default: Tdiffusion::PutValue(nKey, llValue); break;
  }
}

void TpalDiffusion::OnKeyChanged(LONG nKey) {
  double x = -1;
  switch (nKey) {
    // Maps -100 to 100 linearly onto 1 to 4: a midtone of 0 gives 2.5, and SetGamma receives 1 /
    // 2.5 = 0.4.
    case kMidtone: case kAutoMidtone: x = (static_cast<double>(Get(nKey)) + 100) / 200 * 3 + 1; break;
    case kToneValue20022: x = GetDouble(nKey); break;
    case kDataType:
      Tdiffusion::OnKeyChanged(nKey);
      m_bBypass = Get(kDataType) != 4;
      return;
    case kPaletteParam5:
      BuildPalette();
      Touch(kPaletteParam6);
      return;
    case kPaletteParam6: m_bMapStale = 1; return;
    case kPaletteParam7: m_bCollect = 1; return;
    default: Tdiffusion::OnKeyChanged(nKey); return;
  }
  // Guards the division below against a key value that yields zero.
  if (x == 0) x = 1;
  if (m_pGammaMap) m_pGammaMap->SetGamma(1 / x);
}

void TpalDiffusion::BuildPalette() {
  const LONGLONG nType = Get(kDataType);
  if (nType < 0 || nType > 4) return;
  // Start from the current palette, so that a kind whose own palette is still empty leaves the
  // colours as they are.
  PaletteRecord palette = m_palette;
  if (nType <= 1) {
    GreyRampPalette(&palette, 2);
  } else if (nType == 2) {
    GreyRampPalette(&palette, 256);
  } else if (nType == 3) {
    // Without a palette display nothing changes, neither the palette nor the output format. An
    // unknown palette kind below returns in the same way.
    if (!IsPaletteDisplay()) return;
    SystemPalette(&palette);
    m_nOutputFormat = kFormatIndex8;
  } else {
    switch (m_nPaletteKind) {
      case 1: SystemPalette(&palette); break;
      case 2: ColourCubePalette(&palette); break;
      case 3: if (m_adaptivePalette.count > 0) palette = m_adaptivePalette; break;
      case 4: if (m_userPalette.count > 0) palette = m_userPalette; break;
      default: return;
    }
    m_nOutputFormat = kFormatIndex8;
  }
  SetPalette(palette);
  MakeWiaPalette();
}

void TpalDiffusion::ClearCells() {
  std::fill(m_cells.begin(), m_cells.end(), ColourCell{});
  m_clusters.clear();
  m_nClusterCount = 0;
}

void TpalDiffusion::AddPixels(const WORD* p, size_t nPixels) {
  for (size_t i = 0; i < nPixels; ++i, p += 3) {
    // The top 4 bits of each channel form the index: (0xFFFF, 0x8000, 0x1000) gives 15 * 256 + 8 *
    // 16 + 1 = 3969.
    ColourCell& cell = m_cells[(p[0] >> 12) * 256 + (p[1] >> 12) * 16 + (p[2] >> 12)];
    ++cell.count;
    for (int c = 0; c < 3; ++c) {
      // The sums use the upper 8 bits of a sample, so the means come out directly in the palette's
      // range of 0 to 255.
      const double v = p[c] >> 8;
      cell.sum[c] += v;
      cell.sumSquares[c] += v * v;
    }
  }
}

void TpalDiffusion::CollectLines(const LineBuffer& lines, LONG nLines) {
  if (!m_bCollect || m_descInput.format != kFormatRgb16 || nLines <= 0) return;
  AddPixels(reinterpret_cast<const WORD*>(lines.pData), static_cast<size_t>(nLines) * m_descInput.width);
  // AfterClose compares this count with the input's line count, so only lines that really reached
  // the cells may be added.
  m_nLinesSeen += nLines;
}

StageStatus TpalDiffusion::ProcessLines(LONG& nLines, LineBuffer* pBuffer) {
  const StageStatus st = Tdiffusion::ProcessLines(nLines, pBuffer);
  if (!st && m_bPassThrough) CollectLines(*pBuffer, std::min(nLines, pBuffer->LinesThatFit(m_descInput.bytesPerLine)));
  return st;
}

StageStatus TpalDiffusion::Configure() {
  m_nLinesSeen = 0;
  return Tdiffusion::Configure();
}

LONG TpalDiffusion::BuildAdaptivePalette() {
  std::vector<int> order(4096);
  std::iota(order.begin(), order.end(), 0);
  // Largest cells first: the empty ones gather at the end, which lets the loop below stop at the
  // first of them. The stable sort keeps cells of equal count in index order, so the same image
  // gives the same palette.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return m_cells[a].count > m_cells[b].count; });
  m_clusters.clear();
  for (int nCell : order) {
    const ColourCell& cell = m_cells[nCell];
    if (cell.count <= 0) break;
    ColourCluster cluster{static_cast<LONG>(m_clusters.size()), cell.count, 1.0 / cell.count, {}, 0};
    for (int c = 0; c < 3; ++c) {
      cluster.mean[c] = cell.sum[c] / cell.count;
      // Mean of the squares minus square of the mean, added up over the three channels. For the
      // values 10 and 14 in one channel this is 148 - 144 = 4.
      cluster.variance += cell.sumSquares[c] / cell.count - cluster.mean[c] * cluster.mean[c];
    }
    m_clusters.push_back(cluster);
  }
  const LONG nNonEmpty = static_cast<LONG>(m_clusters.size());
  m_nClusterCount = nNonEmpty;
  // Every cell beyond the first 240 joins the nearest of them, weighed by size.
  for (size_t i = kMaxClusters; i < m_clusters.size(); ++i) {
    const ColourCluster& other = m_clusters[i];
    size_t nBest = 0;
    double dBest = 1.96608e12;
    for (size_t j = 0; j < kMaxClusters; ++j) {
      const ColourCluster& c = m_clusters[j];
      double d = 0;
      for (int k = 0; k < 3; ++k) d += (c.mean[k] - other.mean[k]) * (c.mean[k] - other.mean[k]);
      // Dividing by the summed weights makes small clusters count as nearer. A squared distance of
      // 100 between two clusters of 10 pixels gives 100 / 0.2 = 500, between two of 1 pixel only
      // 100 / 2 = 50.
      d /= c.weight + other.weight;
      if (d < dBest) {
        dBest = d;
        nBest = j;
      }
    }
    ColourCluster& into = m_clusters[nBest];
    into.count *= 2;
    into.weight = 1.0 / into.count;
    for (int k = 0; k < 3; ++k) into.mean[k] = (into.mean[k] + other.mean[k]) / 2;
  }
  // m_clusters keeps the joined clusters behind the first 240, so loops over the result must use
  // m_nClusterCount and not the vector's size. The return value still counts the cells before
  // joining.
  if (m_nClusterCount > kMaxClusters) m_nClusterCount = kMaxClusters;
  ClearPalette(&m_adaptivePalette);
  m_adaptivePalette.count = static_cast<SHORT>(m_nClusterCount);
  for (LONG i = 0; i < m_nClusterCount; ++i) {
    const ColourCluster& c = m_clusters[i];
    m_adaptivePalette.entries[i] = {static_cast<SHORT>(i), static_cast<SHORT>(static_cast<int>(c.mean[0] + 0.5) & 255),
                                    static_cast<SHORT>(static_cast<int>(c.mean[1] + 0.5) & 255),
                                    static_cast<SHORT>(static_cast<int>(c.mean[2] + 0.5) & 255)};
  }
  // Standard colours can take the palette's count beyond m_nClusterCount, up to 256. With 240
  // clusters nothing is added and the count stays at 240.
  if (m_nClusterCount < kMaxClusters) CompleteWithStandardColours(&m_adaptivePalette);
  return nNonEmpty;
}

StageStatus TpalDiffusion::AfterClose() {
  // A pass that saw fewer lines than the image has builds no palette, and collecting stays on.
  if (m_nLinesSeen == m_descInput.lines && m_bCollect && m_descInput.format == kFormatRgb16) {
    m_nLinesSeen = 0;
    BuildAdaptivePalette();
    // Kind 3 shows the adaptive palette, so it is installed at once. For other kinds it is only
    // stored, until BuildPalette or a reader of kPaletteParam2 asks for it.
    if (m_nPaletteKind == 3 && m_nClusterCount > 0) {
      SetPalette(m_adaptivePalette);
      MakeWiaPalette();
      Touch(kPaletteParam6);
    }
    // The cells may be emptied only now that the palette is built. Clearing m_bCollect ends the
    // request, so another adaptive palette needs a new one.
    ClearCells();
    m_bCollect = 0;
  }
  return Tdiffusion::AfterClose();
}
