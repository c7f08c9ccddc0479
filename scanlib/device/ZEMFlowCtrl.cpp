// The host command dispatcher: buffer and handle rules, the routing table and
// the host status of every request.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "ZEMScanCtrl.h"
#include "ZEM_Debug.h"

namespace {

constexpr BYTE READ = zsc::ZOP_READ, WRITE = zsc::ZOP_WRITE, COMMAND = zsc::ZOP_COMMAND, INQUIRY = zsc::ZOP_INQUIRY;

// Shared by the routing table and the calibration image requests, so both accept the same
// qualifiers.
BOOL IsCalibrationSet(WORD wDTQ) {
  for (WORD w : zsc::kCalibrationSets)
    if (w == wDTQ) return TRUE;
  return FALSE;
}

// A record of the routing table: host code, read and write qualifiers, the
// device command and its fixed length (0: the caller's DataLength).
struct RecordRoute {
  BYTE byCode;
  // An inclusive range, ignored when bCalibrationSets is TRUE; IsCalibrationSet then decides.
  WORD wDtqFirst, wDtqLast;
  BOOL bCalibrationSets;
  BYTE byDTC;
  DWORD dwLength;
  // Labels handed to GetRecord and SendRecord; they play no part in choosing the route.
  const char* pszGet;
  const char* pszSend;
};
// A code may own several rows, told apart by qualifier: ZSCC_MOTOR_SETTING takes the caller's
// length for qualifier 1 and a fixed one for 2. A code added here also needs a case in Route,
// otherwise an unlisted qualifier ends in NoRoute instead of WrongDtq.
constexpr RecordRoute kRecordRoutes[] = {
    {ZSCC_FW_CODE, 1, 2, FALSE, zsc::kDtcFirmwareImage, 0, "GetFWBootCode", "SendFWBootCode"},
    {ZSCC_FW_CODE, 0x11, 0x12, FALSE, zsc::kDtcFirmwareImage, 0, "GetFWBootCodeEx", "SendFWBootCodeEx"},
    {ZSCC_TEST_OPTIONS, 1, 1, FALSE, zsc::kDtcTestOptions, zsc::kTestOptionsSize, "GetTestOptions", "SendTestOptions"},
    {ZSCC_DEBUG_OPTIONS, 1, 1, FALSE, zsc::kDtcDebugOptions, zsc::kDebugOptionsSize, "GetDebugOptions",
     "SendDebugOptions"},
    {ZSCC_RGB_MATRIX, 1, 1, FALSE, zsc::kDtcRgbMatrix, zsc::kRgbMatrixSize, "GetRGBMatrix", "SendRGBMatrix"},
    {ZSCC_CONVOLUTION, 1, 4, FALSE, zsc::kDtcConvolution, zsc::kConvolutionSize, "GetConvolution",
     "SendConvolution"},
    {ZSCC_CALIB_PARAM, 0, 0, TRUE, zsc::kDtcCalibration, zsc::kCalibrationSize, "GetCalibParam", "SendCalibParam"},
    {ZSCC_MOTOR_SETTING, 1, 1, FALSE, zsc::kDtcMotor, 0, "GetMotorCurve", "SendMotorCurve"},
    {ZSCC_MOTOR_SETTING, 2, 2, FALSE, zsc::kDtcMotor, zsc::kMotorDescriptionSize, "SendMotorDescrip",
     "SendMotorDescrip"},
    {ZSCC_DIAGNOSIS_MODE, 1, 1, FALSE, zsc::kDtcSideEdge, zsc::kSideEdgeSize, "GetSideEdge", "SendSideEdge"},
    {ZSCC_DECELERATE, 0, 0, TRUE, zsc::kDtcDecelerate, zsc::kDecelerateSize, "GetDecelRate", "SendDecelRate"},
};

// Serves a single request. It keeps references to the controller and command and the caller's raw
// pointers, and owns none of them, so it must not outlive the call.
class CDispatch {
 public:
  CDispatch(CZEMScanCtrl* p, const ZCLVndCmd* c, void* in, void* out, ZSC_Status* st)
      : m(*p), cmd(*c), pIn(in), pOut(out), pSt(st), op(c->byOP), code(c->byDTC), dtq(c->wDTQ), n(c->dwDataLength) {}

