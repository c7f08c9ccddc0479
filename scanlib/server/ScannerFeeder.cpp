// The feeder interfaces IADF to IADF4 and IADFDiagnostic. The feeder itself is
// driven by the scan; here are its records, its sensors, its lamp and the ADF
// word of the object's scan parameter block.
#include "FeederRecords.h"
#include "NuvaroError.h"
#include "Scanner.h"

namespace {

constexpr BYTE kSensorTray0 = 0x02;
constexpr BYTE kSensorTray1 = 0x10;
// The value is 0x12. Some callers use it as a mask and others compare the whole byte with it, so
// 0x13 passes the first kind of test and not the second.
constexpr BYTE kSensorBothTrays = kSensorTray0 | kSensorTray1;
constexpr BYTE kSensorHatchOpen = 0x01;

// Matches whole byte values, not bits. The listed values are even, so none has the hatch bit; 6
// contains the tray 0 bit and 18 is both tray bits, yet both are read as a jam here.
bool IsJamSensor(BYTE s) {
  switch (s) {
    case 6: case 8: case 12: case 18: case 38: case 48: case 64: case 72: case 96: case 110: case 126:
      return true;
    default:
      return false;
  }
}

// ADFIsReady's reading of the sensor byte: the error code, and *pbReady.
DWORD ReadinessOf(BYTE s, bool* pbReady) {
  *pbReady = false;
  // Stays in place for a byte that no branch below names, for example 0x04.
  DWORD dwCode = TERR_UNKNOWN;
  if (s == 0) {
    dwCode = TERR_ADF_EMPTY;
  } else if (s == kSensorHatchOpen) {
    dwCode = TERR_ADF_HATCH_OPEN;
  } else if (s == kSensorTray0 || s == kSensorTray1) {
    *pbReady = true;
    dwCode = TERR_NONE;
  } else if (IsJamSensor(s)) {
    dwCode = TERR_ADF_JAMMED;
  }
  // An open cover wins over whatever else the byte shows.
  if (s & kSensorHatchOpen) {
    *pbReady = false;
    // With 0x03, tray 0 and hatch together, the chain above matches nothing and leaves
    // TERR_UNKNOWN; this mask test turns it into the hatch code.
    dwCode = TERR_ADF_HATCH_OPEN;
  }
  return dwCode;
}

// The ADF word that the feeder options ask for, before the tray is known:
// 7, 15 with duplex, bit 0x10 for multi-page flow (multi-page wins).
DWORD ComposeADFWord(DWORD dwOptions) {
  // Duplex adds bit 0x08 to the basic 7. Duplex with multi-page flow gives 15 | 0x10 = 0x1F.
  DWORD dwWord = (dwOptions & T_ADF_DUPLEX) ? 15 : 7;
  if (dwOptions & T_ADF_SINGLEPAGE_FLOW) dwWord &= ~0x10u;
  if (dwOptions & T_ADF_MULTIPAGE_FLOW) dwWord |= 0x10u;
  return dwWord;
}

// Adapts a maker function without arguments to the fill callable that ServeRecord takes: the
// record is overwritten whole and the fill reports true. The function pointer is captured by
// value, so the lambda does not depend on this call's parameter.
template <class T>
auto Fixed(T (*pfnMake)()) {
  return [pfnMake](T& record) {
    record = pfnMake();
    return true;
  };
}

// Gives each record type one function that can be named, as in Dump<ADF_CAPABILITIES>, and passed
// to ServeRecord.
template <class T>
void Dump(CLog& log, const T& record) {
  DumpFeederRecord(log, record);
}

}  // namespace

// Adjusts the ADF word in m_ScanBlock to the tray that holds paper; nothing is sent here, so the
// block has to be written afterwards. Tray 1 is tested first, but both callers turn away a byte
// with both tray bits before they get here. With neither bit set the word stays as it was.
void CScanner::RouteFeederTray(BYTE bySensor) {
  // The mask 0x6F clears bits 0x10 and 0x80, so a multi-page word 0x1F becomes 0x0F before the
  // tray flag is added. For tray 0 the mask 0x1F keeps the multi-page bit and clears the bits
  // above it.
  if (bySensor & kSensorTray1)
    m_ScanBlock.ADF = (m_ScanBlock.ADF & 0x6F) | zsc::kAdfTray1;  // one page at a time from the small tray
  else if (bySensor & kSensorTray0)
    m_ScanBlock.ADF &= 0x1F;
}

