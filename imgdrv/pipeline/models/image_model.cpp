/*
 * Runs an image through a chain of stages that is read from its end: the source feeds the
 * scanner-side stages, then the post chain of the derived class, then whatever AttachSink adds.
 * Blackboard keys drive it, with OnKeyChanged turning commands into builds, runs and closes, and
 * GetValue and PutValue serving the model's own settings. A chain is built, opened by OpenTail,
 * read by Pull and ended by CloseChain. PullAvailable follows a stream that is still being
 * written, while RunWholeImage reads until no line comes. Errors go to kErrorCode, and the
 * listener for that key closes a chain that is still open.
 */
#include "pipeline/models/image_model.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pipeline/engine/keys.h"
#include "win/objidl.h"

namespace {

constexpr LONG kPullBudget = 262144;  // bytes of output rows per pull of a whole-image run

// Clamps in 64 bits before narrowing, so a huge value becomes 999999 instead of wrapping. 0
// becomes 12.
LONG ClampResolution(LONGLONG v) { return static_cast<LONG>(std::clamp<LONGLONG>(v, 12, 999999)); }

// The counters of the input stream: its size is what was written, its
// position what the source has read.
bool StreamCounters(IStream* pStream, LONGLONG* pWritten, LONGLONG* pRead) {
  // Both outputs are written only after both calls succeed, so on false the caller's values are
  // untouched.
  STATSTG stat = {};
  ULARGE_INTEGER pos = {};
  // STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed here.
  if (FAILED(pStream->Stat(&stat, STATFLAG_NONAME))) return false;
  // A move of zero from the current position reports the position without changing it.
  if (FAILED(pStream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &pos))) return false;
  *pWritten = static_cast<LONGLONG>(stat.cbSize.QuadPart);
  *pRead = static_cast<LONGLONG>(pos.QuadPart);
  return true;
}

}  // namespace

// A stage that cannot be allocated stays null and is left out of the chain later. The neuron is
// made last because RegisterKeys works through it.
TimageModel::TimageModel(RootSlot* pRoot)
    : m_pRoot(pRoot),
      m_pUnCompress(new (std::nothrow) TunCompress(pRoot)),
      m_pSmooth(new (std::nothrow) Tsmooth5(pRoot)),
      m_pDeEcho(new (std::nothrow) TdeEcho(pRoot)),
      m_pConvFor2400(new (std::nothrow) TconvFor2400(pRoot)),
      m_pSoftenCenter(new (std::nothrow) TsoftenCenter(pRoot)),
      m_pDescreen(new (std::nothrow) Tdescreen(pRoot)),
      m_pCrop(new (std::nothrow) Tcrop(pRoot)) {
  m_outputDescriptor.Initialise();
  m_pNeuron = std::make_unique<Neuron<TimageModel>>(pRoot, this, &TimageModel::GetValue, &TimageModel::PutValue,
                                                    &TimageModel::OnKeyChanged);
  RegisterKeys();
}

// The neuron goes first so that no key arrives during the teardown. An open chain is closed while
// its stages still exist, and the links are cut before the source they lead to is deleted.
TimageModel::~TimageModel() {
  m_pNeuron.reset();
  if (m_bChainOpen && m_pChainTail) m_pChainTail->Close();
  m_pChainTail = nullptr;
  UnlinkScannerSide();
  m_pSource.reset();
  m_lineBuffer.Release();
}

// Listened keys arrive in OnKeyChanged, provided keys are answered by GetValue and PutValue. A
// registration alone does nothing: a key without a case in those switches is ignored or reads as
// 0.
void TimageModel::RegisterKeys() {
  NeuronBase& n = Node();
  for (LONG k : {kCmdRebuildChain, kScanEnd, kAnalysisRect}) n.Listen(k);
  n.Provide(kModelAlive);
  n.Provide(kModelValue20081);
  for (LONG k : {kDataType, kDataTypeAux, kInvert, kNegativeFilm}) n.Listen(k);
  n.ListenSync(kNewResolutionX);
  n.ListenSync(kNewResolutionY);
  for (LONG k : {20189, 20190, kRotation, 20195, 20196, 20197, 20198, 20199, 20200, 20201, kCmdMirrorToggle, kMirror,
                 kHighlight, kMidtone, kShadow, 20022, kGammaEnabled, 20330, 20332, 20331, 20052, 20053, kHueX, kHueY,
                 20056, 20057, 20164, 20024, 20023})
    n.Listen(k);
  for (LONG k : {kReqAutoExposure, kReqAutoColor, kReqValue20090, kReqAutoThreshold, kReqPalette, 20087, 20089, 20091,
                 20093, 20095, 20096, kModelRecord24, kModelQuery20080, kPercentDone, kModelValue20078, kScanResolution,
                 kResolutionX, kResolutionY})
    n.Provide(k);
  n.Listen(kDefaultsApplied);
  for (LONG k : {kOptFlag20082, kOptFlag20083, kModelValue20105}) n.Provide(k);
  for (LONG k : {kCmdStartAnalysis, kClearPending, kErrorCode}) n.Listen(k);
}