  BOOL Run();

 private:
  void Route();
  // Writes the code to the controller and the status alike. Run returns its FALSE directly; when a
  // route refuses, Run finds the code in the status instead.
  BOOL Refuse(DWORD dwCode) {
    m.m_dwLastError = dwCode;
    pSt->dwLastErr = dwCode;
    return FALSE;
  }
  // Step 5 refusals: the code, OP or qualifier has no route.
  void WrongOp() {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> OP Code(0x%X) is wrong for [%s] !\n", op, m.CtrlCodeName(code));
    Refuse(ZSC_ERR_NOT_ROUTED);
  }
  void WrongDtq() {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> wDTQ Code(0x%X) is wrong for [%s]<%s> !\n", dtq, m.CtrlCodeName(code),
              m.OpName(op));
    Refuse(ZSC_ERR_NOT_ROUTED);
  }
  void NoRoute() {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> Ctrl Code(0x%X)[%s] is wrong for <ZEMFlowCtrl> !\n", code, m.CtrlCodeName(code));
    Refuse(ZSC_ERR_NOT_ROUTED);
  }
  // Only traces. Unlike WrongOp and WrongDtq it leaves dwLastErr alone, so it does not turn the
  // request into a failure.
  void NotImplemented() {
    ZEM_TRACE(ZEM_CTRL_ERR, "==> @@@@ Didn't implement VndCmd : OP(%s) , DTC(%s) , DTQ(%s)\n", m.OpName(op),
              m.CtrlCodeName(code), m.DataQualifierName(code, dtq));
  }
  BOOL Both() const { return m.m_bCmdForNuvaro && m.m_bCmdForFW; }
  // Reduces to "m_bCmdForFW set or m_bCmdForNuvaro clear". It is FALSE in one state only, Nuvaro
  // set and FW clear, which is how a running scan shows itself here.
  BOOL ToDevice() const { return Both() || !m.m_bCmdForNuvaro; }
  void Record(const RecordRoute& r);
  void BlockImage();
  void LineImage();
  void DeviceStatus();
  void Gamma();
  void Lamp();

  CZEMScanCtrl& m;
  const ZCLVndCmd& cmd;
  void* pIn;
  void* pOut;
  ZSC_Status* pSt;
  BYTE op, code;
  WORD dtq;
  DWORD n;
  HANDLE h() const { return m.m_hDevice; }
};