// This getter and the next three pass ServeRecord a fixed record and its dump function; the values
// come from the maker functions, not from a device command issued here.
HRESULT CScanner::GetADFCapabilities(DWORD hSession, ADF_CAPABILITIES* pCaps, DWORD* pdwErrorCode) {
  return ServeRecord("scanlib::GetADFCapabilities", hSession, pCaps, pdwErrorCode, Fixed(MakeADFCapabilities),
                     Dump<ADF_CAPABILITIES>);
}

HRESULT CScanner::GetADF2Capabilities(DWORD hSession, ADF2_CAPABILITIES* pCaps, DWORD* pdwErrorCode) {
  return ServeRecord("scanlib::GetADF2Capabilities", hSession, pCaps, pdwErrorCode, Fixed(MakeADF2Capabilities),
                     Dump<ADF2_CAPABILITIES>);
}

HRESULT CScanner::GetADF3Capabilities(DWORD hSession, ADF3_CAPABILITIES* pCaps, DWORD* pdwErrorCode) {
  return ServeRecord("scanlib::GetADF3Capabilities", hSession, pCaps, pdwErrorCode, Fixed(MakeADF3Capabilities),
                     Dump<ADF3_CAPABILITIES>);
}

HRESULT CScanner::GetADF4Capabilities(DWORD hSession, ADF4_CAPABILITIES* pCaps, DWORD* pdwErrorCode) {
  return ServeRecord("scanlib::GetADF4Capabilities", hSession, pCaps, pdwErrorCode, Fixed(MakeADF4Capabilities),
                     Dump<ADF4_CAPABILITIES>);
}

// The record depends on the tray number, so a capturing lambda takes the place of Fixed.
// MakeIntrayCapabilities can answer FALSE, which becomes the false result of the fill.
HRESULT CScanner::GetADFInputTrayCapabilities(DWORD hSession, WORD wInputTray, ADF_INTRAY_CAPABILITIES* pCaps,
                                              DWORD* pdwErrorCode) {
  return ServeRecord(
      "scanlib::GetADFInputTrayCapabilities", hSession, pCaps, pdwErrorCode,
      [wInputTray](ADF_INTRAY_CAPABILITIES& c) { return MakeIntrayCapabilities(wInputTray, c) != FALSE; },
      Dump<ADF_INTRAY_CAPABILITIES>);
}

// Like ADFStartJob, ADFEndJob and DiagnosticCommand, this hands the call to CheckOnly and issues
// no feeder command of its own.
HRESULT CScanner::ADFPaperFeed(DWORD hSession, DWORD* pdwErrorCode) {
  return CheckOnly("scanlib::ADFPaperFeed", hSession, pdwErrorCode);
}

HRESULT CScanner::ADFStartJob(DWORD hSession, DWORD* pdwErrorCode) {
  return CheckOnly("scanlib::ADFStartJob", hSession, pdwErrorCode);
}

HRESULT CScanner::ADFEndJob(DWORD hSession, DWORD* pdwErrorCode) {
  return CheckOnly("scanlib::ADFEndJob", hSession, pdwErrorCode);
}

// The three unnamed arguments are not read, so the answer does not depend on them.
HRESULT CScanner::DiagnosticCommand(DWORD hSession, DWORD, DWORD, DWORD, DWORD* pdwErrorCode) {
  return CheckOnly("scanlib::DiagnosticCommand", hSession, pdwErrorCode);
}

// The second argument is not read: a call that passes Begin reports 1 whatever was asked.
HRESULT CScanner::DiagnosticStatus(DWORD hSession, DWORD, DWORD* pdwResult, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::DiagnosticStatus", hSession, pdwErrorCode, 0);
  if (!call.Begin(pdwResult != nullptr, true)) return call.Result();
  *pdwResult = 1;
  return S_OK;
}

HRESULT CScanner::ADF2PaperFeed(DWORD hSession, DWORD* pdwLength, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::ADF2PaperFeed", hSession, pdwErrorCode, 0);
  if (!call.Begin(pdwLength != nullptr, true)) return call.Result();
  // The feeder measures no page: the caller gets 0, not what it left there.
  *pdwLength = 0;
  m_pLog->Printf("ADF2PaperFeed: Length set to %d", static_cast<int>(*pdwLength));
  return S_OK;
}

HRESULT CScanner::GetHWDuplexToggleState(DWORD hSession, BYTE* pbyState, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetHWDuplexToggleState", hSession, pdwErrorCode, 0);
  if (!call.Begin(pbyState != nullptr, true)) return call.Result();
  *pbyState = 0;  // no hardware toggle: always simplex
  m_pLog->Printf("HWDuplexToggleState is %s", *pbyState ? "DUPLEX" : "SIMPLEX");
  return S_OK;
}

