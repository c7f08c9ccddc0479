// The scanner object fake: the IScanner family over its script, each call
// recorded with whether the caller held the lock.
#include <cstring>
#include <functional>
#include <string>

#include "ScannerFake.h"
#include "ScannerInterfaces.h"
#include "fake_sessions.h"
#include "standin/com_module.h"
#include "standin/script.h"

namespace scannerfake {
namespace {

using standin::ScriptDword;
using standin::ScriptString;

// Scanner errors as they reach the caller through the error out-pointer; the HRESULT beside them
// is E_FAIL whichever it is. They are typed DWORD so that a lambda returning one of them and
// DWORD{0} has a single deduced return type; a plain 0 there would not compile.
constexpr DWORD kErrInvalidSession = 1;
constexpr DWORD kErrInvalidParameter = 2;
constexpr DWORD kErrNotLocked = 4;
constexpr DWORD kErrOutOfMemory = 8;
constexpr DWORD kErrUnknownTag = 14;

// The interface names a script may withhold.
constexpr struct {
  // A name is compared exactly as spelled here, case included, so an entry in "Without" that
  // matches none of these has no effect. IUnknown is not in the table and so cannot be withheld.
  const IID* iid;
  const char* name;
} kInterfaceNames[] = {
    {&IID_IScanner, "IScanner"},         {&IID_IButton, "IButton"},
    {&IID_IADF, "IADF"},                 {&IID_IADF2, "IADF2"},
    {&IID_IControlPanel, "IControlPanel"}, {&IID_INVRAMWrapper, "INVRAMWrapper"},
    {&IID_IHWProperty, "IHWProperty"},   {&IID_ILampInstantWarmup, "ILampInstantWarmup"},
    {&IID_IStringTable, "IStringTable"},
};

// Fills a fixed byte field: the rest is zeroed, and text longer than room - 1 is cut so that a NUL
// always remains. With room 8, "ABCDEFGHIJ" becomes "ABCDEFG" and a NUL. room must be at least 1,
// since room - 1 would wrap at 0.
void CopyText(BYTE* dst, std::size_t room, const std::string& text) {
  std::memset(dst, 0, room);
  std::memcpy(dst, text.data(), std::min(text.size(), room - 1));
}

// Copies text with its terminator into task memory, which the caller of the COM method releases
// with CoTaskMemFree. Returns null when the allocation fails, and the methods using it turn that
// into kErrOutOfMemory. An empty text still gives a block of one NUL, never null.
LPWSTR TaskString(const std::u16string& text) {
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
  if (p) std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return p;
}

// The error a script forces under this value name. An absent value and a stored 0 both mean no
// forced error, so callers can test the result directly.
DWORD ScriptError(const char* value) { return ScriptDword(kScannerFakeScript, value).value_or(0); }

// The object has no fields of its own. Sessions and locks live in the FakeSessions instance and
// the answers in the script, so two scanner objects share both: a session opened through one is
// valid through the other, and a value one writes back is what the other reads. Apart from
// OpenScannerSession, the methods go through Call, directly or by way of NotServed, which keeps
// the checks and the record uniform.
class CScannerFakeCore : public CComObjectRootEx<CComMultiThreadModel>,
                         public IScanner,
                         public IButton,
                         public IADF2,
                         public IControlPanel,
                         public INVRAMWrapper,
                         public IHWProperty,
                         public ILampInstantWarmup,
                         public IStringTable {
 public:
  // IADF is served although it is not named among the bases: IADF2 derives from it, so both
  // entries lead to the same base object.
  BEGIN_COM_MAP(CScannerFakeCore)
  COM_INTERFACE_ENTRY(IScanner)
  COM_INTERFACE_ENTRY(IButton)
  COM_INTERFACE_ENTRY(IADF)
  COM_INTERFACE_ENTRY(IADF2)
  COM_INTERFACE_ENTRY(IControlPanel)
  COM_INTERFACE_ENTRY(INVRAMWrapper)
  COM_INTERFACE_ENTRY(IHWProperty)
  COM_INTERFACE_ENTRY(ILampInstantWarmup)
  COM_INTERFACE_ENTRY(IStringTable)
  END_COM_MAP()

 protected:
  // One call: the error out-pointer checked, the session checked, the lock
  // checked when `needsLock`, then `work` gives the scanner error (0: done).
  // A failure is E_FAIL with the error; every call is recorded.
  HRESULT Call(const char* op, DWORD h, const std::string& args, DWORD* pErr, bool needsLock,
               const std::function<DWORD()>& work) {
    // The checks run in a fixed order that decides which error a test sees: null error pointer,
    // unknown session, missing lock, then whatever work finds. An unknown session on a call that
    // needs the lock therefore gives 1, not 4, and work can rely on a valid session.
    FakeSessions& sessions = FakeSessions::Instance();
    // Read before work runs, because work may change it: UnlockScanner by the holder is recorded
    // as "locked", and the LockScanner that first takes the lock as "unlocked".
    const bool held = sessions.Held(h);
    HRESULT hr = S_OK;
    DWORD err = 0;
    // Without an error pointer work is not run, so the call has no effect on sessions or script;
    // it is still recorded, with error 0.
    if (!pErr) {
      hr = E_POINTER;
    } else {
      if (!sessions.Valid(h)) err = kErrInvalidSession;
      else if (needsLock && !held) err = kErrNotLocked;
      else err = work();
      *pErr = err;
      hr = err ? E_FAIL : S_OK;
    }
    // RecordedCalls parses this line by position: session and error as decimal, the HRESULT as
    // hex, and it skips a line of fewer than six fields. A change of order or format here must be
    // made there too.
    standin::Record(kScannerFakeScript, {op, std::to_string(h), args, standin::Hex(static_cast<DWORD>(hr)),
                                         std::to_string(err), held ? "locked" : "unlocked"});
    return hr;
  }
  // Answers an operation the fake does not emulate. It goes through Call, so an unknown session
  // still gives error 1 and a valid one error 2, with or without the lock. The arguments are not
  // recorded and the caller's buffers are not written.
  HRESULT NotServed(const char* op, DWORD h, DWORD* pErr) {
    return Call(op, h, "", pErr, false, [] { return kErrInvalidParameter; });
  }

 public:
  // --- IScanner ---
  HRESULT STDMETHODCALLTYPE OpenScannerSession(LPCWSTR pszDevName, DWORD dwDevIOType, DWORD* phSession,
                                               DWORD* pdwErrorCode) override {
    // This does not use Call, which needs an existing session to check; it makes the same kind of
    // record itself. The lock state is always "unlocked" because a session that is only now being
    // opened cannot hold the lock.
    HRESULT hr = S_OK;
    DWORD err = 0, h = 0;
    if (!phSession || !pdwErrorCode) {
      hr = E_POINTER;
    } else {
      // A forced error is decided before Open, so no session is created and the caller receives
      // session 0. A null device name is opened as an empty one.
      err = ScriptError("OpenError");
      if (!err) h = FakeSessions::Instance().Open(pszDevName ? pszDevName : u"");
      *phSession = h;
      *pdwErrorCode = err;
      hr = err ? E_FAIL : S_OK;
    }
    standin::Record(kScannerFakeScript, {"OpenScannerSession", std::to_string(h),
                                         standin::Narrow(pszDevName) + " " + std::to_string(dwDevIOType),
                                         standin::Hex(static_cast<DWORD>(hr)), std::to_string(err), "unlocked"});
    return hr;
  }
  HRESULT STDMETHODCALLTYPE CloseScannerSession(DWORD h, DWORD* pErr) override {
    // The lock is not required, so a session can be closed whether or not it holds it. Call has
    // already refused an unknown session; the error here covers a Close that fails after that
    // check.
    return Call("CloseScannerSession", h, "", pErr, false,
                [h] { return FakeSessions::Instance().Close(h) ? 0 : kErrInvalidSession; });
  }
  HRESULT STDMETHODCALLTYPE LockScanner(DWORD h, WORD wLockType, DWORD dwTimeout, DWORD* pErr) override {
    // Runs without needing the lock, since this is the call that takes it. The forced error comes
    // before the real Lock and leaves the lock state as it was, but after the session check: with
    // "LockError" 3, an unknown session still gives 1.
    return Call("LockScanner", h, std::to_string(wLockType) + " " + std::to_string(dwTimeout), pErr, false, [=] {
      if (DWORD forced = ScriptError("LockError")) return forced;
      return FakeSessions::Instance().Lock(h, wLockType, dwTimeout);
    });
  }
  HRESULT STDMETHODCALLTYPE UnlockScanner(DWORD h, DWORD* pErr) override {
    // needsLock is false, so what happens when the session does not hold the lock is decided by
    // FakeSessions::Unlock and its error, not by the check in Call.
    return Call("UnlockScanner", h, "", pErr, false, [h] { return FakeSessions::Instance().Unlock(h); });
  }
  HRESULT STDMETHODCALLTYPE GetLampStatus(DWORD h, BYTE* pbLampOn, DWORD* pErr) override {
    // The state comes from the script value "LampOn", 1 when absent. The methods LampOn and
    // LampOff do not write that value, so calling them does not change what is reported here.
    return Call("GetLampStatus", h, "", pErr, true, [=] {
      if (!pbLampOn) return kErrInvalidParameter;
      *pbLampOn = static_cast<BYTE>(ScriptDword(kScannerFakeScript, "LampOn").value_or(1));
      return DWORD{0};
    });
  }
  HRESULT STDMETHODCALLTYPE LampOn(DWORD h, DWORD* pErr) override {
    // Succeeds once the session and lock checks pass and keeps no state; its use to a test is the
    // recorded line.
    return Call("LampOn", h, "", pErr, true, [] { return DWORD{0}; });
  }
  HRESULT STDMETHODCALLTYPE LampOff(DWORD h, DWORD* pErr) override {
    return Call("LampOff", h, "", pErr, true, [] { return DWORD{0}; });
  }
  HRESULT STDMETHODCALLTYPE GetScannerCapabilities(DWORD h, SCANNER_CAPABILITIES* p, DWORD* pErr) override {
    // Answered without the lock, so a caller can identify the model before locking.
    return Call("GetScannerCapabilities", h, "", pErr, false, [p] {
      if (!p) return kErrInvalidParameter;
      // Clearing the whole structure first makes the capabilities not set below read as zero
      // rather than as what the caller's memory held.
      std::memset(p, 0, sizeof *p);
      CopyText(p->byModelNumber, sizeof p->byModelNumber, ScriptString(kScannerFakeScript, "Model").value_or("5130"));
      p->wOpticalResolution = 600;
      p->dwMaximumHeight = 4200;
      p->dwScanModesSupported = T_COLOR | T_GREYSCALE | T_BW;
      return DWORD{0};
    });
  }
  // The parameter structures are ignored, and the BUFFER_INFO is left as the caller passed it.
  HRESULT STDMETHODCALLTYPE GetBufferInfo(DWORD h, const SCANNER_PARAMETERS*, BUFFER_INFO*, DWORD* pErr) override {
    return NotServed("GetBufferInfo", h, pErr);
  }
  HRESULT STDMETHODCALLTYPE InitializeScanner(DWORD h, DWORD* pErr) override {
    return Call("InitializeScanner", h, "", pErr, true, [] { return DWORD{0}; });
  }
  HRESULT STDMETHODCALLTYPE ResetScanner(DWORD h, DWORD* pErr) override {
    return Call("ResetScanner", h, "", pErr, true, [] { return DWORD{0}; });
  }
  HRESULT STDMETHODCALLTYPE SetScannerParameters(DWORD h, const SCANNER_PARAMETERS*, DWORD* pErr) override {
    return NotServed("SetScannerParameters", h, pErr);
  }
  HRESULT STDMETHODCALLTYPE SetGammaTable(DWORD h, UINT, const BYTE*, const BYTE*, const BYTE*, DWORD* pErr) override {
    return NotServed("SetGammaTable", h, pErr);
  }
  // Scanning itself is not emulated: starting, stopping and reading fail with error 2 on a valid
  // session, and no image data or byte count is written.
  HRESULT STDMETHODCALLTYPE StartScan(DWORD h, DWORD* pErr) override { return NotServed("StartScan", h, pErr); }
  HRESULT STDMETHODCALLTYPE StopScan(DWORD h, DWORD* pErr) override { return NotServed("StopScan", h, pErr); }
  HRESULT STDMETHODCALLTYPE ReadScan(DWORD h, BYTE*, DWORD, DWORD* pErr) override {
    return NotServed("ReadScan", h, pErr);
  }
  HRESULT STDMETHODCALLTYPE ReadScanEx(DWORD h, BYTE*, DWORD, DWORD*, DWORD* pErr) override {
    return NotServed("ReadScanEx", h, pErr);
  }

  // --- IButton ---
  HRESULT STDMETHODCALLTYPE GetButtonCount(DWORD h, WORD* pCount, DWORD* pErr) override {
    return Call("GetButtonCount", h, "", pErr, true, [pCount] {
      if (!pCount) return kErrInvalidParameter;
      *pCount = 6;
      return DWORD{0};
    });
  }
  HRESULT STDMETHODCALLTYPE GetButtonState(DWORD h, BYTE, BYTE*, DWORD* pErr) override {
    return NotServed("GetButtonState", h, pErr);
  }
  HRESULT STDMETHODCALLTYPE GetButtonStateEx(DWORD h, BYTE byCount, BYTE* pState, DWORD* pErr) override {
    // The arguments hold byCount as a decimal number, because to_string promotes a BYTE to int.
    // byCount is the size of the caller's buffer, and that many bytes are cleared: 6 clears six, 0
    // writes nothing. No button is ever reported as pressed.
    return Call("GetButtonStateEx", h, std::to_string(byCount), pErr, true, [=] {
      if (!pState) return kErrInvalidParameter;
      std::memset(pState, 0, byCount);
      return DWORD{0};
    });
  }
  HRESULT STDMETHODCALLTYPE ResetButton(DWORD h, BYTE, DWORD* pErr) override { return NotServed("ResetButton", h, pErr); }
  HRESULT STDMETHODCALLTYPE ResetButtonsEx(DWORD h, DWORD* pErr) override {
    return Call("ResetButtonsEx", h, "", pErr, true, [] { return DWORD{0}; });
  }

  // --- IADF, IADF2 ---
  HRESULT STDMETHODCALLTYPE GetADFCapabilities(DWORD h, ADF_CAPABILITIES* p, DWORD* pErr) override {
    // Needs no lock, unlike GetADF2Capabilities, which otherwise answers from the same script
    // values.
    return Call("GetADFCapabilities", h, "", pErr, false, [p] {
      if (!p) return kErrInvalidParameter;
      std::memset(p, 0, sizeof *p);
      // "HasADF" 0 changes just this flag: the call still succeeds and the model and height are
      // filled in as before, so a caller must test the flag and not the HRESULT.
      p->byHasADF = static_cast<BYTE>(ScriptDword(kScannerFakeScript, "HasADF").value_or(1));
      CopyText(p->byModelNumber, sizeof p->byModelNumber, ADFModel());
      p->dwMaximumHeight = 4200;
      return DWORD{0};
    });
  }
  HRESULT STDMETHODCALLTYPE ADFPaperFeed(DWORD h, DWORD* pErr) override { return NotServed("ADFPaperFeed", h, pErr); }
  HRESULT STDMETHODCALLTYPE ADFIsReady(DWORD h, BYTE*, DWORD* pErr) override { return NotServed("ADFIsReady", h, pErr); }
  HRESULT STDMETHODCALLTYPE GetADF2Capabilities(DWORD h, ADF2_CAPABILITIES* p, DWORD* pErr) override {
    // Cleared before Call rather than inside work, so the record also reads as zeros when the
    // session, the lock or the error pointer is refused. Work then only adds the values.
    if (p) std::memset(p, 0, sizeof *p);
    return Call("GetADF2Capabilities", h, "", pErr, true, [p] {
      if (!p) return kErrInvalidParameter;
      p->byHasADF = static_cast<BYTE>(ScriptDword(kScannerFakeScript, "HasADF").value_or(1));
      CopyText(p->byModelNumber, sizeof p->byModelNumber, ADFModel());
      // An "ADFOptions" of 0 is a value of its own, a feeder with no options; the duplex default
      // applies just when the value is absent.
      p->dwADFOptionsSupported = ScriptDword(kScannerFakeScript, "ADFOptions").value_or(T_ADF_DUPLEX);
      p->dwMaximumHeight = 4200;
      return DWORD{0};
    });
  }
  HRESULT STDMETHODCALLTYPE SetADFOptions(DWORD h, DWORD, DWORD* pErr) override { return NotServed("SetADFOptions", h, pErr); }
  HRESULT STDMETHODCALLTYPE ADFEjectMedia(DWORD h, DWORD* pErr) override { return NotServed("ADFEjectMedia", h, pErr); }
  HRESULT STDMETHODCALLTYPE ADF2PaperFeed(DWORD h, DWORD*, DWORD* pErr) override {
    return NotServed("ADF2PaperFeed", h, pErr);
  }

  // --- IControlPanel ---
  HRESULT STDMETHODCALLTYPE GetControlPanelCapabilities(DWORD h, CONTROL_PANEL_CAPABILITIES* p, DWORD* pErr) override {
    // The panel is reported as present whatever the script says. To test a scanner without one,
    // withhold the interface with "Without".
    return Call("GetControlPanelCapabilities", h, "", pErr, false, [p] {
      if (!p) return kErrInvalidParameter;
      std::memset(p, 0, sizeof *p);
      p->byHasControlPanel = 1;
      return DWORD{0};
    });
  }
  HRESULT STDMETHODCALLTYPE GetControlPanelValue(DWORD h, DWORD dwVariable, DWORD* pdwValue, DWORD* pErr) override {
    return Call("GetControlPanelValue", h, std::to_string(dwVariable), pErr, true, [=] {
      if (!pdwValue) return kErrInvalidParameter;
      // Only variables 2 and 4 can be read as values, and both give the same "PanelValue". The
      // argument checks precede the forced error, so variable 3 gives error 2 even when
      // "PanelValueError" is set.
      if (dwVariable != 2 && dwVariable != 4) return kErrInvalidParameter;
      if (DWORD e = ScriptError("PanelValueError")) return e;
      *pdwValue = ScriptDword(kScannerFakeScript, "PanelValue").value_or(1);
      return DWORD{0};
    });
  }
  HRESULT STDMETHODCALLTYPE SetControlPanelValue(DWORD h, DWORD, DWORD, DWORD* pErr) override {
    return NotServed("SetControlPanelValue", h, pErr);
  }
  HRESULT STDMETHODCALLTYPE SetCodePage(DWORD h, DWORD, DWORD* pErr) override { return NotServed("SetCodePage", h, pErr); }
  HRESULT STDMETHODCALLTYPE GetControlPanelString(DWORD h, DWORD dwVariable, LPWSTR* ppsz, DWORD* pdwBytes,
                                                  DWORD* pErr) override {
    // Set to null before any check, so a caller that frees the pointer after a failure does not
    // free a stale one. The byte count is written on success alone.
    if (ppsz) *ppsz = nullptr;
    return Call("GetControlPanelString", h, std::to_string(dwVariable), pErr, true, [=] {
      // Variable 1 is the one text served. The size returned is in bytes and includes the
      // terminator: "Ready" gives (5 + 1) * 2 = 12.
      if (!ppsz || !pdwBytes || dwVariable != 1) return kErrInvalidParameter;
      if (DWORD e = ScriptError("PanelStringError")) return e;
      std::u16string text = standin::Widen(ScriptString(kScannerFakeScript, "PanelString").value_or(""));
      *ppsz = TaskString(text);
      if (!*ppsz) return kErrOutOfMemory;
      *pdwBytes = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
      return DWORD{0};
    });
  }
  HRESULT STDMETHODCALLTYPE SetControlPanelString(DWORD h, DWORD, LPCWSTR, DWORD, DWORD* pErr) override {
    return NotServed("SetControlPanelString", h, pErr);
  }
  HRESULT STDMETHODCALLTYPE SetControlPanelDestinationString(DWORD h, DWORD, LPCWSTR, DWORD* pErr) override {
    return NotServed("SetControlPanelDestinationString", h, pErr);
  }

  // --- INVRAMWrapper ---
  HRESULT STDMETHODCALLTYPE GetNVRAMWrapperCapabilities(DWORD h, NVRAMWrapper_CAPABILITIES* p, DWORD* pErr) override {
    // The mask reported here is the one Offered tests, so an id whose bit a caller sees set is an
    // id that the value calls accept. It is 0 without a script, which offers none.
    return Call("GetNVRAMWrapperCapabilities", h, "", pErr, true, [p] {
      if (!p) return kErrInvalidParameter;
      std::memset(p, 0, sizeof *p);
      p->wNVRAMSize = static_cast<WORD>(ScriptDword(kScannerFakeScript, "NVRAMSize").value_or(256));
      p->dwNVRAMSupportedValues = ScriptDword(kScannerFakeScript, "NVRAMMask").value_or(0);
      return DWORD{0};
    });
  }
  HRESULT STDMETHODCALLTYPE GetNVRAMValue(DWORD h, DWORD id, DWORD* pdwValue, DWORD* pErr) override {
    return Call("GetNVRAMValue", h, NVRAMId(id), pErr, true, [=] {
      // An id that is not offered is refused before the error and value subkeys are read, so
      // entries there have no effect until "NVRAMMask" has the bit. An offered id with no stored
      // value reads as 0.
      if (!pdwValue || !Offered(id)) return kErrInvalidParameter;
      if (auto e = ScriptDword(kNVRAMReadErrors, NVRAMId(id).c_str())) return *e;
      *pdwValue = ScriptDword(kNVRAMValues, NVRAMId(id).c_str()).value_or(0);
      return DWORD{0};
    });
  }
  HRESULT STDMETHODCALLTYPE SetNVRAMValue(DWORD h, DWORD id, DWORD dwValue, DWORD* pErr) override {
    // The new value goes into the script's NVRAM subkey, where GetNVRAMValue reads it back,
    // through this object or another. A scripted write error returns before that and keeps the old
    // value; a store that fails gives error 12.
    return Call("SetNVRAMValue", h, NVRAMId(id) + " " + std::to_string(dwValue), pErr, true, [=] {
      if (!Offered(id)) return kErrInvalidParameter;
      if (auto e = ScriptDword(kNVRAMWriteErrors, NVRAMId(id).c_str())) return *e;
      return standin::SetScriptDword(kNVRAMValues, NVRAMId(id).c_str(), dwValue) ? DWORD{0} : DWORD{12};
    });
  }
  HRESULT STDMETHODCALLTYPE GetNVRAMString(DWORD h, DWORD, LPWSTR* ppsz, DWORD* pErr) override {
    // The operation is refused, yet the pointer is cleared first so that the caller is left with
    // null and nothing to free.
    if (ppsz) *ppsz = nullptr;
    return NotServed("GetNVRAMString", h, pErr);
  }
  HRESULT STDMETHODCALLTYPE SetNVRAMString(DWORD h, DWORD, LPCWSTR, DWORD* pErr) override {
    return NotServed("SetNVRAMString", h, pErr);
  }
  HRESULT STDMETHODCALLTYPE RAWWriteNVRAM(DWORD h, int, DWORD, const BYTE*, DWORD*, DWORD* pErr) override {
    return NotServed("RAWWriteNVRAM", h, pErr);
  }
  HRESULT STDMETHODCALLTYPE RAWReadNVRAM(DWORD h, int, DWORD, BYTE*, DWORD*, DWORD* pErr) override {
    return NotServed("RAWReadNVRAM", h, pErr);
  }

  // --- IHWProperty ---
  HRESULT STDMETHODCALLTYPE GetHWPropString(DWORD h, LPCWSTR pszTag, LPWSTR* ppsz, DWORD* pErr) override {
    if (ppsz) *ppsz = nullptr;
    // Converted once, outside work, so that the recorded tag and the value name looked up are the
    // same text.
    const std::string tag = standin::Narrow(pszTag);
    return Call("GetHWPropString", h, tag, pErr, true, [=] {
      // The pointer is checked before the tag: a null pointer with a missing tag gives error 2,
      // not 14.
      if (!ppsz) return kErrInvalidParameter;
      auto text = ScriptString(kHWStrings, tag.c_str());
      if (!text) return kErrUnknownTag;
      *ppsz = TaskString(standin::Widen(*text));
      return *ppsz ? DWORD{0} : kErrOutOfMemory;
    });
  }
  HRESULT STDMETHODCALLTYPE GetHWPropValue(DWORD h, LPCWSTR pszTag, DWORD* pdwValue, DWORD* pErr) override {
    const std::string tag = standin::Narrow(pszTag);
    return Call("GetHWPropValue", h, tag, pErr, true, [=] {
      // Values and strings have separate subkeys, so a tag known to GetHWPropString can still be
      // unknown here.
      if (!pdwValue) return kErrInvalidParameter;
      auto value = ScriptDword(kHWValues, tag.c_str());
      if (!value) return kErrUnknownTag;
      *pdwValue = *value;
      return DWORD{0};
    });
  }

  // --- ILampInstantWarmup ---
  HRESULT STDMETHODCALLTYPE GetLampInstantWarmupState(DWORD h, BYTE* pbyState, DWORD* pErr) override {
    // "LampWarmupError" fails both the read and the write, and the state defaults to 0. The
    // scripted DWORD is narrowed to a byte, so 256 would read as 0.
    return Call("GetLampInstantWarmupState", h, "", pErr, true, [pbyState] {
      if (!pbyState) return kErrInvalidParameter;
      if (DWORD e = ScriptError("LampWarmupError")) return e;
      *pbyState = static_cast<BYTE>(ScriptDword(kScannerFakeScript, "LampWarmup").value_or(0));
      return DWORD{0};
    });
  }
  HRESULT STDMETHODCALLTYPE SetLampInstantWarmupState(DWORD h, BYTE byState, DWORD* pErr) override {
    return Call("SetLampInstantWarmupState", h, std::to_string(byState), pErr, true, [byState] {
      if (DWORD e = ScriptError("LampWarmupError")) return e;
      // Writes the same script value that GetLampInstantWarmupState reads, so a state set here is
      // what the next read returns.
      return standin::SetScriptDword(kScannerFakeScript, "LampWarmup", byState) ? DWORD{0} : DWORD{12};
    });
  }

  // --- IStringTable ---
  HRESULT STDMETHODCALLTYPE GetStringTableCapabilities(DWORD h, STRINGTABLE_CAPABILITIES* p, DWORD* pErr) override {
    // As with GetADF2Capabilities, cleared ahead of the checks so that a refused call leaves
    // zeros.
    if (p) std::memset(p, 0, sizeof *p);
    return Call("GetStringTableCapabilities", h, "", pErr, true, [p] {
      if (!p) return kErrInvalidParameter;
      p->wStringTableSize = 640;
      p->wMaxStrings = 16;
      return DWORD{0};
    });
  }
  HRESULT STDMETHODCALLTYPE LoadDefaultStringTable(DWORD h, DWORD* pErr) override {
    // Fails with error 200 whenever the session is valid and holds the lock; there is no script
    // value that makes it succeed.
    return Call("LoadDefaultStringTable", h, "", pErr, true, [] { return DWORD{200}; });
  }
  HRESULT STDMETHODCALLTYPE SetStringTable(DWORD h, DWORD, const BYTE*, DWORD* pErr) override {
    return NotServed("SetStringTable", h, pErr);
  }

 private:
  static std::string ADFModel() { return ScriptString(kScannerFakeScript, "ADFModel").value_or("5130"); }
  // An id is a single bit of the mask. With "NVRAMMask" 0x5, ids 1 and 4 are offered; 2 is not in
  // the mask, and 5 is refused because 5 & 4 is not 0, although both its bits are set. Id 0 is
  // refused.
  static bool Offered(DWORD id) {
    return id && (id & (id - 1)) == 0 && (ScriptDword(kScannerFakeScript, "NVRAMMask").value_or(0) & id);
  }
};

// The object as created: its map, less the interfaces the script withholds.
class CScannerFake : public CScannerFakeCore, public CComCoClass<CScannerFake, &CLSID_ScannerFake> {
 public:
  DECLARE_REGISTRY_RESOURCEID(101)
  HRESULT _InternalQueryInterface(REFIID iid, void** ppvObject) {
    // The script is consulted on each query, ahead of the COM map. CoCreateInstance also ends in a
    // query, so withholding "IScanner" makes a creation that asks for it fail. IADF and IADF2 are
    // separate names: withholding one leaves the other available.
    if (auto without = standin::ScriptStrings(kScannerFakeScript, "Without")) {
      for (const auto& entry : kInterfaceNames) {
        if (!IsEqualGUID(*entry.iid, iid)) continue;
        for (const std::string& name : *without) {
          if (name != entry.name) continue;
          // COM requires a failed query to leave a null pointer.
          if (ppvObject) *ppvObject = nullptr;
          return E_NOINTERFACE;
        }
      }
    }
    // Interfaces that are not withheld, and ids outside the table such as IUnknown, are resolved
    // by the map of the base class.
    return CScannerFakeCore::_InternalQueryInterface(iid, ppvObject);
  }
};

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_ScannerFake, CScannerFake)
END_OBJECT_MAP()

}  // namespace
}  // namespace scannerfake

// Stands outside the namespaces, so the map is named in full; it lies in an unnamed namespace and
// can be reached from this source file alone.
STANDIN_COM_MODULE(scannerfake::ObjectMap)
