// TimageModel: the base of the image models. It owns the scanner-side stages
// (the fixed front of every chain) and the source, holds the model's state
// keys and pulls the chain's lines into its line buffer.
#pragma once

#include <memory>

#include "pipeline/engine/blackboard.h"
#include "pipeline/engine/bmp_source.h"
#include "pipeline/stages/bisel_smooth5.h"
#include "pipeline/stages/conv12.h"
#include "pipeline/stages/conv_for2400.h"
#include "pipeline/stages/crop.h"
#include "pipeline/stages/de_echo.h"
#include "pipeline/stages/descreen.h"
#include "pipeline/stages/smooth5.h"
#include "pipeline/stages/soften_center.h"

class TimageModel {
 public:
  explicit TimageModel(RootSlot* pRoot);
  virtual ~TimageModel();
  TimageModel(const TimageModel&) = delete;
  TimageModel& operator=(const TimageModel&) = delete;

  // Makes the source when there is none and builds the chain unopened.
  virtual StageStatus BuildAndOpenSource();
  virtual void ReleaseSource();
  virtual StageStatus EnableStatistics() { return kStatusOk; }
  virtual StageStatus DisableStatistics() { return kStatusOk; }
  virtual StageStatus SuspendClip() { return kStatusOk; }
  virtual StageStatus RestoreClip() { return kStatusOk; }
  virtual StageStatus ModelHook() { return kStatusOk; }
  // Marks the analyses that are pending, builds the chain and opens it.
  virtual StageStatus StartScan();
  virtual StageStatus Restart();
  virtual void DataTypeChanged();
  virtual void ListenToKeys() {}
  virtual TBmpFileSource* CreateSource() = 0;
  virtual Transform* BuildScannerChain();
  virtual Transform* BuildScannerChainWithCrop();
  virtual Transform* BuildPostChain(Transform* pUpstream) = 0;
  virtual Transform* AttachSink(Transform* pChain) { return pChain; }
  virtual Transform* FinishChain(Transform* pChain) { return pChain; }
  virtual BYTE MapSampleThroughChain(SampleRecord*) { return 0; }
  virtual void OnKeyChanged(LONG nKey);
  virtual LONGLONG GetValue(LONG nKey, LONGLONG* pOut);
  virtual void PutValue(LONG nKey, LONGLONG llValue);

  // Pulls the rows that are complete in the input stream; the first pull of
  // an image takes half of them, so the filter windows have room to fill.
  StageStatus PullAvailable();
  // One read of up to nLines rows from the chain tail; *pGot the rows read.
  StageStatus Pull(LONG nLines, LONG* pGot);
  // Opens the tail, pulls the whole image in pieces of about nBudget bytes
  // (256 KiB below 1) and closes; a failure is published as kErrorCode.
  StageStatus RunWholeImage(LONG nBudget);
  StageStatus CloseChain();
  // An image that came short: the filter windows give up the lines they
  // hold, and those are pulled.
  StageStatus DrainShortImage();
  // Opens the tail and takes its output as the model's image.
  StageStatus OpenTail();

  bool IsChainOpen() const { return m_bChainOpen != 0; }
  Transform* ChainTail() const { return m_pChainTail; }
  TBmpFileSource* Source() const { return m_pSource.get(); }
  const ImageDescriptor& OutputDescriptor() const { return m_outputDescriptor; }
  const LineBuffer& Lines() const { return m_lineBuffer; }
  LONG LinesDone() const { return m_nLinesDone; }
  LONG LinesTotal() const { return m_nLinesTotal; }
  LONG DataType() const { return m_nDataType; }
  Tbuf5* SmoothingStage() const { return m_pSmooth.get(); }
  bool IsAutoColorPending() const { return m_bPendingAutoColor != 0; }
  bool IsAutoExposurePending() const { return m_bPendingAutoExposure != 0; }
  bool IsAutoThresholdPending() const { return m_bPendingAutoThreshold != 0; }

 protected:
  NeuronBase& Node() { return *m_pNeuron; }
  void PaletteRule();
  // Takes the source and the scanner-side stages out of their chain.
  void UnlinkScannerSide();
  void RequestAutoAnalyses();

  RootSlot* m_pRoot;
  std::unique_ptr<TunCompress> m_pUnCompress;
  std::unique_ptr<Tbuf5> m_pSmooth;  // a Tsmooth5 or a TbiselSmooth5
  std::unique_ptr<TdeEcho> m_pDeEcho;
  std::unique_ptr<TconvFor2400> m_pConvFor2400;
  std::unique_ptr<TsoftenCenter> m_pSoftenCenter;
  std::unique_ptr<Tdescreen> m_pDescreen;
  std::unique_ptr<Tcrop> m_pCrop;
  std::unique_ptr<TBmpFileSource> m_pSource;
  Transform* m_pChainTail = nullptr;
  BYTE m_bChainOpen = 0;
  BYTE m_bRecordValid = 0;
  SampleRecord m_record = {};
  LONG m_nLinesDone = 0;
  LONG m_nLinesTotal = 1;
  ImageDescriptor m_outputDescriptor;
  LineBuffer m_lineBuffer{&m_outputDescriptor};
  ULONG m_nWidestLine = 0;  // bytes of the widest line any stage of the chain writes
  LONG m_nScanResolution = 300;
  LONG m_nResolutionX = 200;
  LONG m_nResolutionY = 200;
  BYTE m_bPendingAutoExposure = 0;
  BYTE m_bPendingAutoColor = 0;
  BYTE m_bPendingAutoThreshold = 0;
  BYTE m_bPendingPalette = 0;
  BYTE m_bPendingOptions = 0;
  BYTE m_bOptAutoExposure = 0;
  BYTE m_bOptAutoColor = 0;
  BYTE m_bOpt20091 = 0;
  BYTE m_bOptAutoThreshold = 0;
  BYTE m_bPaletteWanted = 0;
  BYTE m_bOpt20095 = 0;
  BYTE m_bOpt20082 = 0;
  BYTE m_bOpt20083 = 0;
  BYTE m_bOptColorCorrection = 0;
  LONG m_nDataType = 3;

 private:
  void RegisterKeys();
  // The widest line from the tail up to the source, at least 16-bit colour.
  ULONG WidestLine() const;

  std::unique_ptr<Neuron<TimageModel>> m_pNeuron;
};