// Makes the source if there is none and links the chain, but leaves it closed. StartScan or
// RunWholeImage opens it afterwards.
StageStatus TimageModel::BuildAndOpenSource() {
  if (!m_pSource) m_pSource.reset(CreateSource());
  if (!m_pSource) return kStatusNoSource;
  if (Node().Get(kBiselSmooth) != 0) {
    const LONGLONG llSmoothing = Node().Get(kSmoothingOn);
    // The old stage is destroyed in a step of its own; a single reset with new would construct the
    // successor while the old one was still alive. The smoothing switch is read beforehand and
    // written back as 0 or 1.
    m_pSmooth.reset();
    m_pSmooth.reset(new (std::nothrow) TbiselSmooth5(m_pRoot));
    Node().Set(kSmoothingOn, llSmoothing != 0);
  }
  m_pChainTail = AttachSink(BuildPostChain(BuildScannerChain()));
  return kStatusOk;
}

// Closing comes first because the chain still reads from the source until then.
void TimageModel::ReleaseSource() {
  if (m_bChainOpen) CloseChain();
  m_pSource.reset();
}

// Triggers the pending analyses that suit the data type, then rebuilds and opens the chain. A
// request that does not suit the type, such as auto colour with grey data, is not triggered and
// stays pending.
StageStatus TimageModel::StartScan() {
  const LONGLONG llType = Node().Get(kDataType);
  if (llType == 0 || llType == 1) {
    if (m_bPendingAutoThreshold) Node().Touch(kCmdAutoThreshold);
  } else if (llType == 2) {
    if (m_bPendingAutoExposure) Node().Touch(kExposureAuto);
  } else if (llType == 3 || llType == 4) {
    if (m_bPendingAutoColor) Node().Touch(kColorAuto);
    if (m_bPendingAutoExposure) Node().Touch(kExposureAuto);
  }
  m_pChainTail = AttachSink(BuildPostChain(BuildScannerChain()));
  // Comes after the build, which may have replaced stages, and before the chain is opened and
  // lines flow.
  EnableStatistics();
  return OpenTail();
}

// Starts again from the first line: CloseChain sets the line count to 0 before the chain is
// rebuilt. Unlike StartScan it triggers no pending analysis and does not turn statistics on.
StageStatus TimageModel::Restart() {
  CloseChain();
  Node().Touch(kPaletteParam7);
  m_pChainTail = AttachSink(BuildPostChain(BuildScannerChain()));
  return OpenTail();
}

// Translates the data type into the source's delivered format and into kMatrixValue20165. A type
// outside 0 to 4 is remembered but changes neither.
void TimageModel::DataTypeChanged() {
  m_nDataType = static_cast<LONG>(Node().Get(kDataType));
  LONG nTarget;
  switch (m_nDataType) {
    case 0:
      Node().Set(kMatrixValue20165, Node().Get(kThresholdMode));
      nTarget = kFormatBilevel;
      break;
    case 1:
    case 2: {
      const LONGLONG llParam = Node().Get(kThresholdParam);
      // A parameter of 0 is replaced by 1, so types 1 and 2 do not write the 0 that the colour
      // types use.
      Node().Set(kMatrixValue20165, llParam ? llParam : 1);
      nTarget = m_nDataType == 1 ? kFormatBilevel2 : kFormatGrey8;
      break;
    }
    case 3:
    case 4:
      Node().Set(kMatrixValue20165, 0);
      nTarget = kFormatRgb8;
      break;
    default: return;
  }
  if (m_pSource) m_pSource->SetDeliveredFormat(nTarget);
}