// Checks buffers, then the handle, then clears the status, routes, and maps the outcome. The route
// handlers return no result to this method; dwLastErr in the status alone decides success.
BOOL CDispatch::Run() {
  ZEM_TRACE(ZEM_CTRL_INFO, "CZEMScanCtrl: ZEMFlowCtrl==> #### Start #### \n");
  ZEM_TRACE(ZEM_CTRL_INFO, "==> Vendor Cmd : OP(%s)[0x%02X], DTC(%s)[0x%02X], DTQ(%s)[0x%02X], DataLength(%lu) !\n",
            m.OpName(op), op, m.CtrlCodeName(code), code, m.DataQualifierName(code, dtq), dtq,
            static_cast<unsigned long>(n));
  // WRITE needs an input buffer and READ an output buffer, except for ZSCC_POLLING_BUTTON. COMMAND
  // and INQUIRY must come with neither. An unknown OP with buffers is only traced here and left to
  // Route.
  const char* pszBufferRule = nullptr;
  if (op == WRITE && !pIn)
    pszBufferRule = "Write Error [%s]";
  else if (op == READ && !pOut && code != ZSCC_POLLING_BUTTON)
    pszBufferRule = "Read Error [%s]";
  else if (op == COMMAND && (pIn || pOut))
    pszBufferRule = "Command Error[%s]";
  else if (op == INQUIRY && (pIn || pOut))
    pszBufferRule = "Inquiry Error [%s]";
  else if (op != WRITE && op != READ && op != COMMAND && op != INQUIRY && (pIn || pOut))
    ZEM_TRACE(ZEM_CTRL_ERR, "==> Buffer Address : In(0x%X), Out(0x%X) !\n",
              static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(pIn)),
              static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(pOut)));
  if (pszBufferRule) {
    // The rule text is itself the format string, so each one must contain exactly one %s.
    ZEM_TRACE(ZEM_CTRL_ERR, pszBufferRule, m.OpName(op));
    return Refuse(ZSC_ERR_PARAMETER);
  }
  const BOOL bHeld = m.m_hDevice != nullptr;
  // Initialising is allowed only while no handle is held; connecting and terminating work either
  // way; every other code needs a handle. A start-scan request before connecting thus ends in
  // ZSC_ERR_NO_DEVICE.
  if ((code == ZSCC_INITIALIZEDRIVER && bHeld) ||
      (code != ZSCC_INITIALIZEDRIVER && code != ZSCC_CONNECTSCANNER && code != ZSCC_TERMINATE_DRIVER && !bHeld))
    return Refuse(ZSC_ERR_NO_DEVICE);

  // The refusals above return before this point, so they change nothing but dwLastErr in the
  // caller's record.
  CZEMScanCtrl::ClearStatus(pSt);
  Route();

  BOOL bResult = TRUE;
  if (pSt->dwLastErr != 0) {
    // Routes may leave raw firmware, chip or host codes. A raw 0x10B becomes 0x1016 here, while a
    // code above 0x1000, such as one BlockImage has mapped already, passes through unchanged.
    const DWORD dwHost = m.MapErrorCode(pSt->dwLastErr);
    m.m_dwLastError = dwHost;
    pSt->dwLastErr = dwHost;
    bResult = FALSE;
  }
  ZEM_TRACE(ZEM_CTRL_INFO, "==> ==== End ==== return %d\n", bResult);
  return bResult;
}

void CDispatch::Record(const RecordRoute& r) {
  // A fixed table length overrides the caller's DataLength, so the caller's buffer must be at
  // least that large whatever the command says.
  const DWORD dwLength = r.dwLength ? r.dwLength : n;
  if (op == READ)
    m.GetRecord(r.pszGet, h(), r.byDTC, dtq, pOut, dwLength, pSt);
  else
    m.SendRecord(r.pszSend, h(), r.byDTC, dtq, pIn, dwLength, pSt);
}

void CDispatch::DeviceStatus() {
  if (Both()) {
    m.IqyDeviceStatus(h(), pSt);
  } else if (m.m_bCmdForNuvaro) {
    // A scan is running: the answer is made here, without the device.
    const BOOL bTray1 = m.m_pZSCScParam_WIA && (m.m_pZSCScParam_WIA->ADF & zsc::kAdfTray1);
    // Without scan parameters bTray1 is FALSE and the answer is 0x02.
    pSt->bySensorStatus = bTray1 ? 0x10 : 0x02;
  } else {
    // A preset answer; the device is asked only while m_bNeedSendReadScanCmd is set.
    pSt->bySensorStatus = 0x02;
    if (m.m_bNeedSendReadScanCmd) m.IqyDeviceStatus(h(), pSt);
  }
}

