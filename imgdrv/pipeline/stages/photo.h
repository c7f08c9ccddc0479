// The photo tone stages' common frame: a LUT stage in per-sample mode whose
// maps are its analyser's curves. While an analysis is pending it hands the
// pixels of its analysis area to the analyser; after a complete pass it has
// the analyser derive a new correction and announces it on the blackboard.
#pragma once

#include <memory>

#include "pipeline/analysis/auto_analysis.h"
#include "pipeline/stages/crop.h"
#include "pipeline/stages/tlut.h"

// first line += line amount, end line -= it (not below the first line);
// the columns likewise.
void Inset(CropRect* pRect, LONG nColumns, LONG nLines);
void Offset(CropRect* pRect, LONG nColumns, LONG nLines);
// Each extent times the factor, rounded and kept within 16 bits.
void ScaleExtent(CropRect* pRect, float fFactor);

// (first + 2 second + third) >> 2 in all three samples of each pixel.
void AverageToGrey(WORD* pPixels, size_t nPixels);
// Every pixel becomes (first, first, first).
void CopyFirstToAll(WORD* pPixels, size_t nPixels);

class Tphoto : public Tlut {
 public:
  explicit Tphoto(RootSlot* pRoot);
  ~Tphoto() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void OnKeyChanged(LONG nKey) override;
  StageStatus OnOpen() override;
  // ChooseAnalysisArea.
  StageStatus Configure() override;
  StageStatus ProcessLines(LONG& nLines, LineBuffer* pBuffer) override;
  StageStatus AfterClose() override;

  void ChooseAnalysisArea();
  void SetColorCorrection(BYTE b);
  bool IsColorCorrection() const { return m_pAnalysis->IsColorCorrection(); }
  void SetGreyImage(BYTE b) { m_bGreyImage = b != 0; }
  bool IsGreyImage() const { return m_bGreyImage != 0; }
  // Runs the analyser's Rebuild and takes its curves as the stage's maps;
  // false when one is missing.
  bool FetchCurves();

  TautoAnalysis& Analysis() { return *m_pAnalysis; }
  const CropRect& AnalysisRect() const { return m_rect; }
  const CropRect& AnalysisArea() const { return m_area; }
  bool IsExposurePending() const { return m_bExposurePending != 0; }
  bool IsColorPending() const { return m_bColorPending != 0; }
  bool IsCorrectionRequested() const { return m_bCorrectionRequested != 0; }

 protected:
  // Takes ownership of the analyser.
  void AttachAnalysis(TautoAnalysis* pAnalysis) { m_pAnalysis.reset(pAnalysis); }
  // The pixels of the lines that go to the analyser (16-bit input only).
  virtual void FeedAnalyser(LONG nLines, LineBuffer* pBuffer);
  // Work on the lines before and after feeding, ahead of the maps.
  virtual void BeforeFeed(LONG, LineBuffer*) {}
  virtual void AfterFeed(LONG, LineBuffer*) {}
  // The cast the hue keys show.
  virtual LONG HueCast() const { return kCastMidtone; }
  virtual void TouchToneKeys();
  void TouchHueKeys();
  bool Pending() const { return m_bExposurePending || m_bColorPending; }
  // The analyser's maps are lent to the LUT, never owned by it.
  void ReleaseCurves();

  BYTE m_bImageCoordinates = 0;
  CropRect m_rect = {0, 0, 0, 0};
  CropRect m_area = {0, 0, 0, 0};
  std::unique_ptr<TautoAnalysis> m_pAnalysis;
  BYTE m_bGreyImage = 0;
  BYTE m_bInverted = 0;
  BYTE m_bExposurePending = 0;
  BYTE m_bColorPending = 0;
  LONG m_nLinesProcessed = 0;
  LONG m_nFeedLine = 0;
  BYTE m_bCorrectionRequested = 0;
};