// Includes m_pCrop, which only BuildScannerChainWithCrop links. The casts give the list a single
// element type.
void TimageModel::UnlinkScannerSide() {
  for (Transform* p : {static_cast<Transform*>(m_pSource.get()), static_cast<Transform*>(m_pUnCompress.get()),
                       static_cast<Transform*>(m_pConvFor2400.get()), static_cast<Transform*>(m_pSmooth.get()),
                       static_cast<Transform*>(m_pDeEcho.get()), static_cast<Transform*>(m_pDescreen.get()),
                       static_cast<Transform*>(m_pSoftenCenter.get()), static_cast<Transform*>(m_pCrop.get())})
    if (p) p->Unlink();
}

// Cuts old links first, then connects the stages in a fixed order behind the source. Returns the
// last stage linked, which is the source itself if no stage could be made, or null without a
// source.
Transform* TimageModel::BuildScannerChain() {
  UnlinkScannerSide();
  if (!m_pSource) return nullptr;
  Transform* pLast = m_pSource.get();
  for (Transform* p : {static_cast<Transform*>(m_pUnCompress.get()), static_cast<Transform*>(m_pConvFor2400.get()),
                       static_cast<Transform*>(m_pSmooth.get()), static_cast<Transform*>(m_pDeEcho.get()),
                       static_cast<Transform*>(m_pDescreen.get()), static_cast<Transform*>(m_pSoftenCenter.get())}) {
    if (!p) continue;  // a stage that could not be made leaves its place empty
    p->SetSource(pLast);
    pLast = p;
  }
  return pLast;
}

// The crop goes last, behind the complete scanner side. If it could not be made, the chain is
// returned without it.
Transform* TimageModel::BuildScannerChainWithCrop() {
  Transform* pLast = BuildScannerChain();
  if (!pLast || !m_pCrop) return pLast;
  m_pCrop->SetSource(pLast);
  return m_pCrop.get();
}

void TimageModel::PaletteRule() {
  if (m_bPaletteWanted) Node().Touch(kReqPalette);
}

void TimageModel::RequestAutoAnalyses() {
  if (m_bOptAutoColor) Node().Touch(kReqAutoColor);
  if (m_bOptAutoExposure) Node().Touch(kReqAutoExposure);
  if (m_bOptAutoThreshold) Node().Touch(kReqAutoThreshold);
}

void TimageModel::OnKeyChanged(LONG nKey) {
  switch (nKey) {
    case kCmdStartAnalysis:
      // Colour correction needs the colour analysis too, so either option makes it pending.
      // Exposure is made pending here whatever its option says, while kDefaultsApplied follows the
      // option.
      m_bPendingAutoColor = m_bOptAutoColor || m_bOptColorCorrection;
      m_bPendingAutoExposure = 1;
      m_bPendingAutoThreshold = m_bOptAutoThreshold;
      m_bPendingPalette = m_bPaletteWanted;
      StartScan();
      // A budget of 0 selects kPullBudget. The run also closes the chain, and only then are the
      // statistics turned off.
      RunWholeImage(0);
      DisableStatistics();
      return;
    case kCmdRebuildChain: BuildAndOpenSource(); return;
    case kScanEnd: ReleaseSource(); return;
    case kOptFlag20082:
    case kOptFlag20083: m_bPendingOptions = 1; return;
    case kReqAutoExposure: m_bPendingAutoExposure = 1; return;
    case kReqAutoColor: m_bPendingAutoColor = 1; return;
    case kReqAutoThreshold: m_bPendingAutoThreshold = 1; return;
    case kReqPalette: m_bPendingPalette = 1; return;
    case kDefaultsApplied:
      m_bPendingAutoExposure = m_bOptAutoExposure;
      m_bPendingAutoColor = m_bOptAutoColor || m_bOptColorCorrection;
      m_bPendingAutoThreshold = m_bOptAutoThreshold;
      m_bPendingPalette = m_bPaletteWanted;
      m_bPendingOptions = m_bOpt20082 || m_bOpt20083;
      return;
    case kDataType:
      DataTypeChanged();
      RequestAutoAnalyses();
      // Must be updated before PaletteRule, which asks for a palette only while this flag is set.
      m_bPaletteWanted = Node().Get(kDataType) == 4 && Node().Get(kPaletteParam3) == 3;
      PaletteRule();
      return;
    case kHighlight: case kShadow: case kMidtone: case 20022: case 20023: case 20024: case kGammaEnabled:
    case 20052: case 20053: case 20054: case 20055: case 20056: case 20057: case kSaturation:
    case kAutoHighlight: case kAutoShadow: case kAutoMidtone:
      PaletteRule();
      return;
    case kNewResolutionX:
    case kNewResolutionY: {
      const LONGLONG v = Node().Get(nKey);
      LONG& nResolution = nKey == kNewResolutionX ? m_nResolutionX : m_nResolutionY;
      // Zero and an unchanged value are ignored, so listeners are told only of a real change. With
      // 300 stored, another 300 does nothing, while 600 is stored and announced through the
      // resolution key.
      if (v != 0 && v != nResolution) {
        nResolution = static_cast<LONG>(v);
        Node().Touch(nKey == kNewResolutionX ? kResolutionX : kResolutionY);
      }
      return;
    }
    case kAnalysisRect:
      RequestAutoAnalyses();
      PaletteRule();
      return;
    case kErrorCode:
      // A failed stage ends the image: the chain is closed, later process and
      // finish commands find it closed.
      if (Node().Get(kErrorCode) != 0 && m_bChainOpen) {
        // Runs only for an error raised while the chain is open, as in PullAvailable.
        // RunWholeImage closes the chain before it sets the code, so this branch is then passed
        // over.
        CloseChain();
        if (Node().Get(kFeederSelected) != 0) Node().Touch(kFinishNotice);
      }
      return;
    case kClearPending:
      // m_bPendingPalette is not among them and keeps its value.
      m_bPendingAutoColor = m_bPendingAutoExposure = m_bPendingAutoThreshold = m_bPendingOptions = 0;
      return;
    default: return;
  }
}

