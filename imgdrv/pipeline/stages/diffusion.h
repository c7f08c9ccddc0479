// Error diffusion of the 16-bit working data to palette indices: two entries
// for black and white, greys, or a colour palette, packed to the output
// format's bits; serpentine scan and an optional pseudo-random dither.
#pragma once

#include <vector>

#include "pipeline/stages/inverse_map.h"
#include "pipeline/stages/palette.h"
#include "pipeline/stages/transform.h"

// The colour depth of the screen, or -1 when there is no screen to ask.
using DisplayDepthFn = int (*)();
// This platform has no screen: every engine runs as on a device without a palette.
int NoDisplayDepth();

class Tdiffusion : public TransformSW {
 public:
  explicit Tdiffusion(RootSlot* pRoot, DisplayDepthFn pfnDisplay = NoDisplayDepth);
  ~Tdiffusion() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void OnKeyChanged(LONG nKey) override;
  void RegisterKeys() override;
  void UnregisterKeys() override;
  // As Transform::Open, with UpstreamChanged before Configure: the output
  // format is known when the stage configures.
  StageStatus Open() override;
  StageStatus UpstreamChanged() override;
  StageStatus MapSample(SampleRecord* pRecord) override;
  StageStatus Read(LONG& nLines, LineBuffer* pBuffer) override;
  StageStatus OnOpen() override;
  StageStatus Configure() override;
  StageStatus AfterClose() override;

  // The LOGPALETTE of the palette for WIA, from the COM task allocator; none
  // when it cannot be had.
  virtual void MakeWiaPalette();
  // Whether the screen needs a palette (8 bits or fewer); the depth keeps its
  // value when there is no screen.
  virtual bool IsPaletteDisplay();
  void RebuildInverseMap();

  const PaletteRecord& Palette() const { return m_palette; }
  const PaletteRecord& WorkingPalette() const { return m_workingPalette; }
  const InverseMap& Map() const { return m_map; }
  const BYTE* WiaPalette() const { return m_pWiaPalette; }
  LONG OutputFormat() const { return m_nOutputFormat; }
  WORD DitherState() const { return m_nDitherState; }
  bool PassesThrough() const { return m_bPassThrough != 0; }
  void SetPalette(const PaletteRecord& palette);

 protected:
  // Lines of the upstream as they arrive, before the diffusion.
  virtual void CollectLines(const LineBuffer&, LONG) {}
  void DiffuseGreyLine(const WORD* pIn, BYTE* pIndices, bool bBackward);
  void DiffuseColorLine(const WORD* pIn, BYTE* pIndices, bool bBackward);
  void PackIndices(const BYTE* pIndices, BYTE* pOut) const;
  WORD NextDither();

  // Set, the stage passes its input through whatever the formats are.
  BYTE m_bBypass = 0;
  BYTE m_bPassThrough = 0;
  LONG m_nLineCount = 0;
  BYTE* m_pWiaPalette = nullptr;
  LineBuffer m_work;
  LONG m_nOutputFormat = kFormatRgb16;
  LONG m_nPaletteKind = 1;
  PaletteRecord m_palette;
  PaletteRecord m_workingPalette;
  BYTE m_bSerpentine = 1;
  LONG m_nWorkerCount = 2;
  SHORT m_nDitherMask = 0;
  WORD m_nDitherState = 0x3042;
  SHORT m_nDitherOffset = 0;
  std::vector<SHORT> m_errorRow;
  std::vector<BYTE> m_indices;
  SHORT m_aCarry[3] = {0, 0, 0};
  InverseMap m_map;
  BYTE m_bMapStale = 1;
  LONG m_nDisplayDepth = 24;
  DisplayDepthFn m_pfnDisplay;
};
