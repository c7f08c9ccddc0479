// The facade's life, its own keys, the scan commands and the streams.
#include "pipeline/engine/vellux.h"

#include <cstring>
#include <new>

#include "pipeline/engine/keys.h"
#include "pipeline/engine/trace.h"
#include "pipeline/engine/vellux_records.h"
#include "pipeline/models/c_image_model.h"

namespace {

// The keys the facade provides from Initialize on; the profile keys follow
// once the records are loaded.
constexpr LONG kProvidedKeys[] = {kErrorCode,         kSkipSharpen,       kInputStream,       kOutputStream,
                                  kFeederSelected,    kEngineValue20123,  kSourceDepth8,      kScanRect,
                                  kSuspendRead,       kEngineValue20155,  20318,              kEngineValue20370,
                                  kEngineValue20382,  kEngineValue20384,  kFinishFlag};

// OnKeyChanged acts on the last three keys; a change of the first three reaches it and passes
// through without effect.
constexpr LONG kListenedKeys[] = {kEngineListen20356, kEngineListen20357, kEngineListen20359,
                                  kDibHeader,         kDibData,           kEndOfImage};

}  // namespace

CVellux::CVellux() : m_pProfile(std::make_unique<PROFILE_RECORDS>()) {}

CVellux::~CVellux() {
  // The model was built on this board's root, and its photo-stage callback captures this object,
  // so it goes first, while both still exist.
  m_pModel.reset();
  // The tree goes with the root holder, so this participant leaves it first.
  LeaveBoard();
  m_pRootHolder.reset();
  m_sinks.clear();
  CloseCookedDump();
}

// A repeated call keeps the root and the model it already has. SetRoot comes before Provide,
// Listen and Set, since those work on the tree. The keys are provided before the model is built,
// so a stage that reads one during its construction can be answered by GetValue.
HRESULT CVellux::Initialize() {
  if (!m_pRootHolder) m_pRootHolder.reset(new (std::nothrow) BlackboardRoot);
  if (!m_pRootHolder) return E_OUTOFMEMORY;
  SetRoot(m_pRootHolder->Slot());
  for (LONG nKey : kProvidedKeys) Provide(nKey);
  if (!m_pModel) m_pModel.reset(new (std::nothrow) cImageModel(m_pRoot));
  for (LONG nKey : kListenedKeys) Listen(nKey);
  if (m_pModel) {
    // A stage made later has missed the item keys set so far; the callback sends the kept values
    // again.
    m_pModel->SetPhotoStageMade([this] { ReplayItemKeys(); });
    ApplyDefaults();
  } else {
    PipelineTrace("CVellux::Initialize: the image model could not be made\n");
  }
  m_bInitialised = 1;
  return m_pModel ? S_OK : E_FAIL;
}

void CVellux::ApplyDefaults() {
  static constexpr std::pair<LONG, LONGLONG> kDefaults[] = {
      {kPostFlag20118, 1}, {kPostFlag20347, 1},  {kThresholdMode, 1}, {kOptAutoThreshold, 1},
      {kSharpParam1, 1},   {kPostFlag20119, 1},  {kInvert, 0},        {kSourceValue20228, 0},
      {kSmoothingOn, 1},   {kOptFlag20095, 0},   {kOptFlag20083, 0},  {kOptFlag20082, 0}};
  // The values go in first and kDefaultsApplied is touched last, so its listeners find the whole
  // set in place.
  for (const auto& [nKey, llValue] : kDefaults) Set(nKey, llValue);
  Touch(kDefaultsApplied);
}

HRESULT CVellux::Unadvise(LONG lCookie) {
  // Advise increments before it hands out a cookie, so 0 never names a sink.
  if (lCookie == 0) return E_INVALIDARG;
  m_sinks.erase(lCookie);
  return S_OK;
}

HRESULT CVellux::Advise(CVelluxEvents* pSink, LONG* plCookie) {
  if (!pSink || !plCookie) return E_POINTER;
  // The same sink advised twice gets two cookies and is called twice. The map does not own its
  // sinks, so a sink must stay alive until its Unadvise.
  m_sinks[++m_nNextCookie] = pSink;
  *plCookie = m_nNextCookie;
  return S_OK;
}

HRESULT CVellux::ScanBegin() {
  // The flag makes repeated calls harmless: until ScanEnd clears it, another ScanBegin returns
  // S_OK without rebuilding the chain.
  if (m_bInitialised && !m_bScanBegun) {
    m_bScanBegun = 1;
    Touch(kCmdRebuildChain);
  }
  return S_OK;
}

HRESULT CVellux::ScanEnd() {
  m_bScanEnded = 1;
  // The input stream pointer is still set during this touch, so a listener that asks for
  // kInputStream here gets the old stream; it is cleared afterwards.
  Touch(kScanEnd);
  m_bScanBegun = 0;
  // The stream is not held: once the page is over it may go, and a chain
  // rebuilt later (a change of media) must not read from it.
  m_pInputStream = nullptr;
  return S_OK;
}

HRESULT CVellux::ChainOpen() {
  // DeliverEnd takes the number of delivered rows from this block, so a value left from the
  // previous page would hide a short image.
  for (LONG& n : m_lastBlock) n = 0;
  m_nImageHeight = m_nImageWidth = m_nImageBitCount = 0;
  m_bAborted = 0;
  // The scanner scanned only the selected area: the chain must not cut it
  // again when the crop takes its rectangle at configure.
  for (LONG& n : m_scanRect) n = 0;
  // The status must be cleared before kCmdOpen: a stage reports failure by setting kErrorCode
  // during the touch, and the return value is taken from that.
  Set(kErrorCode, 0);
  Touch(kCmdOpen);
  return m_nPipelineStatus ? E_FAIL : S_OK;
}

