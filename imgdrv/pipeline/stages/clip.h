// Marks clipped extremes inside a rectangle: near-white pixels become black
// and near-black pixels white (the roles exchange on an inverted image).
#pragma once

#include "pipeline/stages/crop.h"
#include "pipeline/stages/tlut.h"

class Tclip : public Tlut {
 public:
  explicit Tclip(RootSlot* pRoot);
  ~Tclip() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void OnKeyChanged(LONG nKey) override;
  // No mapping of their own: the record goes upstream, the table downstream.
  StageStatus MapSample(SampleRecord* pRecord) override { return Transform::MapSample(pRecord); }
  StageStatus MapTableUp(ColourTable* pTable) override { return Transform::MapTableUp(pTable); }
  StageStatus MapTableDown(ColourTable* pTable) override { return Transform::MapTableDown(pTable); }
  void RegisterKeys() override;
  void UnregisterKeys() override;
  StageStatus OnOpen() override;
  StageStatus ProcessLines(LONG& nLines, LineBuffer* pBuffer) override;

 private:
  // Identity, with 65280 .. 65535 black when clipping white and 0 .. 255
  // white when clipping black; false when the map cannot be made.
  bool RebuildMap();

  BYTE m_bClipWhite = 0;
  BYTE m_bClipBlack = 0;
  BYTE m_bInverted = 0;
  CropRect m_area = {0, 0, 0, 0};
  LONG m_nLineCount = 0;
  LONG m_nReserved[2] = {1, 1};
};
