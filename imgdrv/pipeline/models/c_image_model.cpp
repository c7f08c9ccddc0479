/*
 * Builds the second half of the image chain, from the scanner-side stages to the final m_pNegative
 * stage. BuildPostChain unlinks the old chain, makes or drops the stages that depend on the media,
 * picks an order by media and data type, and links each stage to the one before it. The settings
 * come from the blackboard through Node(), while m_pPostNeuron answers the keys this class
 * provides and hears the changes it listens to. Stages are allocated without exceptions, so a null
 * pointer is a normal state that linking skips. The clip and statistics methods switch blackboard
 * flags around a run.
 */
#include "pipeline/models/c_image_model.h"

#include <new>

#include "pipeline/engine/keys.h"
#include "pipeline/stages/bisel_sharp5.h"
#include "pipeline/stages/sharp_map.h"

// Fills only an empty place, so a stage that already exists keeps its state. If the allocation
// fails, p stays null and *pPhotoMade is not set.
template <class T>
void cImageModel::Make(std::unique_ptr<T>& p, bool* pPhotoMade) {
  if (p) return;
  p.reset(new (std::nothrow) T(m_pRoot));
  if (p && pPhotoMade) *pPhotoMade = true;
}

// Makes the common stages and those for reflective media. The photo and matrix stages for slides
// and negatives stay null until PrepareStages needs them.
cImageModel::cImageModel(RootSlot* pRoot) : TIMWia(pRoot) {
  Make(m_pMatrPrint);
  Make(m_pMirror);
  Make(m_pRotate90);
  Make(m_pSharpListener);
  Make(m_pImtyp);
  Make(m_pLinearizePrint);
  Make(m_pPhotPrt);
  Make(m_pStandardGamma);
  Make(m_pHistoTran);
  Make(m_pNegScanLinearize);
  Make(m_pPaperInterImage);
  Make(m_pTransparencyLinearize);
  Make(m_pExposureSettings);
  Make(m_pClip);
  Make(m_pThreshold);
  Make(m_pPalDiffusion);
  Make(m_pNegative);
  m_pPostNeuron = std::make_unique<Neuron<cImageModel>>(pRoot, this, &cImageModel::GetPostValue,
                                                        &cImageModel::PutPostValue, &cImageModel::OnPostKeyChanged);
  m_pSharp.reset(new (std::nothrow) TsharpMap(pRoot));
  for (LONG k : {kPostFlag20118, kPostFlag20347, kPostFlag20119}) m_pPostNeuron->Provide(k);
  for (LONG k : {kTransparencyScan, kDataType, kScanResolution, kResolutionX, kResolutionY}) m_pPostNeuron->ListenSync(k);
  ListenToKeys();
}

// The neuron goes first so that no key notice reaches a half-destroyed object. The chain must be
// closed and the tail cleared here, because this class's stages are gone by the time the base
// destructor runs and would otherwise be closed through a dangling pointer.
cImageModel::~cImageModel() {
  m_pPostNeuron.reset();
  if (m_bChainOpen) CloseChain();
  m_pChainTail = nullptr;
  UnlinkPostStages();  // the stages then go in any order
}

void cImageModel::ListenToKeys() {
  for (LONG k : {kDataType, kHighlight, kMidtone, kShadow, 20022, kGammaEnabled, 20330, 20332, 20331, 20052, 20053,
                 kHueX, kHueY, 20056, 20057, kSharpenLevel, kThreshold, kPostFlag20347, kAnalysisRect, kSaturation,
                 kAnalysisDirty, kMatrixDirty, kClipFlag1, kClipFlag2, 20024, 20023, kInvert, kNegativeFilm,
                 kOptFlag20095, kOptColorCorrection, 20195, 20196, 20197, 20198, 20199, 20200, 20201, 20202, 20203,
                 20148})
    m_pPostNeuron->Listen(k);
}

