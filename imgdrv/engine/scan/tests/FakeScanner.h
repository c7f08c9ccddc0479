// A scriptable scanner object of the IScanner family: every method answers
// what the test set (S_OK and no error by default), records its call, and
// the optional interfaces are offered only when the test names them.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ScannerInterfaces.h"
#include "ScannerOutsideInterfaces.h"
#include "windows.h"

namespace enginetest {

struct ANSWER {
  HRESULT hr;
  DWORD dwError;
};

class FakeScanner;

// One optional interface of the fake, its IUnknown handed to the owner.
template <typename I>
struct Facet : I {
  explicit Facet(FakeScanner* p) : owner(p) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  FakeScanner* owner;
};

#define FAKE_METHOD HRESULT STDMETHODCALLTYPE

struct FakeADF : Facet<IADF4> {
  using Facet::Facet;
  FAKE_METHOD GetADFCapabilities(DWORD, ADF_CAPABILITIES*, DWORD*) override;
  FAKE_METHOD ADFPaperFeed(DWORD, DWORD*) override;
  FAKE_METHOD ADFIsReady(DWORD, BYTE*, DWORD*) override;
  FAKE_METHOD GetADF2Capabilities(DWORD, ADF2_CAPABILITIES*, DWORD*) override;
  FAKE_METHOD SetADFOptions(DWORD, DWORD, DWORD*) override;
  FAKE_METHOD ADFEjectMedia(DWORD, DWORD*) override;
  FAKE_METHOD ADF2PaperFeed(DWORD, DWORD*, DWORD*) override;
  FAKE_METHOD GetADF3Capabilities(DWORD, ADF3_CAPABILITIES*, DWORD*) override;
  FAKE_METHOD GetHWDuplexToggleState(DWORD, BYTE*, DWORD*) override;
  FAKE_METHOD SetHWDuplexToggleState(DWORD, BYTE, DWORD*) override;
  FAKE_METHOD ADFStartJob(DWORD, DWORD*) override;
  FAKE_METHOD ADFEndJob(DWORD, DWORD*) override;
  FAKE_METHOD GetADF4Capabilities(DWORD, ADF4_CAPABILITIES*, DWORD*) override;
  FAKE_METHOD GetADFInputTrayCapabilities(DWORD, WORD, ADF_INTRAY_CAPABILITIES*, DWORD*) override;
  FAKE_METHOD SetADFInputTray(DWORD, WORD, DWORD*) override;
  FAKE_METHOD IsInputTrayLoaded(DWORD, WORD, BYTE*, DWORD*) override;
  FAKE_METHOD GetCurrentSide(DWORD, DWORD*, DWORD*) override;
  FAKE_METHOD GetADFLampStatus(DWORD, BYTE*, DWORD*) override;
  FAKE_METHOD ADFLampOn(DWORD, DWORD*) override;
  FAKE_METHOD ADFLampOff(DWORD, DWORD*) override;
  FAKE_METHOD GetADFExtendedErrorInfo(DWORD, DWORD*) override;
};

struct FakeXPA : Facet<IXPA4> {
  using Facet::Facet;
  FAKE_METHOD GetXPACapabilities(DWORD, XPA_CAPABILITIES*, DWORD*) override;
  FAKE_METHOD XPAIsReady(DWORD, BYTE*, DWORD*) override;
  FAKE_METHOD XPALampOn(DWORD, DWORD*) override;
  FAKE_METHOD XPALampOff(DWORD, DWORD*) override;
  FAKE_METHOD GetXPALampStatus(DWORD, BYTE*, DWORD*) override;
  FAKE_METHOD GetXPA3Capabilities(DWORD, XPA3_CAPABILITIES*, DWORD*) override;
  FAKE_METHOD GetXPATemplate(DWORD, WORD, XPA_TEMPLATE*, DWORD*) override;
  FAKE_METHOD PrepareXPAScan(DWORD, WORD, BYTE*, DWORD*) override;
  FAKE_METHOD GetXPATemplateSelected(DWORD, WORD*, DWORD*) override;
  FAKE_METHOD SelectXPATemplate(DWORD, WORD, DWORD*) override;
};

struct FakeNVRAM : Facet<INVRAMWrapper> {
  using Facet::Facet;
  FAKE_METHOD GetNVRAMWrapperCapabilities(DWORD, NVRAMWrapper_CAPABILITIES*, DWORD*) override;
  FAKE_METHOD GetNVRAMValue(DWORD, DWORD, DWORD*, DWORD*) override;
  FAKE_METHOD SetNVRAMValue(DWORD, DWORD, DWORD, DWORD*) override;
  FAKE_METHOD GetNVRAMString(DWORD, DWORD, LPWSTR*, DWORD*) override;
  FAKE_METHOD SetNVRAMString(DWORD, DWORD, LPCWSTR, DWORD*) override;
  FAKE_METHOD RAWWriteNVRAM(DWORD, int, DWORD, const BYTE*, DWORD*, DWORD*) override;
  FAKE_METHOD RAWReadNVRAM(DWORD, int, DWORD, BYTE*, DWORD*, DWORD*) override;
};

struct FakeCompression : Facet<ICompression> {
  using Facet::Facet;
  FAKE_METHOD GetCompressionCapabilities(DWORD, COMPRESSION_CAPABILITIES*, DWORD*) override;
  FAKE_METHOD SetCompressionType(DWORD, DWORD, DWORD*) override;
  FAKE_METHOD SetCompressionTransferMode(DWORD, DWORD, DWORD*) override;
  FAKE_METHOD SetCompressionLevel(DWORD, DWORD, DWORD, DWORD*) override;
};

struct FakeLampTimer : Facet<ILampTimer> {
  using Facet::Facet;
  FAKE_METHOD SetLampTimer(DWORD, WORD, DWORD*) override;
};

struct FakeControlPanel : Facet<IControlPanel> {
  using Facet::Facet;
  FAKE_METHOD GetControlPanelCapabilities(DWORD, CONTROL_PANEL_CAPABILITIES*, DWORD*) override;
  FAKE_METHOD GetControlPanelValue(DWORD, DWORD, DWORD*, DWORD*) override;
  FAKE_METHOD SetControlPanelValue(DWORD, DWORD, DWORD, DWORD*) override;
  FAKE_METHOD SetCodePage(DWORD, DWORD, DWORD*) override;
  FAKE_METHOD GetControlPanelString(DWORD, DWORD, LPWSTR*, DWORD*, DWORD*) override;
  FAKE_METHOD SetControlPanelString(DWORD, DWORD, LPCWSTR, DWORD, DWORD*) override;
  FAKE_METHOD SetControlPanelDestinationString(DWORD, DWORD, LPCWSTR, DWORD*) override;
};

struct FakeHWProperty : Facet<IHWProperty> {
  using Facet::Facet;
  FAKE_METHOD GetHWPropString(DWORD, LPCWSTR, LPWSTR*, DWORD*) override;
  FAKE_METHOD GetHWPropValue(DWORD, LPCWSTR, DWORD*, DWORD*) override;
};

struct FakeRGBMatrix : Facet<IRGBMatrix> {
  using Facet::Facet;
  FAKE_METHOD GetRGBMatrixCapabilities(DWORD, RGB_MATRIX_CAPABILITIES*, DWORD*) override;
  FAKE_METHOD GetRGBMatrix(DWORD, RGB_MATRIX*, DWORD*) override;
  FAKE_METHOD SetRGBMatrix(DWORD, const RGB_MATRIX*, DWORD*) override;
};

struct FakeJobReserve : Facet<IJobReserve> {
  using Facet::Facet;
  FAKE_METHOD JobReserveHW(DWORD, DWORD, DWORD*) override;
  FAKE_METHOD JobReleaseHW(DWORD, DWORD*) override;
  FAKE_METHOD GetJobState(DWORD, DWORD*, DWORD*) override;
  FAKE_METHOD SetUserReadyToScanState(DWORD, DWORD, DWORD*) override;
};

struct FakeSPF : Facet<ISPF> {
  using Facet::Facet;
  FAKE_METHOD GetSPFCapabilities(DWORD, SPF_CAPABILITIES*, DWORD*) override;
  FAKE_METHOD GetSPFData(DWORD, DWORD, BYTE*, DWORD*) override;
};

struct FakeResCCD : Facet<IResCCD> {
  using Facet::Facet;
  FAKE_METHOD GetResCCDCapabilities(DWORD, WORD, RESCCD_CAPABILITIES*, DWORD*) override;
};

struct FakeResolution : Facet<IResolution> {
  using Facet::Facet;
  FAKE_METHOD GetResolutionCapabilities(DWORD, WORD, RESOLUTION_CAPABILITIES*, DWORD*) override;
};

struct FakeScanCancel : Facet<IScanCancel> {
  using Facet::Facet;
  FAKE_METHOD GetScanCancelCapabilities(DWORD, SCANCANCEL_CAPABILITIES*, DWORD*) override;
  FAKE_METHOD CancelScan(DWORD, DWORD, DWORD*) override;
};

class FakeScanner : public IScanner {
 public:
  FakeScanner();
  FakeScanner(const FakeScanner&) = delete;
  FakeScanner& operator=(const FakeScanner&) = delete;

