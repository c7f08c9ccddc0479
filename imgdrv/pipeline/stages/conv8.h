// The last stage before a sink: the chain's 16-bit samples (or the 8-bit,
// 4-bit and bi-level lines that passed the chain) become the sink's line
// layout, for example 8-bit blue, green, red BMP rows padded to 4 bytes.
#pragma once

#include "pipeline/stages/transform.h"

class Tconv8 : public TransformSW {
 public:
  enum : LONG {
    kLayoutPixel32 = 3,  // 0, R, G, B; grey inverted
    kLayoutBmp = 4,      // B, G, R or grey, rows padded to 4 bytes
    kLayoutPacked = 5,   // 5 to 7: R, G, B or grey, rows not padded
    kLayoutWide = 8,     // 16-bit R, G, B
    kLayoutWideBgr = 10, // 16-bit B, G, R
  };

  explicit Tconv8(RootSlot* pRoot);

  StageStatus Read(LONG& nLines, LineBuffer* pBuffer) override;
  StageStatus UpstreamChanged() override;
  StageStatus MapSample(SampleRecord* pRecord) override;
  StageStatus Configure() override;
  StageStatus AfterClose() override;

  void SetTargetLayout(LONG nLayout);
  LONG TargetLayout() const { return m_nTargetLayout; }
  // 16-bit grey goes out as 4-bit grey (two pixels a byte) for a sink that
  // wants it.
  void SetGrey4(bool bOn) { m_bGrey4 = bOn; }
  // Set, lines and sample queries pass the stage unchanged.
  void SetBypass(bool bOn) { m_bBypass = bOn; }

  // Converts nLines lines laid out by `in` into lines laid out by `out`.
  void ConvertLines(const ImageDescriptor& in, const ImageDescriptor& out, const BYTE* pIn, BYTE* pOut,
                    LONG nLines) const;

 private:
  void DeriveOutput();

  BYTE m_bBypass = 0;
  LONG m_nLinesDone = 0;
  LONG m_nTargetLayout = kLayoutBmp;
  BYTE m_bGrey4 = 0;
  LineBuffer m_work;
};