// While statistics are on (20039), any listened change marks the data type
// for the listeners of 20338.
void cImageModel::OnPostKeyChanged(LONG) {
  // The pointer is null while the neuron is being constructed or destroyed, so a notice arriving
  // then is dropped.
  if (m_pPostNeuron && m_pPostNeuron->Get(kExposureFlag20039)) m_pPostNeuron->Touch(kDataTypeAux);
}

LONGLONG cImageModel::GetPostValue(LONG nKey, LONGLONG*) {
  switch (nKey) {
    case kPostFlag20118: return m_bPostFlag20118;
    case kPostFlag20119: return m_nPostFlag20119;
    case kPostFlag20347: return m_bPostFlag20347;
    default: return 0;
  }
}

// kPostFlag20119 is provided but has no branch here, so writing it changes nothing and it keeps
// answering 1.
void cImageModel::PutPostValue(LONG nKey, LONGLONG llValue) {
  if (nKey == kPostFlag20118) m_bPostFlag20118 = llValue != 0;
  if (nKey == kPostFlag20347) m_bPostFlag20347 = llValue != 0;
}

// Each provided flag decides whether one blackboard switch is turned on: kPostFlag20118 for
// kExposureFlag20039, kPostFlag20347 for kHistogramEnable. DisableStatistics uses the same pairs.
StageStatus cImageModel::EnableStatistics() {
  if (m_bPostFlag20118) Node().Set(kExposureFlag20039, 1);
  if (m_bPostFlag20347) Node().Set(kHistogramEnable, 1);
  return kStatusOk;
}

StageStatus cImageModel::DisableStatistics() {
  if (m_bPostFlag20118) Node().Set(kExposureFlag20039, 0);
  if (m_bPostFlag20347) Node().Set(kHistogramEnable, 0);
  return kStatusOk;
}

// Remembers which clip flags were on and turns those off. It must be paired with RestoreClip: a
// second call in between would save the zeros written by the first and lose the original state.
StageStatus cImageModel::SuspendClip() {
  if (m_bKeepClip) return kStatusOk;
  m_bSavedClip1 = Node().Get(kClipFlag1) != 0;
  m_bSavedClip2 = Node().Get(kClipFlag2) != 0;
  if (m_bSavedClip1) Node().Set(kClipFlag1, 0);
  if (m_bSavedClip2) Node().Set(kClipFlag2, 0);
  return kStatusOk;
}

// Only flags that SuspendClip found on are written, so one that was off before stays off.
StageStatus cImageModel::RestoreClip() {
  if (m_bSavedClip1) Node().Set(kClipFlag1, 1);
  if (m_bSavedClip2) Node().Set(kClipFlag2, 1);
  return kStatusOk;
}

// A missing source is reported through kErrorCode as well as by the null result.
TBmpFileSource* cImageModel::CreateSource() {
  TBmpFileSource* pSource = TfileSrc(m_pRoot).Create();
  if (!pSource) Node().Set(kErrorCode, kStatusNoSource);
  if (Node().Get(kBiselSharpen) != 0) PlaceSharpener(true);
  return pSource;
}

void cImageModel::PlaceSharpener(bool bBisel) {
  // The sharpening settings live in the stage: they move to its successor.
  const LONGLONG llParam2 = Node().Get(kSharpParam2);
  // All three settings are read before the reset below, since they go with the old stage. The old
  // stage is destroyed before its successor is constructed, so the two never exist together.
  const LONGLONG llParam1 = Node().Get(kSharpParam1);
  const LONGLONG llLevel = Node().Get(kSharpenLevel);
  m_pSharp.reset();
  if (bBisel) m_pSharp.reset(new (std::nothrow) TbiselSharp5(m_pRoot));
  else m_pSharp.reset(new (std::nothrow) TsharpMap(m_pRoot));
  Node().Set(kSharpParam2, llParam2);
  // Only on or off is carried over for this setting: a value of 5 arrives as 1. The other two keep
  // their numbers.
  Node().Set(kSharpParam1, llParam1 != 0);
  Node().Set(kSharpenLevel, llLevel);
}

