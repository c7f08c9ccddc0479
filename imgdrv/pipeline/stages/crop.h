// Cuts the scan rectangle (kScanRect, or the companion keys while kCropParam
// is set) out of the image: drops the lines above it, copies the columns
// inside it and stops at its bottom.
#pragma once

#include "pipeline/stages/transform.h"

// A rectangle on the blackboard: first line, first column, end line, end
// column (the ends exclusive).
struct CropRect {
  LONG top;
  LONG left;
  LONG bottom;
  LONG right;
};
static_assert(sizeof(CropRect) == 16);

class Tcrop : public TransformSW {
 public:
  explicit Tcrop(RootSlot* pRoot);
  ~Tcrop() override;

  void OnKeyChanged(LONG nKey) override;
  StageStatus Read(LONG& nLines, LineBuffer* pBuffer) override;
  StageStatus OnOpen() override;
  StageStatus Configure() override;
  StageStatus AfterClose() override;

  // Takes the rectangle from kScanRect (unchanged when the key holds none);
  // a negative first line or column becomes 0.
  void TakeScanRect();
  const CropRect& Rect() const { return m_rect; }

 private:
  BYTE m_bEnabled = 1;
  BYTE m_bBypass = 0;
  LONG m_nLines = 0;
  BYTE m_bCropOn = 0;
  CropRect m_rect = {0, 0, 0, 0};
  LONG m_nSkipped = 0;
  LONG m_nProduced = 0;
  LONG m_nCropLines = 0;
  LONG m_nCropWidth = 0;
  BYTE m_bCropping = 0;  // this open cuts the image
  BYTE m_bCompanionKeys = 0;
  LineBuffer m_work;
};
