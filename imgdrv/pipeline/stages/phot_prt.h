// The photo tone stage of reflective prints: feeds the print analyser and maps
// the pixels through its channel curves, or its print curve for grey.
#pragma once

#include "pipeline/analysis/auto_color_print.h"
#include "pipeline/stages/photo.h"

class TphotPrt : public Tphoto {
 public:
  explicit TphotPrt(RootSlot* pRoot);
  ~TphotPrt() override;

  void OnKeyChanged(LONG nKey) override;
  void RegisterKeys() override;
  void UnregisterKeys() override;
  StageStatus OnOpen() override;
  StageStatus Configure() override;

  TautoColorPrint& Print() { return *m_pPrint; }

 protected:
  void TouchToneKeys() override;

 private:
  TautoColorPrint* m_pPrint;
};
