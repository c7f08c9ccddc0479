// TIMWia: the image model with the WIA tail (Tconv8 into a TWiaDest made
// anew for every image) and the four chain commands the facade sends.
#pragma once

#include <memory>

#include "pipeline/engine/dib_dest.h"
#include "pipeline/models/image_model.h"
#include "pipeline/stages/conv8.h"

class TIMWia : public TimageModel {
 public:
  explicit TIMWia(RootSlot* pRoot);
  ~TIMWia() override;

  // Around chain building: the post model suspends clipping for the image
  // and restores it when the image is done.
  virtual StageStatus Prepare() { return kStatusOk; }
  virtual StageStatus Finish() { return kStatusOk; }

  // kCmdOpen: a new sink, the chain built with the crop and the WIA tail,
  // opened for delivery.
  StageStatus OpenForDelivery();
  TWiaDest* Sink() const { return m_pSink.get(); }

 private:
  void OnCommand(LONG nKey);
  // Steps shared by the open and the attach-sink commands.
  StageStatus BuildWithNewSink();

  std::unique_ptr<TWiaDest> m_pSink;
  std::unique_ptr<Tconv8> m_pConv8;
  std::unique_ptr<Neuron<TIMWia>> m_pNeuron;
};
