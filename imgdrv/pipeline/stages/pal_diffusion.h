// The diffusion stage of palette colour output: the palette follows the data
// type and the palette kind (standard, colour cube, adaptive, the user's),
// and a collecting pass builds an adaptive palette of at most 240 colours.
#pragma once

#include <memory>
#include <vector>

#include "pipeline/stages/diffusion.h"
#include "pipeline/stages/tonemap.h"

// The colour cells of a collecting pass: one per 4-bit red, green and blue.
struct ColourCell {
  LONG count;
  double sum[3];
  double sumSquares[3];
};

struct ColourCluster {
  LONG index;
  LONG count;
  double weight;  // 1 / count
  double mean[3];
  double variance;
};

// Adds black, white, light grey, the greys, the colour cube and the red,
// green and blue ramps that the palette lacks, while it has room.
void CompleteWithStandardColours(PaletteRecord* pPalette);

class TpalDiffusion : public Tdiffusion {
 public:
  static constexpr int kMaxClusters = 240;

  explicit TpalDiffusion(RootSlot* pRoot, DisplayDepthFn pfnDisplay = NoDisplayDepth);
  ~TpalDiffusion() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void OnKeyChanged(LONG nKey) override;
  StageStatus ProcessLines(LONG& nLines, LineBuffer* pBuffer) override;
  StageStatus Configure() override;
  StageStatus AfterClose() override;

  // The palette for the data type and kind, then the WIA palette.
  void BuildPalette();
  // The adaptive palette from the collected cells; the number of non-empty cells.
  LONG BuildAdaptivePalette();
  void AddPixels(const WORD* pSamples, size_t nPixels);

  const PaletteRecord& AdaptivePalette() const { return m_adaptivePalette; }
  LONG ClusterCount() const { return m_nClusterCount; }

 protected:
  void CollectLines(const LineBuffer& lines, LONG nLines) override;

 private:
  void ClearCells();

  PaletteRecord m_adaptivePalette;
  PaletteRecord m_userPalette;
  std::vector<ColourCell> m_cells;
  std::vector<ColourCluster> m_clusters;
  LONG m_nClusterCount = 0;
  BYTE m_bCollect = 0;
  BYTE m_aClusterArea[16] = {};
  std::unique_ptr<Ttonemap> m_pGammaMap;
  LONG m_nLinesSeen = 0;
};
