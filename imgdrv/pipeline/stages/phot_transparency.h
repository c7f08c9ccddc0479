// The photo tone stage of slides: feeds the slide analyser, neutralises each
// pixel against the film's white points through the surround map built from
// the midtone, then maps the pixels through the channel curves.
#pragma once

#include "pipeline/analysis/auto_color_transparency.h"
#include "pipeline/stages/photo.h"
#include "pipeline/stages/transparency_surround.h"

class TphotTransparency : public Tphoto {
 public:
  explicit TphotTransparency(RootSlot* pRoot);
  ~TphotTransparency() override;

  void RegisterKeys() override;
  void UnregisterKeys() override;
  // Active for 16-bit colour only; builds the surround map (2 without memory).
  StageStatus Configure() override;

  TautoColorTransparency& Transparency() { return *m_pTransparency; }
  const Ttonemap& SurroundMap() const { return m_surroundMap; }
  TtransparencySurround& Surround() { return m_surround; }
  // The process-wide half-density map the slide stages share; null while no
  // stage exists (or it could not be made).
  static const Ttonemap* SharedDensityMap();

 protected:
  void AfterFeed(LONG nLines, LineBuffer* pBuffer) override;
  LONG HueCast() const override { return kCastHighlight; }

 private:
  // The midtone as a density curve, never more than log10(6) below the identity.
  bool BuildSurroundMap();

  TautoColorTransparency* m_pTransparency;
  TtransparencySurround m_surround;
  Ttonemap m_surroundMap;
};
