// Holds the scan's data type (kDataType) and reduces 16-bit colour to grey
// (the green sample) when the data type asks for grey.
#pragma once

#include "pipeline/stages/transform.h"

class Timtyp : public TransformSW {
 public:
  explicit Timtyp(RootSlot* pRoot);
  ~Timtyp() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void OnKeyChanged(LONG nKey) override;
  void RegisterKeys() override;
  void UnregisterKeys() override;
  StageStatus Read(LONG& nLines, LineBuffer* pBuffer) override;
  StageStatus OnOpen() override;
  StageStatus Configure() override;
  StageStatus AfterClose() override;
  // An encoded colour scan (formats 5, 6) is asked for as encoded grey (21)
  // when the target is an 8- to 12-bit grey; nothing is handed over (status 2).
  StageStatus OfferToScanner(TscanControl* pControl) override;

  // The target format from the data type, the source depth and the depth byte.
  void ChooseFormat();
  LONG TargetFormat() const { return m_nTargetFormat; }
  void SetTargetFormat(LONG nFormat) { m_nTargetFormat = nFormat; }

 private:
  bool ReducesToGrey() const { return m_descInput.format == kFormatRgb16 && m_descOutput.channels == 1; }

  LONG m_nTargetFormat = 0;
  LONG m_nDataType = 3;
  BYTE m_bHighDepth = 0;
  BYTE m_bFlag = 0;
  LineBuffer m_work;
  LONG m_nUnused1 = 1;
  LONG m_nUnused2 = 1;
};