void CDispatch::BlockImage() {
  // Clears the previous read's status, so an old error or byte count is not taken for this read's.
  std::memset(&m.m_sReadStatus, 0, sizeof m.m_sReadStatus);
  ZSC_INFO4READSCAN sInfo = m.m_sZSCInfo4ReadScan;
  // sInfo is a copy, so the flag is cleared in both the copy and the controller's record to keep
  // them in step.
  sInfo.bLineRead = m.m_sZSCInfo4ReadScan.bLineRead = 0;
  // Judged here but reported last: the read runs even with a wrong qualifier, and WrongDtq then
  // replaces whatever code the read or the abort left.
  const BOOL bWrongDtq = dtq != zsc::kDtqImage8 && dtq != zsc::kDtqImage16;
  // Must be reset before the read, because the choice of failure code below depends on it.
  m.m_bBlockDataFailed = FALSE;
  const BOOL bRead = m.GetReadScanEx(h(), &cmd, sInfo, static_cast<BYTE*>(pOut), &m.m_sReadStatus);
  // Relies on ZSC_Status beginning with the same 16-byte layout as ZSC_ImgStatus. It overwrites
  // the start of the cleared status, so the handle and the mapped code are filled in afterwards.
  std::memcpy(pSt, &m.m_sReadStatus, sizeof m.m_sReadStatus);
  pSt->hDevice = h();
  // Zero bypasses MapErrorCode, which would turn it into ZSC_ERR_UNKNOWN.
  const DWORD dwHost = pSt->dwLastErr ? m.MapErrorCode(pSt->dwLastErr) : 0;
  pSt->dwLastErr = dwHost;
  if (dwHost == ZSC_ERR_END_OF_PAGE || dwHost == ZSC_ERR_END_OF_PAGE_FEEDER) m.m_dwLastError = ZSC_ERR_END_OF_PAGE;
  if (dwHost == ZSC_ERR_OUT_OF_MEMORY || dwHost == ZSC_ERR_RING) {
    // The abort reports into a scratch record, so the caller still sees the memory or ring error
    // that caused it.
    ZSC_Status sScratch{};
    m.CmdAbortScan(h(), &sScratch);
  } else if (!bRead && dwHost == 0) {
    m.CmdAbortScan(h(), pSt);
    // The abort's clean drain leaves 0 behind, yet the read failed and
    // delivered nothing: the caller must not take it for data.
    const DWORD dwFailed = m.m_bBlockDataFailed ? ZSC_ERR_COMMUNICATION : ZSC_ERR_STATUS;
    m.m_dwLastError = dwFailed;
    pSt->dwLastErr = dwFailed;
    // Despite its name the field counts bytes: ReadDropScan sets it to delivered lines times the
    // line width. Zero tells the caller that the buffer holds nothing to use.
    pSt->dwSideB_TotalLines = 0;
  }
  if (bWrongDtq) WrongDtq();
}

// Serves two kinds of read under one code, chosen by qualifier: 0x13 reads by line, 0x11 by block,
// and 4 is refused before any read starts. Unlike BlockImage it starts no abort itself.
void CDispatch::LineImage() {
  static constexpr WORD kLineDtq[] = {3, 9, 10, 0x13, 0x19, 0x1A};
  static constexpr WORD kBlockDtq[] = {1, 2, 0x11, 0x12};
  ZSC_INFO4READSCAN sInfo = m.m_sZSCInfo4ReadScan;
  if (std::find(std::begin(kLineDtq), std::end(kLineDtq), dtq) != std::end(kLineDtq)) {
    // Set in the copy and in the controller's record, as in BlockImage, so both agree on the kind
    // of read.
    sInfo.bLineRead = m.m_sZSCInfo4ReadScan.bLineRead = 1;
    m.ReadScan(h(), &cmd, sInfo, static_cast<BYTE*>(pOut), &m.m_sReadStatus);
  } else if (std::find(std::begin(kBlockDtq), std::end(kBlockDtq), dtq) != std::end(kBlockDtq)) {
    sInfo.bLineRead = m.m_sZSCInfo4ReadScan.bLineRead = 0;
    m.GetReadScanEx(h(), &cmd, sInfo, static_cast<BYTE*>(pOut), &m.m_sReadStatus);
  } else {
    return WrongDtq();
  }
  // Only these four fields reach the caller; the byte count stays in m_sReadStatus. The error is
  // copied raw and mapped by Run.
  pSt->dwLastErr = m.m_sReadStatus.dwLastErr;
  pSt->bySensorStatus = m.m_sReadStatus.bySensorStatus;
  pSt->byButtonStatus = m.m_sReadStatus.byButtonStatus;
  pSt->byPageCountCase = m.m_sReadStatus.byPageCountCase;
}