HRESULT CVellux::ProcessAvailable() {
  // CopyItemPropertiesToKeys fills the rectangle again on each write of item properties, which can
  // happen after ChainOpen, so it is zeroed and announced before rows are pulled.
  for (LONG& n : m_scanRect) n = 0;
  Touch(kScanRect);
  Touch(kCmdProcess);
  // A chain failure wins over an output failure; without one, the stored result of WriteOutput is
  // the answer.
  if (m_nPipelineStatus) return E_FAIL;
  return m_hrOutputResult;
}

HRESULT CVellux::Finish() {
  Touch(kCmdFinish);
  return m_nPipelineStatus ? E_FAIL : S_OK;
}

HRESULT CVellux::SetTransparency(BOOL bFeeder, BOOL bTransparency) {
  // If this changes the source while the profile is loaded, PutValue touches the profile keys
  // before the transparency key is set.
  Set(kFeederSelected, bFeeder != 0);
  Set(kTransparencyScan, bTransparency != 0);
  return S_OK;
}

HRESULT CVellux::SetInputStream(IStream* pStream) {
  if (!pStream) return E_INVALIDARG;
  m_pInputStream = pStream;
  return S_OK;
}

HRESULT CVellux::ResetInput(IStream* pStream) {
  if (!pStream) return E_INVALIDARG;
  // ScanEnd clears the member, so the pointer is saved around it. With no stream stored before,
  // the input stays null.
  IStream* pStored = m_pInputStream;
  ScanEnd();
  if (pStored) SetInputStream(pStored);
  return S_OK;
}

HRESULT CVellux::SetOutputStream(IStream* pStream) {
  if (!pStream) return E_INVALIDARG;
  m_pOutputStream = pStream;
  // The byte count and the sticky result belong to one output stream; without this reset a failure
  // on the previous stream would block each write to the new one.
  m_cbOutputBytes = 0;
  m_hrOutputResult = S_OK;
  return S_OK;
}

HRESULT CVellux::GetBytesWritten(ULONG* pcbWritten) {
  if (!pcbWritten) return E_INVALIDARG;
  *pcbWritten = m_cbOutputBytes;
  return S_OK;
}

HRESULT CVellux::Abort() {
  // This only raises a flag: WriteOutput, DeliverData and SendWhitePadding test it when they are
  // next called.
  m_bAborted = 1;
  return S_OK;
}

HRESULT CVellux::WriteOutput(const void* pData, ULONG cb, DWORD dwOrigin) {
  if (!pData) return E_INVALIDARG;
  // An aborted image or a missing stream is no error of its own: the stored result is returned,
  // S_OK unless an earlier write failed.
  if (FAILED(m_hrOutputResult) || m_bAborted || !m_pOutputStream) return m_hrOutputResult;
  m_hrOutputResult = m_pOutputStream->Seek(LARGE_INTEGER{}, dwOrigin, nullptr);
  if (FAILED(m_hrOutputResult)) return m_hrOutputResult;
  ULONG cbDone = 0;
  m_hrOutputResult = m_pOutputStream->Write(pData, cb, &cbDone);
  // Bytes taken by a write that then failed are counted too.
  m_cbOutputBytes += cbDone;
  return m_hrOutputResult;
}

LONGLONG CVellux::GetValue(LONG nKey, LONGLONG*) {
  LONGLONG llValue = 0;
  // Once the profile is loaded its keys are answered first; a key that is not a profile key falls
  // through to the switch, and provided keys without a case there read as 0.
  if (m_bProfileLoaded && ProfileValue(nKey, &llValue)) return llValue;
  switch (nKey) {
    case kSkipSharpen: return m_bSkipSharpen;
    case kInputStream: return static_cast<LONGLONG>(reinterpret_cast<LONG_PTR>(m_pInputStream));
    case kOutputStream: return static_cast<LONGLONG>(reinterpret_cast<LONG_PTR>(m_pOutputStream));
    case kFeederSelected: return m_bFeederSelected;
    case kSourceDepth8: return 8;
    case kErrorCode: return m_nPipelineStatus;
    case kScanRect: return static_cast<LONGLONG>(reinterpret_cast<LONG_PTR>(m_scanRect));
    default: return 0;
  }
}

void CVellux::PutValue(LONG nKey, LONGLONG llValue) {
  // Matrices and the rectangle travel as addresses inside the 64-bit value. The pointer is formed
  // for every key but read only in the cases that expect an address.
  const void* pFrom = reinterpret_cast<const void*>(static_cast<LONG_PTR>(llValue));
  switch (nKey) {
    case kNegMatrix6x3:
    case kNegMatrix3x3:
    case kSlideMatrix:
    case kPrintMatrix:
      if (pFrom) m_pProfile->PutMatrix(nKey, m_bFeederSelected != 0, pFrom);
      return;
    case kFeederSelected: {
      const BYTE bFeeder = llValue != 0;
      if (bFeeder == m_bFeederSelected) return;
      // The new source must be stored before the touch, because listeners read the keys back and
      // ProfileValue picks the record by this flag.
      m_bFeederSelected = bFeeder;
      // The matrix and the linearisation follow the source.
      if (m_bProfileLoaded) TouchProfileKeys();
      return;
    }
    case kErrorCode: m_nPipelineStatus = static_cast<LONG>(llValue); return;
    case kScanRect:
      // The sender must supply four LONGs, in the order CopyItemPropertiesToKeys uses; a null
      // address leaves the rectangle as it was.
      if (pFrom) std::memcpy(m_scanRect, pFrom, sizeof(m_scanRect));
      return;
    default: return;
  }
}