LONGLONG TimageModel::GetValue(LONG nKey, LONGLONG*) {
  switch (nKey) {
    case kResolutionX: return m_nResolutionX;
    case kScanResolution: return m_nScanResolution;
    case kResolutionY: return m_nResolutionY;
    // Widened to 64 bits before the multiplication so that large line counts do not overflow. 150
    // of 400 lines gives 37, and a total of 0 gives 0 instead of a division by zero.
    case kPercentDone: return m_nLinesTotal ? static_cast<LONGLONG>(m_nLinesDone) * 100 / m_nLinesTotal : 0;
    case kModelRecord24: return m_bRecordValid ? static_cast<LONGLONG>(reinterpret_cast<LONG_PTR>(&m_record)) : 0;
    case kModelQuery20080:
      // Reading this key does work: it maps m_record through the chain and notes whether that
      // succeeded. It has to be read before kModelRecord24, which answers 0 until a mapping has
      // succeeded.
      m_bRecordValid = MapSampleThroughChain(&m_record);
      return m_bRecordValid;
    case kModelValue20081: return m_nLinesDone;
    case kOptFlag20082: return m_bOpt20082 != 0;
    case kOptFlag20083: return m_bOpt20083 != 0;
    case kOptAutoExposure: return m_bOptAutoExposure != 0;
    case kOptAutoColor: return m_bOptAutoColor != 0;
    case kOptFlag20091: return m_bOpt20091 != 0;
    case kOptAutoThreshold: return m_bOptAutoThreshold != 0;
    case kOptFlag20095: return m_bOpt20095 != 0;
    case kOptColorCorrection: return m_bOptColorCorrection != 0;
    case kModelAlive: return 1;
    default: return 0;
  }
}

void TimageModel::PutValue(LONG nKey, LONGLONG llValue) {
  const BYTE bOn = llValue != 0;
  switch (nKey) {
    case kResolutionX: m_nResolutionX = ClampResolution(llValue); return;
    case kScanResolution: m_nScanResolution = ClampResolution(llValue); return;
    case kResolutionY: m_nResolutionY = ClampResolution(llValue); return;
    case kModelRecord24:
      // The value is the address of a record to copy, and 0 is ignored. The copy does not touch
      // m_bRecordValid, so the usual order is to write the record, read kModelQuery20080, then
      // read kModelRecord24.
      if (llValue) std::memcpy(&m_record, reinterpret_cast<const void*>(static_cast<LONG_PTR>(llValue)), sizeof(m_record));
      return;
    case kOptFlag20082: m_bOpt20082 = bOn; return;
    case kOptFlag20083: m_bOpt20083 = bOn; return;
    case kOptAutoExposure: m_bOptAutoExposure = bOn; return;
    case kOptAutoColor: m_bOptAutoColor = bOn; return;
    case kOptFlag20091: m_bOpt20091 = bOn; return;
    case kOptAutoThreshold: m_bOptAutoThreshold = bOn; return;
    case kOptFlag20095: m_bOpt20095 = bOn; return;
    case kOptColorCorrection:
      // Stored before the touches, so a listener that reads the option back gets the new state.
      // Turning it off still marks the matrix and the analysis dirty but asks for no colour
      // analysis.
      m_bOptColorCorrection = bOn;
      Node().Touch(kMatrixDirty);
      Node().Touch(kAnalysisDirty);
      Node().Touch(kAutoAnalysisChanged);
      if (m_bOptColorCorrection) Node().Touch(kReqAutoColor);
      if (m_bOptAutoExposure) Node().Touch(kReqAutoExposure);
      return;
    default: return;
  }
}