// The scan check comes first, so during a scan even a wrong OP or qualifier is passed over without
// an error.
void CDispatch::Gamma() {
  if (!ToDevice()) return;  // dropped while a scan runs
  const BOOL bR25 = dtq >= 2 && dtq <= 5;
  if (op == READ) {
    if (dtq == zsc::kDtqGamma16x8)
      m.GetRecord("GetGammaTable_8x8_RGB", h(), zsc::kDtcGammaTable, dtq, pOut, zsc::kGamma16x8Size, pSt);
    else if (dtq == zsc::kDtqGamma8x8)
      m.GetRecord("GetGammaTable_8x8_RGB", h(), zsc::kDtcGammaTable, dtq, pOut, zsc::kGamma8x8Size, pSt);
    else if (bR25 || (dtq >= 0x12 && dtq <= 0x14))
      NotImplemented();
    else
      WrongDtq();
  } else if (op == WRITE) {
    // Both tables go out at their fixed size and DataLength is ignored, so pIn must hold the full
    // table.
    if (dtq == zsc::kDtqGamma16x8)
      m.SendRecord("SendGammaTable_16x8_RGB", h(), zsc::kDtcGammaTable, dtq, pIn, zsc::kGamma16x8Size, pSt);
    else if (dtq == zsc::kDtqGamma8x8)
      m.SendRecord("SendGammaTable_8x8_RGB", h(), zsc::kDtcGammaTable, dtq, pIn, zsc::kGamma8x8Size, pSt);
    else if (dtq == 0x16 || dtq == 0x17) {
      // A gamma buffer that cannot be had is reported, not passed over.
      if (!m.AllocGammaBuffer()) pSt->dwLastErr = ZSC_ERR_OUT_OF_MEMORY;
    } else if (bR25 || (dtq >= 0x12 && dtq <= 0x15))
      NotImplemented();
    else
      WrongDtq();
  } else {
    WrongOp();
  }
}

// Unlike Gamma, the qualifier is checked before the scan state, so a wrong one is refused even
// during a scan.
void CDispatch::Lamp() {
  if (op == READ) {
    if (dtq != zsc::kDtqLampState && dtq != zsc::kDtqLampTimer) return WrongDtq();
    if (Both()) {
      m.GetRecord(dtq == 1 ? "GetLampTurnOn" : "GetLampOffTimer", h(), zsc::kDtcLamp, dtq, pOut,
                  zsc::kLampRecordSize, pSt);
    } else if (m.m_bCmdForNuvaro) {
      // Answers for the device during a scan: a 32-bit 1 at offsets 0 and 8. The buffer therefore
      // needs at least 12 bytes, and the bytes in between are left as they were.
      DWORD dwOne = 1;
      std::memcpy(static_cast<BYTE*>(pOut) + 0, &dwOne, 4);
      std::memcpy(static_cast<BYTE*>(pOut) + 8, &dwOne, 4);
    }
  } else if (op == WRITE) {
    if (dtq != zsc::kDtqLampState && dtq != zsc::kDtqLampTimer) {
      if (Both()) ZEMDebug().PrintRaw("==> wDTQ Code(0x%X) is wrong for [%s] !\n", dtq, m.CtrlCodeName(code));
      return WrongDtq();
    }
    // During a scan a valid write is dropped without an error, so the request still succeeds.
    if (ToDevice())
      m.SendRecord(dtq == 1 ? "SendLampTurnOn" : "SendLampOffTimer", h(), zsc::kDtcLamp, dtq, pIn,
                   zsc::kLampRecordSize, pSt);
  } else {
    WrongOp();
  }
}

