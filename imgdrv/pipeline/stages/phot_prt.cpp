/*
 * Adapts the photo tone stage to prints: it attaches a print analyser and offers the manual
 * highlight, shadow and midtone keys beside the automatic ones. Key changes leave pending requests
 * for exposure and colour, while OnOpen and Configure pass the options and the kind of image to
 * the analyser.
 */
#include "pipeline/stages/phot_prt.h"

#include "pipeline/engine/keys.h"

TphotPrt::TphotPrt(RootSlot* pRoot) : Tphoto(pRoot) {
  m_pPrint = new TautoColorPrint(pRoot);
  AttachAnalysis(m_pPrint);
  TphotPrt::RegisterKeys();
}

TphotPrt::~TphotPrt() { TphotPrt::UnregisterKeys(); }

void TphotPrt::RegisterKeys() {
  for (LONG nKey : {kHighlight, kShadow, kMidtone, kAutoHighlight, kAutoShadow, kAutoMidtone, kHueX, kHueY})
    Provide(nKey);
  Listen(kAutoAnalysisChanged);
  Listen(kAnalysisDirty);
  Listen(kDataType);        // no effect on the stage
  Listen(kDefaultsApplied);  // no effect on the stage
  ListenSync(kExposureAuto);
  ListenSync(kColorAuto);
  ListenSync(kInvert);
  ListenSync(kOptColorCorrection);
}

void TphotPrt::UnregisterKeys() {
  for (LONG nKey : {kHighlight, kShadow, kMidtone, kAutoHighlight, kAutoShadow, kAutoMidtone, kHueX, kHueY})
    Unprovide(nKey);
}

void TphotPrt::OnKeyChanged(LONG nKey) {
  // A print's requests are only ever raised here; a pass clears them.
  if (nKey == kExposureAuto) {
    if (!m_bExposurePending) m_bExposurePending = Get(kExposureAuto) != 0;
  } else if (nKey == kColorAuto) {
    if (!m_bColorPending) m_bColorPending = Get(kColorAuto) != 0;
  } else if (nKey == kOptColorCorrection) {
    if (Get(kModelAlive)) {
      // Unlike the branches above, this one assigns the colour request outright, so it can also
      // withdraw it when both options are off.
      m_bExposurePending = 1;
      m_bColorPending = Get(kOptColorCorrection) != 0 || Get(kOptAutoColor) != 0;
    }
  } else {
    Tphoto::OnKeyChanged(nKey);
  }
}

StageStatus TphotPrt::OnOpen() {
  m_pPrint->SetLevelOptions(0, static_cast<LONG>(Get(kPrintParam20085)));
  return Tphoto::OnOpen();
}

StageStatus TphotPrt::Configure() {
  // SetGreyImage comes first because the analyser is then given m_bGreyImage.
  SetGreyImage(m_descInput.channels == 1);
  m_pPrint->SetGreyImage(m_bGreyImage);
  ChooseAnalysisArea();
  return kStatusOk;
}

void TphotPrt::TouchToneKeys() {
  // The base announces its own keys; the three manual ones are provided by this class and must be
  // added.
  Tphoto::TouchToneKeys();
  Touch(kHighlight);
  Touch(kShadow);
  Touch(kMidtone);
}
