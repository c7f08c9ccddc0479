// cImageModel: the model the engine facade makes. It adds the post-processing
// stages and chooses the post chain by the media (reflective, slide,
// negative) and the data type (black and white, grey, colour).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "pipeline/models/imwia.h"
#include "pipeline/stages/apply_standard_gamma.h"
#include "pipeline/stages/clip.h"
#include "pipeline/stages/exposure_settings.h"
#include "pipeline/stages/histo_tran.h"
#include "pipeline/stages/imtyp.h"
#include "pipeline/stages/inter_image.h"
#include "pipeline/stages/linearize.h"
#include "pipeline/stages/matrix_sw.h"
#include "pipeline/stages/mirror.h"
#include "pipeline/stages/negative.h"
#include "pipeline/stages/pal_diffusion.h"
#include "pipeline/stages/phot_neg.h"
#include "pipeline/stages/phot_prt.h"
#include "pipeline/stages/phot_transparency.h"
#include "pipeline/stages/rotate90.h"
#include "pipeline/stages/sharp.h"
#include "pipeline/stages/threshold.h"

enum class MEDIA { kReflective, kSlide, kNegative };

class cImageModel : public TIMWia {
 public:
  explicit cImageModel(RootSlot* pRoot);
  ~cImageModel() override;

  StageStatus EnableStatistics() override;
  StageStatus DisableStatistics() override;
  StageStatus SuspendClip() override;
  StageStatus RestoreClip() override;
  StageStatus Prepare() override { return SuspendClip(); }
  StageStatus Finish() override { return RestoreClip(); }
  void ListenToKeys() override;
  TBmpFileSource* CreateSource() override;
  Transform* BuildPostChain(Transform* pUpstream) override;
  BYTE MapSampleThroughChain(SampleRecord* pSample) override;

  // Called whenever a builder makes a photo tone stage anew, so that the
  // settings written while it was absent reach it.
  void SetPhotoStageMade(std::function<void()> fn) { m_fnPhotoStageMade = std::move(fn); }
  // The media the post chain is built for now.
  MEDIA Media();
  // The stages between the upstream and the post chain's end, in order.
  const std::vector<Transform*>& PostChain() const { return m_postChain; }
  TphotPrt* PhotPrt() const { return m_pPhotPrt.get(); }
  TphotTransparency* PhotTransparency() const { return m_pPhotTransparency.get(); }
  TphotNeg* PhotNeg() const { return m_pPhotNeg.get(); }
  TmatrPrint* MatrPrint() const { return m_pMatrPrint.get(); }
  TmatrSlide* MatrSlide() const { return m_pMatrSlide.get(); }
  TmatrixSW* MatrixSW() const { return m_pMatrixSW.get(); }
  Tsharp* SharpStage() const { return m_pSharp.get(); }

 private:
  void OnPostKeyChanged(LONG nKey);
  LONGLONG GetPostValue(LONG nKey, LONGLONG* pOut);
  void PutPostValue(LONG nKey, LONGLONG llValue);
  // The media-only stages: those of the other media go, the missing ones
  // are made.
  void PrepareStages(MEDIA eMedia);
  void UnlinkPostStages();
  // A new TbiselSharp5 or TsharpMap in the sharpening place.
  void PlaceSharpener(bool bBisel);
  template <class T>
  void Make(std::unique_ptr<T>& p, bool* pPhotoMade = nullptr);

  std::unique_ptr<Timtyp> m_pImtyp;
  std::unique_ptr<TmatrPrint> m_pMatrPrint;
  std::unique_ptr<TlinearizePrint> m_pLinearizePrint;
  std::unique_ptr<TnegScanLinearize> m_pNegScanLinearize;
  std::unique_ptr<TphotNeg> m_pPhotNeg;
  std::unique_ptr<TmatrixSW> m_pMatrixSW;
  std::unique_ptr<TpaperInterImage> m_pPaperInterImage;
  std::unique_ptr<TtransparencyLinearize> m_pTransparencyLinearize;
  std::unique_ptr<TphotTransparency> m_pPhotTransparency;
  std::unique_ptr<TmatrSlide> m_pMatrSlide;
  std::unique_ptr<TapplyStandardGamma> m_pStandardGamma;
  std::unique_ptr<ThistoTran> m_pHistoTran;
  std::unique_ptr<TexposureSettings> m_pExposureSettings;
  std::unique_ptr<Tclip> m_pClip;
  std::unique_ptr<Tmirror> m_pMirror;
  std::unique_ptr<Trotate90> m_pRotate90;
  std::unique_ptr<TsharpListener> m_pSharpListener;
  std::unique_ptr<TphotPrt> m_pPhotPrt;
  std::unique_ptr<Tsharp> m_pSharp;  // a TsharpMap or a TbiselSharp5
  std::unique_ptr<Tthreshold> m_pThreshold;
  std::unique_ptr<TpalDiffusion> m_pPalDiffusion;
  std::unique_ptr<Tnegative> m_pNegative;
  std::unique_ptr<Neuron<cImageModel>> m_pPostNeuron;
  BYTE m_bPostFlag20118 = 0;
  BYTE m_bPostFlag20347 = 0;
  BYTE m_bSavedClip1 = 0;
  BYTE m_bSavedClip2 = 0;
  LONG m_nPostFlag20119 = 1;
  BYTE m_bKeepClip = 0;
  std::vector<Transform*> m_postChain;
  std::function<void()> m_fnPhotoStageMade;
};