// The state is logged and not stored, so GetHWDuplexToggleState goes on answering 0 after this
// call.
HRESULT CScanner::SetHWDuplexToggleState(DWORD hSession, BYTE byState, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::SetHWDuplexToggleState", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, true)) return call.Result();
  m_pLog->Printf("HWDuplexToggleState is %s", byState ? "DUPLEX" : "SIMPLEX");
  return S_OK;
}

// The tray number is not read. RouteFeederTray chooses the tray from the sensor byte instead.
HRESULT CScanner::SetADFInputTray(DWORD hSession, WORD, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::SetADFInputTray", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, true)) return call.Result();
  return call.Fail(TERR_INVALID_PARAMETER);  // the tray follows the paper
}

HRESULT CScanner::GetCurrentSide(DWORD hSession, DWORD* pdwSide, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetCurrentSide", hSession, pdwErrorCode, 0);
  if (!call.Begin(pdwSide != nullptr, true)) return call.Result();
  *pdwSide = 0;
  m_pLog->PrintfAt(64, "Side being scanned: %d", static_cast<int>(*pdwSide));
  return S_OK;
}

// Answers on two channels: *pbIsReady says whether a scan can start, and the error code says why
// not. An empty feeder or an open hatch therefore gives 0 and a code without becoming a failed
// call by itself.
HRESULT CScanner::ADFIsReady(DWORD hSession, BYTE* pbIsReady, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::ADFIsReady", hSession, pdwErrorCode, 1);
  if (!call.Begin(pbIsReady != nullptr, true)) return call.Result();
  *pbIsReady = 0;
  // The sensor byte below is read from m_Status after this wait, and no inquiry is sent in
  // between, so the wait must stay ahead of it.
  const BusyResult busy = BusyWait(call, true);
  if (busy == BusyResult::kFailed) return call.Result();

  const BYTE s = m_Status.bySensorStatus;
  TraceDevice("## ZSC : bySensorStatus = 0x%.2X ", s);
  bool bReady = false;
  DWORD dwCode = ReadinessOf(s, &bReady);
  // Both conditions are needed to fail the call. The code is then the one read from the sensor
  // byte, unless the host error is kHostCommFailed, which replaces it. *pbIsReady keeps the 0 set
  // at the start.
  if (busy == BusyResult::kHostError && !m_bLastOk) {
    TraceDevice("## ZSC : @@ FALSE @@ 2 ");
    if (m_Status.dwHostError == kHostCommFailed) dwCode = TERR_SCANNER_COMMUNICATION_FAILED;
    call.SetFailed(dwCode);
    return E_FAIL;
  }
  // Not ready is an answer, not a failure; a host error already set E_FAIL.
  *pbIsReady = bReady && busy == BusyResult::kIdle ? 1 : 0;
  // The code is set from the sensor byte even when the device is not idle: 0x02 then gives
  // TERR_NONE together with a ready flag of 0.
  call.SetCode(dwCode);
  return call.Result();
}

// Rebuilds the ADF word from the options, adjusts it to the loaded tray and writes the whole scan
// block to the device. The new word replaces an earlier tray choice, so RouteFeederTray has to run
// again after it.
HRESULT CScanner::SetADFOptions(DWORD hSession, DWORD dwADFOptionsSelected, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::SetADFOptions", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, true)) return call.Result();
  // The word stays in the block even when nothing is sent.
  m_ScanBlock.ADF = ComposeADFWord(dwADFOptionsSelected);

  TraceDevice("## ZSC : ==> IqyDeviceStatus ");
  if (!Succeeded(Send(call, zsc::ZOP_INQUIRY, 4, 0, 0, nullptr, nullptr))) return call.Fail(TERR_NONE);
  const BYTE s = m_Status.bySensorStatus;
  TraceDevice("## ZSC : bySensorStatus = 0x%.2X ", s);
  // With no paper, or with both tray bits set, the call fails before routing and sending. The
  // composed word remains in m_ScanBlock without a tray adjustment.
  if (s == 0 || (s & kSensorBothTrays) == kSensorBothTrays) return call.Fail(TERR_NONE);
  RouteFeederTray(s);

  TraceDevice("## ZSC : ==> SetScanParameter");
  if (!Succeeded(Send(call, zsc::ZOP_WRITE, 11, 1, sizeof(m_ScanBlock), &m_ScanBlock, nullptr)))
    return call.Fail(TERR_NONE);
  return S_OK;
}

