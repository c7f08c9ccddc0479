#include "pipeline/engine/vellux.h"

#include "pipeline/models/image_model.h"

struct CVellux::PROFILE_RECORDS {};

CVellux::CVellux() : m_pProfile(std::make_unique<PROFILE_RECORDS>()) {}

CVellux::~CVellux() { m_sinks.clear(); }

LONGLONG CVellux::GetValue(LONG, LONGLONG*) { return 0; }
void CVellux::PutValue(LONG, LONGLONG) {}
void CVellux::OnKeyChanged(LONG) {}

HRESULT CVellux::Unadvise(LONG lCookie) {
  if (lCookie == 0) return E_INVALIDARG;
  m_sinks.erase(lCookie);
  return S_OK;
}

HRESULT CVellux::Advise(CVelluxEvents* pSink, LONG* plCookie) {
  if (!pSink || !plCookie) return E_POINTER;
  m_sinks[++m_nNextCookie] = pSink;
  *plCookie = m_nNextCookie;
  return S_OK;
}

HRESULT CVellux::ScanBegin() { return S_OK; }
HRESULT CVellux::ScanEnd() { return S_OK; }
HRESULT CVellux::SetInputStream(IStream* pStream) {
  if (!pStream) return E_INVALIDARG;
  m_pInputStream = pStream;
  return S_OK;
}
HRESULT CVellux::ResetInput(IStream* pStream) { return pStream ? S_OK : E_INVALIDARG; }
HRESULT CVellux::SetOutputStream(IStream* pStream) { return pStream ? S_OK : E_INVALIDARG; }
HRESULT CVellux::GetBytesWritten(ULONG* pcbWritten) { return pcbWritten ? S_OK : E_INVALIDARG; }
HRESULT CVellux::Abort() { return S_OK; }
HRESULT CVellux::WriteOutput(const void* pData, ULONG, DWORD) { return pData ? S_OK : E_INVALIDARG; }
HRESULT CVellux::Initialize() { return S_OK; }
HRESULT CVellux::ChainOpen() { return S_OK; }
HRESULT CVellux::ProcessAvailable() { return S_OK; }
HRESULT CVellux::Finish() { return S_OK; }
HRESULT CVellux::SetTransparency(BOOL, BOOL) { return S_OK; }
HRESULT CVellux::CopyItemPropertiesToKeys(CBaseProperty*) { return S_OK; }
HRESULT CVellux::PushValuesToWia(CBaseProperty*) { return S_OK; }
void CVellux::ApplyDefaults() {}
void CVellux::TouchProfileKeys() {}
HANDLE CVellux::OpenDiagnosticFile(int) { return nullptr; }
void CVellux::DeliverHeader() {}
void CVellux::DeliverData() {}
void CVellux::DeliverEnd() {}
void CVellux::CallSinks(LONG, ULONG, LONG, BYTE*) {}
void CVellux::CloseCookedDump() {}
