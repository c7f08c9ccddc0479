// The stage base of the pull chain. The caller asks the last stage for lines;
// each stage first has its upstream fill the caller's buffer, then transforms
// the lines in place. Every operation returns a 16-bit status.
#pragma once

#include "pipeline/engine/blackboard.h"
#include "pipeline/stages/image_descriptor.h"
#include "pipeline/stages/line_buffer.h"
#include "pipeline/stages/records.h"
#include "pipeline/stages/status.h"
#include "win/types.h"

class TscanControl;

class Transform : public cCollaborator {
 public:
  explicit Transform(RootSlot* pRoot);
  ~Transform() override;

  // Links the upstream both ways.
  virtual StageStatus SetSource(Transform* pUpstream);
  // Takes the stage out of whatever chain it was in, so that no neighbour
  // keeps a link to it when the chains are built anew.
  void Unlink();
  // OnOpen, the upstream's Open (its output becomes both descriptors), then
  // Configure; the first failing status ends it.
  virtual StageStatus Open();
  // BeforeRead, the upstream's Read into the same buffer (the count may come
  // back smaller), then ProcessLines; 22 for a negative count.
  virtual StageStatus Read(LONG& nLines, LineBuffer* pBuffer);
  // OnClose, the upstream's Close (its final line count carried over), then
  // AfterClose; the first failing status of OnClose or the upstream wins.
  virtual StageStatus Close();
  virtual ImageDescriptor* OutputDescriptor();
  virtual StageStatus StatusHook();
  virtual void HookA();
  virtual void HookB();
  virtual StageStatus OfferToScanner(TscanControl* pControl);
  // Refreshes both descriptors from the upstream and tells the downstream.
  virtual StageStatus UpstreamChanged();
  virtual StageStatus QueryUpstreamA(LONG_PTR a, LONG_PTR b);
  virtual StageStatus QueryUpstreamB(LONG_PTR a, LONG_PTR b);
  // What a raw value becomes at this point of the chain.
  virtual StageStatus MapSample(SampleRecord* pRecord);
  virtual StageStatus MapTableUp(ColourTable* pTable);
  virtual StageStatus MapTableDown(ColourTable* pTable);
  virtual void RegisterKeys();
  virtual void UnregisterKeys();
  virtual StageStatus OnOpen();
  // Runs once the input descriptor is known: the stage sets its output
  // descriptor and makes its working memory.
  virtual StageStatus Configure();
  virtual StageStatus BeforeRead(LONG& nLines, LineBuffer* pBuffer);
  virtual StageStatus ProcessLines(LONG& nLines, LineBuffer* pBuffer);
  virtual StageStatus OnClose();
  virtual StageStatus AfterClose();

  Transform* Upstream() const { return m_pUpstream; }
  Transform* Downstream() const { return m_pDownstream; }
  const ImageDescriptor& InputDescriptor() const { return m_descInput; }
  bool IsActive() const { return m_bActive != 0; }
  bool IsHardware() const { return m_bHardware != 0; }

 protected:
  ImageDescriptor m_descInput;
  ImageDescriptor m_descOutput;
  Transform* m_pUpstream = nullptr;
  Transform* m_pDownstream = nullptr;
  BYTE m_bActive = 0;
  BYTE m_bHardware = 0;
};

// A stage done in software: its ProcessLines refuses a negative count or a
// missing buffer.
class TransformSW : public Transform {
 public:
  using Transform::Transform;
  StageStatus ProcessLines(LONG& nLines, LineBuffer* pBuffer) override;
};

// A stage that stands for work done in the scanner, or a source.
class TransformHW : public Transform {
 public:
  explicit TransformHW(RootSlot* pRoot);
};