// kNegativeFilm counts only while kTransparencyScan is on; without it the media is reflective
// whatever the film flag says.
MEDIA cImageModel::Media() {
  if (Node().Get(kTransparencyScan) == 0) return MEDIA::kReflective;
  return Node().Get(kNegativeFilm) != 0 ? MEDIA::kNegative : MEDIA::kSlide;
}

// Must run after UnlinkPostStages, because it deletes stages that neighbours in the old chain may
// still point to. Building again for the same media deletes nothing that is in use and keeps the
// existing stages.
void cImageModel::PrepareStages(MEDIA eMedia) {
  bool bPhotoMade = false;
  switch (eMedia) {
    case MEDIA::kReflective:
      m_pPhotTransparency.reset();
      m_pPhotNeg.reset();
      m_pMatrixSW.reset();
      m_pMatrSlide.reset();
      Make(m_pMatrPrint);
      Make(m_pPhotPrt, &bPhotoMade);
      Make(m_pStandardGamma);
      break;
    case MEDIA::kSlide:
      m_pMatrPrint.reset();
      m_pPhotNeg.reset();
      m_pMatrixSW.reset();
      m_pPhotPrt.reset();
      Make(m_pPhotTransparency, &bPhotoMade);
      Make(m_pMatrSlide);
      Make(m_pHistoTran);
      break;
    case MEDIA::kNegative:
      m_pPhotPrt.reset();
      m_pMatrSlide.reset();
      m_pPhotTransparency.reset();
      m_pMatrPrint.reset();
      Make(m_pPhotNeg, &bPhotoMade);
      Make(m_pMatrixSW);
      Make(m_pHistoTran);
      break;
  }
  // Called only when the photo stage was really allocated in this pass, not when an existing one
  // was kept.
  if (bPhotoMade && m_fnPhotoStageMade) m_fnPhotoStageMade();
}

// Covers the stages the last chain left out as well, so no link survives from an earlier media or
// data type.
void cImageModel::UnlinkPostStages() {
  for (Transform* p : std::initializer_list<Transform*>{
           m_pImtyp.get(), m_pMatrPrint.get(), m_pLinearizePrint.get(), m_pNegScanLinearize.get(), m_pPhotNeg.get(),
           m_pMatrixSW.get(), m_pPaperInterImage.get(), m_pTransparencyLinearize.get(), m_pPhotTransparency.get(),
           m_pMatrSlide.get(), m_pStandardGamma.get(), m_pHistoTran.get(), m_pExposureSettings.get(), m_pClip.get(),
           m_pMirror.get(), m_pRotate90.get(), m_pSharpListener.get(), m_pPhotPrt.get(), m_pSharp.get(),
           m_pThreshold.get(), m_pPalDiffusion.get(), m_pNegative.get()})
    if (p) p->Unlink();
}

