/*
 * Runs a chain of linked stages by recursion: a call on the last stage travels up to the source,
 * and the work is done as the calls return. Open carries image descriptors from the source down,
 * Read passes one buffer and line count through the chain, and Close brings back the final line
 * count. The default hooks do nothing, so a stage overrides only the steps it needs.
 */
#include "pipeline/stages/transform.h"

Transform::Transform(RootSlot* pRoot) : cCollaborator(pRoot) {
  m_descInput.Initialise();
  m_descInput.SetFormat(kFormatRgb8);
  m_descOutput = m_descInput;
}

// Neighbours keep no link to a stage that is gone.
Transform::~Transform() {
  // A neighbour's link is cleared only while it still points here, since SetSource may have
  // pointed it at another stage.
  if (m_pUpstream && m_pUpstream->m_pDownstream == this) m_pUpstream->m_pDownstream = nullptr;
  if (m_pDownstream && m_pDownstream->m_pUpstream == this) m_pDownstream->m_pUpstream = nullptr;
}

void Transform::Unlink() {
  if (m_pUpstream && m_pUpstream->m_pDownstream == this) m_pUpstream->m_pDownstream = nullptr;
  if (m_pDownstream && m_pDownstream->m_pUpstream == this) m_pDownstream->m_pUpstream = nullptr;
  m_pUpstream = m_pDownstream = nullptr;
}

StageStatus Transform::SetSource(Transform* pUpstream) {
  m_pUpstream = pUpstream;
  if (pUpstream) pUpstream->m_pDownstream = this;
  return kStatusOk;
}

StageStatus Transform::Open() {
  // Runs before the upstream opens, so the input descriptor is not yet up to date; work that
  // depends on it belongs in Configure.
  StageStatus st = OnOpen();
  if (st) return st;
  if (m_pUpstream) {
    st = m_pUpstream->Open();
    m_descInput = *m_pUpstream->OutputDescriptor();
    m_descOutput = m_descInput;
    if (st) return st;
  }
  return Configure();
}

StageStatus Transform::Read(LONG& nLines, LineBuffer* pBuffer) {
  if (nLines < 0) return kStatusBadArgument;
  StageStatus st = BeforeRead(nLines, pBuffer);
  if (st) return st;
  if (m_pUpstream) {
    // The count is passed by reference, so ProcessLines sees the number of lines the upstream
    // delivered, not the number requested.
    st = m_pUpstream->Read(nLines, pBuffer);
    if (st) return st;
  }
  return ProcessLines(nLines, pBuffer);
}

StageStatus Transform::Close() {
  const StageStatus stClose = OnClose();
  StageStatus stUpstream = kStatusOk;
  if (m_pUpstream) {
    // The upstream is closed even if OnClose failed, and AfterClose runs in either case, so a
    // failure does not leave the rest of the chain open.
    stUpstream = m_pUpstream->Close();
    if (!stClose) {
      m_descInput = *m_pUpstream->OutputDescriptor();
      // Only the line count is taken over; copying the whole descriptor would undo the output
      // format chosen in Configure.
      if (m_descInput.lines != m_descOutput.lines) m_descOutput.SetLines(m_descInput.lines);
    }
  }
  const StageStatus stAfter = AfterClose();
  if (stClose) return stClose;
  return stUpstream ? stUpstream : stAfter;
}

ImageDescriptor* Transform::OutputDescriptor() { return &m_descOutput; }
StageStatus Transform::StatusHook() { return kStatusFailure; }
void Transform::HookA() {}
void Transform::HookB() {}
StageStatus Transform::OfferToScanner(TscanControl*) { return kStatusFailure; }

StageStatus Transform::UpstreamChanged() {
  if (m_pUpstream) {
    // Refreshed before the downstream is told, because that stage copies its input from this one's
    // output.
    m_descInput = *m_pUpstream->OutputDescriptor();
    m_descOutput = m_descInput;
  }
  return m_pDownstream ? m_pDownstream->UpstreamChanged() : kStatusOk;
}

StageStatus Transform::QueryUpstreamA(LONG_PTR a, LONG_PTR b) {
  return m_pUpstream ? m_pUpstream->QueryUpstreamA(a, b) : kStatusOk;
}

StageStatus Transform::QueryUpstreamB(LONG_PTR a, LONG_PTR b) {
  return m_pUpstream ? m_pUpstream->QueryUpstreamB(a, b) : kStatusOk;
}

StageStatus Transform::MapSample(SampleRecord* pRecord) {
  return m_pUpstream ? m_pUpstream->MapSample(pRecord) : kStatusOk;
}

StageStatus Transform::MapTableUp(ColourTable* pTable) {
  return m_pDownstream ? m_pDownstream->MapTableUp(pTable) : kStatusOk;
}

StageStatus Transform::MapTableDown(ColourTable* pTable) {
  return m_pDownstream ? m_pDownstream->MapTableDown(pTable) : kStatusOk;
}

void Transform::RegisterKeys() {}
void Transform::UnregisterKeys() {}
StageStatus Transform::OnOpen() { return kStatusOk; }
StageStatus Transform::Configure() { return kStatusOk; }
StageStatus Transform::BeforeRead(LONG&, LineBuffer*) { return kStatusOk; }
StageStatus Transform::ProcessLines(LONG&, LineBuffer*) { return kStatusOk; }
StageStatus Transform::OnClose() { return kStatusOk; }
StageStatus Transform::AfterClose() { return kStatusOk; }

StageStatus TransformSW::ProcessLines(LONG& nLines, LineBuffer* pBuffer) {
  return nLines < 0 || !pBuffer ? kStatusBadArgument : kStatusOk;
}

TransformHW::TransformHW(RootSlot* pRoot) : Transform(pRoot) {
  m_bHardware = 1;
  m_pUpstream = nullptr;
}