// Finds the longest line any stage takes in or hands out, because one buffer travels through the
// whole chain. Call it once m_outputDescriptor is filled from the open tail.
ULONG TimageModel::WidestLine() const {
  ULONG nWidest = m_outputDescriptor.bytesPerLine;
  LONG nWidth = m_outputDescriptor.width;
  for (Transform* p = m_pChainTail; p; p = p->Upstream()) {
    const ImageDescriptor* pOut = p->OutputDescriptor();
    nWidest = std::max({nWidest, pOut->bytesPerLine, p->InputDescriptor().bytesPerLine});
    nWidth = std::max({nWidth, pOut->width, p->InputDescriptor().width});
  }
  // Allows at least 6 bytes per pixel of the greatest width: 1000 pixels in 1000-byte lines still
  // give 6000. A negative width counts as 0, since the cast to unsigned would turn it into a huge
  // one.
  return std::max<ULONG>(nWidest, static_cast<ULONG>(std::max<LONG>(nWidth, 0)) * 6);
}

// Opens the chain from its end and copies the output format that the pulls rely on. The line
// counters and the widest line are set only on success.
StageStatus TimageModel::OpenTail() {
  if (!m_pChainTail) return kStatusNoSource;
  const StageStatus st = m_pChainTail->Open();
  m_bChainOpen = 1;  // a failed open is still closed, so the stages let go
  if (st) return st;
  m_outputDescriptor = *m_pChainTail->OutputDescriptor();
  // The copy stays in this object after the chain is closed, so it keeps no pointer to a palette
  // held elsewhere.
  m_outputDescriptor.palette = nullptr;
  m_nLinesTotal = m_outputDescriptor.lines;
  m_nLinesDone = 0;
  m_nWidestLine = WidestLine();
  return kStatusOk;
}

// Reads up to nLines from the tail into the shared buffer. A status of kStatusOk with *pGot at 0
// means that no line came, which the loops below take as the end.
StageStatus TimageModel::Pull(LONG nLines, LONG* pGot) {
  *pGot = 0;
  if (!m_bChainOpen || !m_pChainTail) return kStatusFailure;
  const ULONG nStride = m_outputDescriptor.bytesPerLine;
  // What the widest stage needs beyond an output line: with a stride of 1000 and a widest line of
  // 6000, 5000 bytes for each line.
  const ULONG nExtra = m_nWidestLine > nStride ? m_nWidestLine - nStride : 0;
  LONG n = nLines;
  // Asks for fewer lines until the buffer fits, so short memory slows the run before it fails it.
  // The product is formed in 64 bits and capped, as it could exceed a ULONG.
  while (n > 0 && !m_lineBuffer.Resize(n, static_cast<ULONG>(std::min<ULONGLONG>(ULONGLONG{nExtra} * n, 0xFFFFFFFFull))))
    --n;
  if (n <= 0) return kStatusFailure;
  // n goes in as the number wanted and comes back as the number delivered.
  const StageStatus st = m_pChainTail->Read(n, &m_lineBuffer);
  if (st == kStatusOk && n > 0) {
    m_nLinesDone += n;
    *pGot = n;
  }
  return st;
}