  FAKE_METHOD QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_cRef; }
  ULONG STDMETHODCALLTYPE Release() override { return --m_cRef; }

  FAKE_METHOD OpenScannerSession(LPCWSTR, DWORD, DWORD*, DWORD*) override;
  FAKE_METHOD CloseScannerSession(DWORD, DWORD*) override;
  FAKE_METHOD LockScanner(DWORD, WORD, DWORD, DWORD*) override;
  FAKE_METHOD UnlockScanner(DWORD, DWORD*) override;
  FAKE_METHOD GetLampStatus(DWORD, BYTE*, DWORD*) override;
  FAKE_METHOD LampOn(DWORD, DWORD*) override;
  FAKE_METHOD LampOff(DWORD, DWORD*) override;
  FAKE_METHOD GetScannerCapabilities(DWORD, SCANNER_CAPABILITIES*, DWORD*) override;
  FAKE_METHOD GetBufferInfo(DWORD, const SCANNER_PARAMETERS*, BUFFER_INFO*, DWORD*) override;
  FAKE_METHOD InitializeScanner(DWORD, DWORD*) override;
  FAKE_METHOD ResetScanner(DWORD, DWORD*) override;
  FAKE_METHOD SetScannerParameters(DWORD, const SCANNER_PARAMETERS*, DWORD*) override;
  FAKE_METHOD SetGammaTable(DWORD, UINT, const BYTE*, const BYTE*, const BYTE*, DWORD*) override;
  FAKE_METHOD StartScan(DWORD, DWORD*) override;
  FAKE_METHOD StopScan(DWORD, DWORD*) override;
  FAKE_METHOD ReadScan(DWORD, BYTE*, DWORD, DWORD*) override;
  FAKE_METHOD ReadScanEx(DWORD, BYTE*, DWORD, DWORD*, DWORD*) override;

