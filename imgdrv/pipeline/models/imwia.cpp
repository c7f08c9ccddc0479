/*
 * Answers the chain commands through its own neuron and makes a new sink for each image. The open
 * and attach-sink commands both rebuild the chain through BuildWithNewSink. Open leaves it ready
 * for process commands to pull rows and a finish command to drain and close it, while attach-sink
 * runs the whole image at once.
 */
#include "pipeline/models/imwia.h"

#include <new>

#include "pipeline/engine/keys.h"

TIMWia::TIMWia(RootSlot* pRoot) : TimageModel(pRoot), m_pConv8(new (std::nothrow) Tconv8(pRoot)) {
  m_pNeuron = std::make_unique<Neuron<TIMWia>>(pRoot, this, nullptr, nullptr, &TIMWia::OnCommand);
  for (LONG k : {kCmdAttachSink, kCmdProcess, kCmdOpen, kCmdFinish}) m_pNeuron->Listen(k);
}

TIMWia::~TIMWia() {
  // The neuron goes first so that no command arrives during teardown, and the tail is cleared
  // before the sink it points to is freed.
  m_pNeuron.reset();
  if (m_bChainOpen) CloseChain();
  m_pChainTail = nullptr;
  m_pSink.reset();
  if (m_pConv8) m_pConv8->Unlink();
  m_pConv8.reset();
}

StageStatus TIMWia::BuildWithNewSink() {
  if (m_bChainOpen) CloseChain();  // an image left unfinished
  m_pChainTail = nullptr;
  m_pSink.reset();
  if (m_pConv8) m_pConv8->Unlink();
  m_pSink.reset(new (std::nothrow) TWiaDest(m_pRoot));
  if (!m_pSink) return kStatusFailure;
  m_pSink->SetActive(true);
  const StageStatus st = Prepare();
  if (st) return st;
  Transform* pPost = BuildPostChain(BuildScannerChainWithCrop());
  if (!pPost || !m_pConv8) {
    // Without a source there is no chain; the sink alone fails to open.
    m_pSink->SetSource(nullptr);
    m_pChainTail = m_pSink.get();
    return kStatusOk;
  }
  m_pConv8->SetSource(pPost);
  m_pSink->SetSource(m_pConv8.get());
  m_pConv8->SetTargetLayout(m_pSink->FileLayout());
  m_pChainTail = m_pSink.get();
  return kStatusOk;
}

StageStatus TIMWia::OpenForDelivery() {
  const StageStatus st = BuildWithNewSink();
  if (st) return st;
  // BuildWithNewSink also returns kStatusOk without a source, so the lone sink is caught here and
  // OnCommand publishes kStatusNoSource.
  if (!m_pSink->Upstream()) {
    m_pChainTail = nullptr;
    return kStatusNoSource;
  }
  return OpenTail();
}

void TIMWia::OnCommand(LONG nKey) {
  switch (nKey) {
    case kCmdOpen: {
      const StageStatus st = OpenForDelivery();
      if (st) Node().Set(kErrorCode, st);
      return;
    }
    case kCmdAttachSink:
      if (BuildWithNewSink() == kStatusOk) RunWholeImage(0);
      Finish();
      return;
    case kCmdProcess:
      PullAvailable();
      return;
    case kCmdFinish:
      if (!m_bChainOpen) return;  // closed by a failure: nothing more to announce
      if (DrainShortImage() != kStatusOk) return;
      Node().Touch(kEndOfImage);
      CloseChain();
      Finish();
      return;
    default: return;
  }
}
