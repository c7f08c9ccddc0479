// The photo tone stage of colour negative film: feeds the negative analyser
// (the central part of the frame fully, the rest sparsely and for the film
// base) and maps the film through its three film curves into a positive.
#pragma once

#include "pipeline/analysis/auto_color_negative.h"
#include "pipeline/stages/photo.h"

class TphotNeg : public Tphoto {
 public:
  explicit TphotNeg(RootSlot* pRoot);
  ~TphotNeg() override;

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  void RegisterKeys() override;
  void UnregisterKeys() override;
  // FetchCurves, and the entries of the common map.
  const WORD* FetchCurvesAndCommon();

  TautoColorNegative& Negative() { return *m_pNegative; }

 protected:
  void FeedAnalyser(LONG nLines, LineBuffer* pBuffer) override;
  void BeforeFeed(LONG nLines, LineBuffer* pBuffer) override;

 private:
  TautoColorNegative* m_pNegative;
};