  // --- script ---
  // Interfaces offered besides IScanner, by name ("IADF2", "IXPA3", ...).
  std::set<std::string> offered;
  // A method's answer by its name; unset methods succeed.
  void Answer(const std::string& method, HRESULT hr, DWORD dwError) { m_answers[method] = {hr, dwError}; }
  // The calls so far, by method name (LockScanner with its type: "LockScanner(0,30000)").
  std::vector<std::string> Calls() const;
  size_t CountOf(const std::string& call) const;
  DWORD LinesRead() const { return m_dwLinesRead; }
  void ClearCalls();

  SCANNER_CAPABILITIES scannerCaps{};
  ADF2_CAPABILITIES adf2Caps{};
  ADF3_CAPABILITIES adf3Caps{};
  ADF4_CAPABILITIES adf4Caps{};
  XPA_CAPABILITIES xpaCaps{};
  XPA3_CAPABILITIES xpa3Caps{};
  std::vector<XPA_TEMPLATE> templates;
  NVRAMWrapper_CAPABILITIES nvramCaps{};
  std::map<DWORD, DWORD> nvram;  // variable -> value; variable 8 keeps three bytes, as the scanner does
  bool bNarrowBornOnStore = true;
  COMPRESSION_CAPABILITIES compressionCaps{};
  CONTROL_PANEL_CAPABILITIES panelCaps{};
  std::u16string panelText;
  RGB_MATRIX_CAPABILITIES matrixCaps{};
  RGB_MATRIX lastMatrix{};
  RESCCD_CAPABILITIES legacyLists[4]{};
  RESOLUTION_CAPABILITIES resLists[4]{};
  std::string spfText;
  DWORD spfLengthOverride = 0;  // not 0: the length the capability record claims
  BYTE bFlatbedLampOn = 0;
  BYTE bXPALampOn = 0;
  std::map<std::u16string, DWORD> hwValues;
  std::u16string firmware;  // empty: GetHWPropString fails
  DWORD dwJobState = 3;
  DWORD dwExtendedError = 0;
  BYTE bPaperReady = 1;
  BYTE bDuplexToggle = 0;
  WORD wLampMinutes = 0;
  DWORD dwLastGammaSize = 0;
  // Sheets in the feeder: each ADF2PaperFeed takes one and ADFIsReady
  // answers whether one is left; -1 leaves the answer to bPaperReady.
  int sheets = -1;
  // The length ADF2PaperFeed reports in 1/10 inch; kNotWritten leaves it.
  static constexpr DWORD kNotWritten = 0xFFFFFFFF;
  DWORD dwFeedLength = kNotWritten;

