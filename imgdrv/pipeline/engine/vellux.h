// CVellux: the image engine as the WIA minidriver sees it. It owns the key
// tree and the image model, keeps the scanner-profile records the stages read
// through keys, turns item properties into keys and back, and hands the
// finished image to its event sinks or to an output stream.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "pipeline/engine/base_property.h"
#include "pipeline/engine/blackboard.h"
#include "pipeline/engine/filter_stream.h"
#include "win/objidl.h"
#include "win/types.h"

class cImageModel;

// The minidriver's receiver of the finished image. Buffers belong to the
// engine and are valid only during the call.
class CVelluxEvents {
 public:
  enum : LONG { kReasonHeader = 1, kReasonData = 2, kReasonEnd = 3 };
  // lReason 1: info header and palette; 2: a block of DIB rows; 3: end of
  // image (no buffer). lReserved is 0. Answering 1 stops the delivery.
  virtual LONG ImageCallback(LONG lReason, LONG lReserved, ULONG ulPercent, LONG lLength, BYTE* pBuffer) = 0;

 protected:
  ~CVelluxEvents() = default;
};

// Diagnostic dump kinds for OpenDiagnosticFile.
enum VELLUX_DUMP_KIND : int { VELLUX_DUMP_RAW = 0, VELLUX_DUMP_COOKED = 1, VELLUX_DUMP_SEGMENT = 2 };

class CVellux : public cCollaborator, public IScanStreamEngine {
 public:
  CVellux();
  ~CVellux() override;

  // Blackboard face: the keys the facade answers and accepts.
  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override;
  void PutValue(LONG nKey, LONGLONG llValue) override;
  // The image delivery: DIB header, DIB rows, end of image.
  void OnKeyChanged(LONG nKey) override;

  // E_INVALIDARG for cookie 0; an unknown cookie is S_OK.
  virtual HRESULT Unadvise(LONG lCookie);
  // E_POINTER for a null sink or cookie pointer; cookies run 1, 2, 3 ...
  virtual HRESULT Advise(CVelluxEvents* pSink, LONG* plCookie);
  // Once per page: makes the model build its source and chain.
  HRESULT ScanBegin() override;
  // Releases the model's source; the next ScanBegin acts again.
  virtual HRESULT ScanEnd();
  // Stores the input stream (no reference taken); E_INVALIDARG for null.
  HRESULT SetInputStream(IStream* pStream) override;
  // ScanEnd, then SetInputStream with the stream already stored.
  virtual HRESULT ResetInput(IStream* pStream);
  // With an output stream the finished BMP goes to it, not to the sinks.
  virtual HRESULT SetOutputStream(IStream* pStream);
  virtual HRESULT GetBytesWritten(ULONG* pcbWritten);
  // Stops the delivery of the current image until the next ChainOpen.
  virtual HRESULT Abort();
  // Seeks the output stream to 0 from dwOrigin, then writes; a failure sticks.
  virtual HRESULT WriteOutput(const void* pData, ULONG cb, DWORD dwOrigin);

  // Creates the key tree and the model; E_FAIL when the model cannot be made.
  HRESULT Initialize();
  // Builds and opens the chain for the image whose headers are in.
  HRESULT ChainOpen() override;
  // Pulls the rows now complete in the input stream through the chain;
  // fails when the output stream or the chain failed.
  HRESULT ProcessAvailable();
  // Announces the end of the image and closes the chain.
  HRESULT Finish();
  // Whether the document feeder is selected, and whether the transparency
  // adapter is selected while the feeder is not.
  HRESULT SetTransparency(BOOL bFeeder, BOOL bTransparency);
  // Item properties to keys; on every write of item properties.
  HRESULT CopyItemPropertiesToKeys(CBaseProperty* pProperties);
  // The engine's values back into the item's properties.
  HRESULT PushValuesToWia(CBaseProperty* pProperties);
  void ApplyDefaults();
  void TouchProfileKeys();

  // The diagnostic dumps: a file created anew when the dumps are switched
  // on in the registry, else null. The caller closes the raw dump.
  HANDLE OpenDiagnosticFile(int nKind);
  HANDLE OpenDumpFile() { return OpenDiagnosticFile(VELLUX_DUMP_RAW); }
  HANDLE OpenCookedDumpFile() { return OpenDiagnosticFile(VELLUX_DUMP_COOKED); }

  cImageModel* Model() const { return m_pModel.get(); }
  bool IsInitialised() const { return m_bInitialised != 0; }
  bool IsAborted() const { return m_bAborted != 0; }

 // The scanner-profile records (vellux_records.h).
  struct PROFILE_RECORDS;

 private:

  void DeliverHeader();
  void DeliverData();
  void DeliverEnd();
  // Calls every sink in cookie order; the last sink's answer decides.
  void CallSinks(LONG lReason, ULONG ulPercent, LONG lLength, BYTE* pBuffer);
  void CloseCookedDump();
  // Rewrites the headers of an image that came short, for the rows delivered.
  void RewriteShortHeaders(LONG nDelivered);
  void SendWhitePadding(LONG nDelivered);
  // A profile key's value; false for a key that is not a profile key.
  bool ProfileValue(LONG nKey, LONGLONG* pValue) const;
  void ProvideProfileKeys();
  void ReadProfileRecords(CBaseProperty* pProperties);
  // Sets a key from an item property and keeps the value, so that a stage
  // made later (a photo stage the next media's chain needs) gets it too.
  void SetItemKey(LONG nKey, LONGLONG llValue);
  void ReplayItemKeys();

  LONG m_nNextCookie = 0;
  BYTE m_bInitialised = 0;
  BYTE m_bScanBegun = 0;
  BYTE m_bScanEnded = 0;
  BYTE m_bAborted = 0;
  BYTE m_bFeederSelected = 0;
  BYTE m_bSkipSharpen = 0;
  LONG m_lastBlock[4] = {};
  LONG m_scanRect[4] = {};
  std::unique_ptr<PROFILE_RECORDS> m_pProfile;
  LONG m_nImageHeight = 0;
  LONG m_nImageWidth = 0;
  LONG m_nImageBitCount = 0;
  BYTE m_bCallbackTransfer = 0;
  BYTE m_bProfileLoaded = 0;
  HANDLE m_hDumpFile = nullptr;
  std::unique_ptr<BlackboardRoot> m_pRootHolder;
  std::unique_ptr<cImageModel> m_pModel;
  IStream* m_pInputStream = nullptr;
  IStream* m_pOutputStream = nullptr;
  ULONG m_cbOutputBytes = 0;
  HRESULT m_hrOutputResult = S_OK;
  std::map<LONG, CVelluxEvents*> m_sinks;
  LONG m_nPipelineStatus = 0;
  std::vector<std::pair<LONG, LONGLONG>> m_itemKeys;
};