// Tries the record table first and the switch second. A matching row always returns, so the codes
// listed in the table reach the switch only with a qualifier that no row accepts.
void CDispatch::Route() {
  for (const RecordRoute& r : kRecordRoutes) {
    if (r.byCode != code) continue;
    const BOOL bDtq = r.bCalibrationSets ? IsCalibrationSet(dtq) : dtq >= r.wDtqFirst && dtq <= r.wDtqLast;
    // Goes on to the next row instead of refusing, because another row may fit: firmware qualifier
    // 0x11 fails the range 1 to 2 and matches 0x11 to 0x12.
    if (!bDtq) continue;
    // The cast gives both arms of the conditional type void. A firmware status inquiry ignores its
    // qualifier: it is served here if a row matches, otherwise by the switch.
    if (op != READ && op != WRITE) return code == ZSCC_FW_CODE && op == INQUIRY ? (void)m.IqyFWStatus(h(), pSt) : WrongOp();
    return Record(r);
  }
  switch (code) {
    case ZSCC_INITIALIZEDRIVER:
      if (op != COMMAND) return WrongOp();
      m.InitializeDriver();
      return;
    case ZSCC_CONNECTSCANNER:
      if (op == INQUIRY) {
        m.IqyScannerHandle(pSt);
        pSt->hDevice = m.m_hDevice;
        // Hands the controller's stored error to the caller; a stored zero leaves the status as it
        // is.
        m.CheckError(m.m_dwLastError, pSt);
      } else if (op == WRITE) {
        // pIn points to a HANDLE and is not the handle itself. Run has already refused a WRITE
        // with a null pIn.
        m.SendScannerHandle(static_cast<const HANDLE*>(pIn), pSt);
        pSt->hDevice = m.m_hDevice;
      } else {
        WrongOp();
      }
      return;
    case ZSCC_CAPABILITIES:
      if (op != READ) return WrongOp();
      if (dtq != 1) return WrongDtq();
      // DataLength is not consulted, so pOut must have room for a whole ZSC_CapInfo.
      m.GetCap_Kalvex(h(), static_cast<ZSC_CapInfo*>(pOut), pSt);
      return;
    case ZSCC_DEVICE_STATUS:
      if (op != INQUIRY) return WrongOp();
      return DeviceStatus();
    case ZSCC_LINE_IMAGE:
      if (op != READ) return WrongOp();
      return LineImage();
    case ZSCC_BLOCK_IMAGE:
      if (op != READ) return WrongOp();
      return BlockImage();
    case ZSCC_START_SCAN:
      if (op != COMMAND) return WrongOp();
      m.CmdStartScan(h(), pSt);
      return;
    case ZSCC_STOP_SCAN:
      if (op != COMMAND) return WrongOp();
      m.StopScanRequest(h(), pSt);
      return;
    case ZSCC_ABORT_SCAN:
      if (op != COMMAND) return WrongOp();
      m.CmdAbortScan(h(), pSt);
      return;
    case ZSCC_FW_CODE:
      if (op == INQUIRY) {
        m.IqyFWStatus(h(), pSt);
        return;
      }
      if (op != READ && op != WRITE) return WrongOp();
      return WrongDtq();
    case ZSCC_SCAN_PARAM:
      if (op != READ && op != WRITE) return WrongOp();
      if (dtq != 1 && dtq != 2) return WrongDtq();
      if (op == READ) {
        m.GetScanParameterWIA(h(), static_cast<ScanParameterWIA*>(pOut), pSt);
      } else if (ToDevice()) {
        m.SendScanParameterWIA(h(), static_cast<const ScanParameterWIA*>(pIn), pSt);
        // New parameters arm both the start and the stop command for the next scan. A write
        // dropped during a scan skips this too, leaving the flags alone.
        m.m_bNeedSendStartScanCmd = m.m_bNeedSendStopScanCmd = 1;
      }
      return;
    case ZSCC_GAMMA_TABLE: return Gamma();
    case ZSCC_NVRAM:
      if (op != READ && op != WRITE) return WrongOp();
      // Accepts 0x1000 to 0x11FF inclusive, 512 qualifiers. The length is the caller's, so the
      // buffer must hold n bytes.
      if (dtq < 0x1000 || dtq > 0x11FF) return WrongDtq();
      if (op == READ)
        m.GetNVRAM(h(), dtq, n, pOut, pSt);
      else
        m.SendNVRAM(h(), dtq, n, pIn, pSt);
      return;
    case ZSCC_MOTOR_MOVE:
    case ZSCC_SHADING_DATA:
      if (op != READ && op != WRITE) return WrongOp();
      // Only the upper bound differs: motor moves take qualifier 1, shading data 1 to 5.
      if (dtq < 1 || dtq > (code == ZSCC_MOTOR_MOVE ? 1 : 5)) return WrongDtq();
      return NotImplemented();
    case ZSCC_LAMP_STATE: return Lamp();
    case ZSCC_REFRESH_SETTING:
    case ZSCC_FACTORY_SHADING:
    case ZSCC_SHADING_REFRESH:
    case ZSCC_NVRAM_REFRESH: {
      if (op != COMMAND) return WrongOp();
      static constexpr struct {
        BYTE byCode, byDTC;
        const char* pszName;
      } kBare[] = {{ZSCC_REFRESH_SETTING, zsc::kDtcRefreshSetting, "CmdRefreshSetting"},
                   {ZSCC_FACTORY_SHADING, zsc::kDtcFactoryShading, "CmdFactoryShading"},
                   {ZSCC_SHADING_REFRESH, zsc::kDtcShadingRefresh, "CmdShadingRefresh"},
                   {ZSCC_NVRAM_REFRESH, zsc::kDtcNvramRefresh, "CmdNVRAMRefresh"}};
      // The case labels above guarantee distinct codes, so exactly one row matches and one command
      // is sent. A new bare command needs both a case label and a row.
      for (const auto& b : kBare)
        if (b.byCode == code) m.BareCommand(b.pszName, h(), b.byDTC, pSt);
      return;
    }
    case ZSCC_PICK_MEDIA:
      if (op != COMMAND) return WrongOp();
      m.CmdPickMedia(h(), pSt);
      return;
    case ZSCC_EJECT_MEDIA:
      if (op != COMMAND) return WrongOp();
      m.CmdEjectMedia(h(), pSt);
      return;
    case ZSCC_LOOP_PAPER_FEED:
      if (op != COMMAND) return WrongOp();
      m.CmdLoopPaperFeed(h(), pSt);
      return;
    case ZSCC_RELEASE_SCANNER:
      if (op != INQUIRY) return WrongOp();
      m.ReleaseScanner();
      return;
    case ZSCC_TERMINATE_DRIVER:
      if (op != COMMAND) return WrongOp();
      // Runs while any handle is still held; the release that follows drops it, so the order
      // matters.
      m.TerminateDriver();
      m.ReleaseScanner();  // forgets the handle; closes only one the object opened itself
      return;
    case ZSCC_CALIB_IMG_LINE_GAIN:
    case ZSCC_CALIB_IMG_LINE_OFFSET:
    case ZSCC_CALIB_IMG_PIXEL_GAIN:
    case ZSCC_CALIB_IMG_PIXEL_OFFSET:
    case ZSCC_CALIB_IMG_PWM:
    case ZSCC_CALIB_IMG_PWM + 1:
      // All six codes share this check, and the code is passed on so that GetCalibImg can tell
      // them apart.
      if (op != READ) return WrongOp();
      if (!IsCalibrationSet(dtq)) return WrongDtq();
      m.GetCalibImg(h(), code, dtq, n, pOut, pSt);
      return;
    case ZSCC_PANEL_LCD_STRING:
      if (op != WRITE) return WrongOp();
      m.SendPanelValue(h(), dtq, n, pIn, pSt);
      return;
    case ZSCC_TEST_OPTIONS:
    case ZSCC_DEBUG_OPTIONS:
    case ZSCC_RGB_MATRIX:
    case ZSCC_CONVOLUTION:
    case ZSCC_CALIB_PARAM:
    case ZSCC_MOTOR_SETTING:
    case ZSCC_DIAGNOSIS_MODE:
    case ZSCC_DECELERATE:
      // The table above holds every qualifier these codes take.
      if (op != READ && op != WRITE) return WrongOp();
      // The OP is valid at this point and a fitting qualifier would have returned from the table,
      // so only the qualifier can be wrong.
      return WrongDtq();
    default: return NoRoute();
  }
}

}  // namespace

// Without a controller, command or status there is nowhere to record an error, so a bare FALSE is
// the whole answer. Null buffers are let through, because whether they are allowed depends on the
// OP, which Run checks.
BOOL ZEMFlowCtrl(CZEMScanCtrl* pCtrl, const ZCLVndCmd* pCmd, void* pInBuf, void* pOutBuf, ZSC_Status* pZSCStatus) {
  if (!pCtrl || !pCmd || !pZSCStatus) return FALSE;
  return CDispatch(pCtrl, pCmd, pInBuf, pOutBuf, pZSCStatus).Run();
}
