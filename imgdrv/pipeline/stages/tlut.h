// The LUT stage: one common tone map or three per-sample tone maps applied to
// the chain's 16-bit samples, one table lookup a sample.
#pragma once

#include "pipeline/stages/tonemap.h"
#include "pipeline/stages/transform.h"

class Tlut : public TransformSW {
 public:
  enum : SHORT { kModeCommon = 1, kModePerSample = 3, kModePerSampleThenCommon = 4 };

  explicit Tlut(RootSlot* pRoot);
  ~Tlut() override;

  // Composes the common map into the record's tone maps (single-map mode);
  // 3 when the record carries none, else 2: the stage keeps its own work.
  StageStatus OfferToScanner(TscanControl* pControl) override;
  StageStatus MapSample(SampleRecord* pRecord) override;
  StageStatus MapTableUp(ColourTable* pTable) override;
  StageStatus MapTableDown(ColourTable* pTable) override;
  StageStatus OnOpen() override;
  StageStatus ProcessLines(LONG& nLines, LineBuffer* pBuffer) override;

  // The stage owns the maps it is given; a subclass that lends maps clears
  // them before it goes.
  void SetCommonMap(Ttonemap* pMap);
  void SetSampleMap(int nSample, Ttonemap* pMap);
  Ttonemap* CommonMap() const { return m_pCommonMap; }
  Ttonemap* SampleMap(int nSample) const { return m_pSampleMap[nSample]; }
  void SetMode(SHORT nMode) { m_nMode = nMode; }
  SHORT Mode() const { return m_nMode; }
  void SetBypass(bool bBypass) { m_bBypass = bBypass; }
  bool IsBypass() const { return m_bBypass != 0; }

 protected:
  // Whether the maps the mode needs for this input are all there.
  bool MapsReady(bool bThreeSamples) const;
  WORD Forward(int nSample, WORD v) const;
  WORD Inverse(int nSample, WORD v);

  BYTE m_bBypass = 0;
  Ttonemap* m_pSampleMap[3] = {nullptr, nullptr, nullptr};
  Ttonemap* m_pCommonMap = nullptr;
  SHORT m_nMode = kModeCommon;
};