HRESULT CScanner::ADFEjectMedia(DWORD hSession, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::ADFEjectMedia", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, true)) return call.Result();
  TraceDevice("## ZSC : ==> CmdEjectMedia");
  if (!Succeeded(Send(call, zsc::ZOP_COMMAND, 25, 0, 0, nullptr, nullptr))) return call.Fail(TERR_NONE);
  return S_OK;
}

// Asks the device for a fresh status and judges the whole sensor byte. An empty feeder is a
// successful call with *pbyLoaded at 0 and the code TERR_ADF_EMPTY.
HRESULT CScanner::IsInputTrayLoaded(DWORD hSession, WORD wInputTray, BYTE* pbyLoaded, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::IsInputTrayLoaded", hSession, pdwErrorCode, 0);
  if (!call.Begin(pbyLoaded != nullptr, true)) return call.Result();
  *pbyLoaded = 0;
  TraceDevice("## ZSC : ==> IqyDeviceStatus ");
  if (!Succeeded(Send(call, zsc::ZOP_INQUIRY, 4, 0, 0, nullptr, nullptr))) return call.Fail(TERR_NONE);
  const BYTE s = m_Status.bySensorStatus;
  TraceDevice("## ZSC : bySensorStatus = 0x%.2X ", s);
  if (s == 0) call.SetCode(TERR_ADF_EMPTY);
  // These are exact comparisons: 0x02 means loaded for tray 0 and 0x10 for tray 1, 0x12 counts as
  // loaded whatever tray was asked for, and 0x06 counts as not loaded.
  const bool bLoaded = s == kSensorBothTrays || (s == kSensorTray0 && wInputTray == 0) ||
                       (s == kSensorTray1 && wInputTray == 1);
  *pbyLoaded = bLoaded ? 1 : 0;
  TraceDevice(bLoaded ? "## ZSC : ==> InputTray(%d) is loaded" : "## ZSC : ==> InputTray(%d) is not loaded",
              static_cast<int>(wInputTray));
  return S_OK;
}

// The information travels in *pdwErrorCode while the call itself returns S_OK, so a client has to
// look at the code and not at the HRESULT.
HRESULT CScanner::GetADFExtendedErrorInfo(DWORD hSession, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetADFExtendedErrorInfo", hSession, pdwErrorCode, 0);
  if (!call.Begin(true, true)) return call.Result();
  TraceDevice("## ZSC : ==> IqyDeviceStatus ");
  if (!Succeeded(Send(call, zsc::ZOP_INQUIRY, 4, 0, 0, nullptr, nullptr))) return call.Fail(TERR_NONE);
  const BYTE s = m_Status.bySensorStatus;
  TraceDevice("## ZSC : bySensorStatus = 0x%.2X ", s);
  // 0 gives TERR_ADF_EMPTY and 0x12 gives TERR_JAM_INPUT_TRAY; other values give
  // TERR_JAM_CLEANOUT.
  call.SetCode(s == 0 ? TERR_ADF_EMPTY : s == kSensorBothTrays ? TERR_JAM_INPUT_TRAY : TERR_JAM_CLEANOUT);
  return S_OK;
}

// Reads the same lamp record as GetLampStatus and applies the same test to values 0 and 2, but
// does not wait for a busy device first and fails with TERR_NONE.
HRESULT CScanner::GetADFLampStatus(DWORD hSession, BYTE* pbyLampOn, DWORD* pdwErrorCode) {
  CScannerCall call(*this, "scanlib::GetADFLampStatus", hSession, pdwErrorCode, 0);
  if (!call.Begin(pbyLampOn != nullptr, true)) return call.Result();
  TraceDevice("## ZSC : ==> GetLampState ");
  zsc::ZSC_LampRecord lamp{};
  const BOOL bOk = Send(call, zsc::ZOP_READ, 22, 1, sizeof(lamp), nullptr, &lamp);
  *pbyLampOn = lamp.dwValue[0] != 0 || lamp.dwValue[2] != 0 ? 1 : 0;
  if (!bOk) {
    TraceDevice("## ZSC : @@ FALSE @@ ");
    return call.Fail(TERR_NONE);
  }
  return S_OK;
}

// Sends the same command as LampOn. The false for bMapError makes Send's result alone decide,
// without mapping a host error.
HRESULT CScanner::ADFLampOn(DWORD hSession, DWORD* pdwErrorCode) {
  return SwitchLamp("scanlib::ADFLampOn", true, false, hSession, pdwErrorCode);
}

HRESULT CScanner::ADFLampOff(DWORD hSession, DWORD* pdwErrorCode) {
  return SwitchLamp("scanlib::ADFLampOff", false, false, hSession, pdwErrorCode);
}