// Returns the new end of the chain, or null with an empty m_postChain when there is no upstream.
// Reflective bilevel with the sharp map gives listener, mirror, print matrix, imtyp, sharp map,
// threshold, negative.
Transform* cImageModel::BuildPostChain(Transform* pUpstream) {
  UnlinkPostStages();
  m_postChain.clear();
  if (!pUpstream) return nullptr;
  const MEDIA eMedia = Media();
  PrepareStages(eMedia);
  const bool bSkipSharpen = Node().Get(kSkipSharpen) != 0;
  const bool bBisel = Node().Get(kBiselSharpen) != 0;
  // The sharpening place holds the stage the current settings ask for.
  if (bBisel ? !dynamic_cast<TbiselSharp5*>(m_pSharp.get()) : !dynamic_cast<TsharpMap*>(m_pSharp.get()))
    PlaceSharpener(bBisel);
  // Stays null with the other sharpener or with sharpening skipped. The lists below can then name
  // it unconditionally, and the linking loop passes over it.
  Transform* pSharpMap = !bBisel && !bSkipSharpen ? m_pSharp.get() : nullptr;

  const LONGLONG llType = Node().Get(kDataType);
  enum { kBilevel, kGrey, kColour } eType;
  // Data type 1 is bilevel only on reflective media and counts as grey on slides and negatives.
  // Values other than 0, 1, 3 and 4 also end up grey.
  if (llType == 0 || (llType == 1 && eMedia == MEDIA::kReflective)) eType = kBilevel;
  else if (llType == 3 || llType == 4) eType = kColour;
  else eType = kGrey;

  std::vector<Transform*> stages;
  if (!bSkipSharpen) {
    stages.push_back(m_pSharpListener.get());
    // This sharpener works near the start, before the mirror, whereas the sharp map is placed
    // after m_pImtyp.
    if (bBisel) stages.push_back(m_pSharp.get());
  }
  stages.push_back(m_pMirror.get());
  auto add = [&](std::initializer_list<Transform*> list) { stages.insert(stages.end(), list); };
  const BYTE bCorrection = Node().Get(kOptColorCorrection) != 0;
  switch (eMedia) {
    case MEDIA::kReflective:
      if (eType == kBilevel) {
        add({m_pMatrPrint.get(), m_pImtyp.get(), pSharpMap, m_pThreshold.get()});
        break;
      }
      add({m_pLinearizePrint.get(), m_pMatrPrint.get(), m_pPhotPrt.get(), m_pExposureSettings.get(),
           m_pStandardGamma.get(), m_pHistoTran.get(), m_pImtyp.get(), pSharpMap});
      if (eType == kColour) {
        add({m_pPalDiffusion.get()});
        if (m_pPhotPrt) m_pPhotPrt->SetColorCorrection(bCorrection);
      }
      break;
    case MEDIA::kSlide:
      if (eType == kBilevel) {
        add({m_pTransparencyLinearize.get(), m_pMatrSlide.get(), m_pImtyp.get(), pSharpMap, m_pThreshold.get()});
      } else if (eType == kGrey) {
        // Grey slides go without m_pMatrSlide, which the bilevel and colour slide chains include.
        add({m_pTransparencyLinearize.get(), m_pPhotTransparency.get(), m_pExposureSettings.get(),
             m_pStandardGamma.get(), m_pHistoTran.get(), m_pImtyp.get(), pSharpMap});
      } else {
        add({m_pTransparencyLinearize.get(), m_pMatrSlide.get(), m_pPhotTransparency.get(), m_pExposureSettings.get(),
             m_pStandardGamma.get(), m_pHistoTran.get(), m_pImtyp.get(), pSharpMap, m_pPalDiffusion.get()});
        if (m_pPhotTransparency) m_pPhotTransparency->SetColorCorrection(bCorrection);
      }
      break;
    case MEDIA::kNegative:
      if (eType == kBilevel) {
        // For bilevel the exposure stage precedes m_pPaperInterImage; for grey and colour it
        // follows m_pMatrixSW.
        add({m_pNegScanLinearize.get(), m_pPhotNeg.get(), m_pExposureSettings.get(), m_pPaperInterImage.get(),
             m_pMatrixSW.get(), m_pImtyp.get(), pSharpMap, m_pThreshold.get()});
        break;
      }
      add({m_pNegScanLinearize.get(), m_pPhotNeg.get(), m_pPaperInterImage.get(), m_pMatrixSW.get(),
           m_pExposureSettings.get(), m_pStandardGamma.get(), m_pHistoTran.get(), m_pImtyp.get(), pSharpMap});
      if (eType == kColour) add({m_pPalDiffusion.get()});
      break;
  }
  stages.push_back(m_pNegative.get());

  // pLast moves only when a stage is linked, so a gap joins its two neighbours directly.
  Transform* pLast = pUpstream;
  for (Transform* p : stages) {
    if (!p) continue;  // a stage that could not be made, or the sharpening left out
    p->SetSource(pLast);
    m_postChain.push_back(p);
    pLast = p;
  }
  return pLast;
}

// Starts at the last stage of the chain. Without that stage the result is 0, which the caller
// takes as no valid record.
BYTE cImageModel::MapSampleThroughChain(SampleRecord* pSample) {
  return m_pNegative ? static_cast<BYTE>(m_pNegative->MapSample(pSample)) : 0;
}