  // --- the page ---
  // GetBufferInfo's answer: this record when its bytes per line are set,
  // else the geometry of the parameters asked about.
  BUFFER_INFO bufferInfo{};
  SCANNER_PARAMETERS lastParams{};  // of SetScannerParameters
  // Lines of the page; 0: the height GetBufferInfo answered last.
  DWORD pageLines = 0;
  // The read (counted from 0) that ends the page early with the feeder's
  // end-of-page code, and the read that fails with failCode.
  int endOfPageAtRead = -1;
  int failAtRead = -1;
  DWORD failCode = 9;
  // Device time of one read, passed on the process's clock (the test clock
  // passes it at once), and a hook run inside read n before it answers.
  DWORD readDelayMs = 0;
  std::function<void(int)> onRead;
  // What each read asked for, in bytes.
  std::vector<DWORD> readRequests;
  // Byte c of page line n.
  static BYTE PageByte(DWORD line, DWORD column) { return static_cast<BYTE>(line * 7 + column); }

  // The scanner lock: its count, as scanlib counts a process's locks.
  int LockCount() const { return m_nLocks; }
  LONG RefCount() const { return m_cRef; }
  DWORD Session() const { return kSession; }
  static constexpr DWORD kSession = 0x51300001;

  HRESULT Reply(const std::string& call, DWORD* pdwError);

 private:
  friend struct FakeADF;
  std::atomic<LONG> m_cRef{1};
  mutable std::mutex m_lock;
  std::vector<std::string> m_calls;
  std::map<std::string, ANSWER> m_answers;
  int m_nLocks = 0;
  BUFFER_INFO m_answeredInfo{};
  DWORD m_dwLinesRead = 0;
  int m_nReads = 0;
  FakeADF m_adf{this};
  FakeXPA m_xpa{this};
  FakeNVRAM m_nvram{this};
  FakeCompression m_compression{this};
  FakeLampTimer m_lampTimer{this};
  FakeControlPanel m_controlPanel{this};
  FakeHWProperty m_hwProperty{this};
  FakeRGBMatrix m_rgbMatrix{this};
  FakeJobReserve m_jobReserve{this};
  FakeSPF m_spf{this};
  FakeResCCD m_resCCD{this};
  FakeResolution m_resolution{this};
  FakeScanCancel m_scanCancel{this};
};

template <typename I>
HRESULT Facet<I>::QueryInterface(REFIID riid, void** ppv) {
  return owner->QueryInterface(riid, ppv);
}
template <typename I>
ULONG Facet<I>::AddRef() {
  return owner->AddRef();
}
template <typename I>
ULONG Facet<I>::Release() {
  return owner->Release();
}

#undef FAKE_METHOD

// A scanner as scanlib reports the 5130: flatbed, colour and grey, 1-byte
// gamma tables of 256 entries, one lamp.
void SetFlatbedScanner(FakeScanner& fake);
// A feeder with duplex behind IADF2 and IADF3.
void AddFeeder(FakeScanner& fake);
// A transparency adapter behind IXPA to IXPA4 with the templates.
void AddAdapter(FakeScanner& fake, int nTemplates);

}  // namespace enginetest