// Pulls as many rows as the stream can supply at this moment. A closed chain, a missing stream or
// nothing to read is no error and returns kStatusOk.
StageStatus TimageModel::PullAvailable() {
  if (!m_bChainOpen) return kStatusOk;
  auto* pStream = reinterpret_cast<IStream*>(static_cast<LONG_PTR>(Node().Get(kInputStream)));
  if (!pStream) return kStatusOk;
  LONGLONG llWritten = 0, llRead = 0;
  if (!StreamCounters(pStream, &llWritten, &llRead)) return kStatusOk;
  // Length of a source row rounded up to 4 bytes: 101 pixels of 24 bits are 2424 bits, giving 76
  // units of 32 bits, or 304 bytes.
  const LONGLONG llStride = (Node().Get(kSourceBitsPerPixel) * m_outputDescriptor.width + 31) / 32 * 4;
  if (llStride <= 0) return kStatusOk;
  // Only complete rows count; 1000 unread bytes at 304 a row are 3 rows, and the rest waits for
  // the next call.
  LONGLONG llRows = (llWritten - llRead) / llStride;
  if (llRows <= 0) {
    // Rows the source has taken may still sit in the filter windows.
    if (m_nLinesDone >= m_nLinesTotal) return kStatusOk;
    // Rows read from the stream less rows delivered are those held back inside the chain.
    llRows = llRead / llStride - m_nLinesDone;
    if (llRows <= 0) return kStatusOk;
  }
  // The first pull takes half of what is there, so 10 rows become 5. A single row or a complete
  // image is not halved.
  if (m_nLinesDone == 0 && llRows > 1 && llRows < m_nLinesTotal) llRows /= 2;
  LONG nGot = 0;
  const StageStatus st = Pull(static_cast<LONG>(std::min<LONGLONG>(llRows, 0x7FFFFFFF)), &nGot);
  // The listener for this key closes the chain, so later calls return at once.
  if (st) Node().Set(kErrorCode, st);
  return st;
}

StageStatus TimageModel::RunWholeImage(LONG nBudget) {
  if (!m_bChainOpen) {
    const StageStatus st = OpenTail();
    if (st) {
      // OpenTail marks the chain open even when it fails, so it has to be closed here as well.
      CloseChain();
      Node().Set(kErrorCode, st);
      return st;
    }
  }
  const ImageDescriptor& d = m_outputDescriptor;
  // An empty image is closed without an error. The check also keeps the division below from
  // dividing by zero.
  if (d.lines <= 0 || d.width <= 0 || d.bytesPerLine == 0) return CloseChain();
  const LONG nBytes = nBudget < 1 ? kPullBudget : nBudget;
  // Rows per pull are limited by the budget and by a fifth of the image. 1000 lines of 1000 bytes
  // allow 262 by budget and 200 by share, so 200 are taken; 3 lines give a share of 0, raised to
  // 1.
  const LONG nRows = std::max<LONG>(1, std::min<LONG>(d.lines / 5, std::max<LONG>(2, nBytes / static_cast<LONG>(d.bytesPerLine))));
  StageStatus stPull = kStatusOk;
  for (;;) {
    LONG nGot = 0;
    stPull = Pull(nRows, &nGot);
    if (stPull || nGot == 0) break;
  }
  const StageStatus stClose = CloseChain();
  // The chain is closed after a failed pull too, and the pull's error takes precedence over one
  // from closing.
  const StageStatus st = stPull ? stPull : stClose;
  if (st) Node().Set(kErrorCode, st);
  return st;
}

// For an image whose input ended early: each Tbuf5 stage in the chain is told that the input has
// ended, then the remaining lines are pulled. With 90 of 100 lines done it asks for 10. Reaching
// the end leaves the chain open for the caller to close.
StageStatus TimageModel::DrainShortImage() {
  if (!m_bChainOpen || m_nLinesDone >= m_nLinesTotal) return kStatusOk;
  for (Transform* p = m_pChainTail; p; p = p->Upstream())
    if (auto* pWindow = dynamic_cast<Tbuf5*>(p)) pWindow->EndInput();
  for (;;) {
    LONG nGot = 0;
    // Asks for at least one line even when all are done, so that the loop ends on an answer of
    // zero lines.
    const StageStatus st = Pull(std::max<LONG>(1, m_nLinesTotal - m_nLinesDone), &nGot);
    if (st) {
      Node().Set(kErrorCode, st);
      return st;
    }
    if (nGot == 0) return kStatusOk;
  }
}

// May be called in any state; a second call only resets. The line count returns to 0, so
// kPercentDone reads 0 afterwards, but m_pChainTail is kept and OpenTail can open the same chain
// again.
StageStatus TimageModel::CloseChain() {
  m_nLinesDone = 0;
  m_lineBuffer.Release();
  if (!m_bChainOpen || !m_pChainTail) {
    m_bChainOpen = 0;
    return kStatusOk;
  }
  // Cleared before Close, so an error notice raised while closing finds the chain closed and does
  // not close it twice.
  m_bChainOpen = 0;
  return m_pChainTail->Close();
}
