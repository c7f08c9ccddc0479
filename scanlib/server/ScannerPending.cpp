// The slots of the feeder, NVRAM, control panel and device property
// interfaces: each follows the method pattern and answers that it is not
// there yet.
#include "Scanner.h"

// The slots share one shape: each passes its own name, the session and the error pointer to NotYet
// and returns its answer. The remaining parameters are unnamed because nothing reads them, so the
// capability record keeps whatever the caller had in it, and a null record pointer makes no
// difference here.
HRESULT CScanner::GetADFCapabilities(DWORD hSession, ADF_CAPABILITIES*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetADFCapabilities", hSession, pdwErrorCode);
}

HRESULT CScanner::ADFPaperFeed(DWORD hSession, DWORD* pdwErrorCode) {
  return NotYet("scanlib::ADFPaperFeed", hSession, pdwErrorCode);
}

// The trailing 1 replaces the default of NotYet's last parameter. GetNVRAMValue and
// GetControlPanelValue pass it too, and the full body of GetControlPanelValue gives the same 1 to
// CScannerCall where its neighbours give 0. The ready byte is not written, so the caller must look
// at the result first.
HRESULT CScanner::ADFIsReady(DWORD hSession, BYTE*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::ADFIsReady", hSession, pdwErrorCode, 1);
}

HRESULT CScanner::GetADF2Capabilities(DWORD hSession, ADF2_CAPABILITIES*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetADF2Capabilities", hSession, pdwErrorCode);
}

// The option bits are dropped without a check, so every combination gets the same answer and none
// is remembered.
HRESULT CScanner::SetADFOptions(DWORD hSession, DWORD, DWORD* pdwErrorCode) {
  return NotYet("scanlib::SetADFOptions", hSession, pdwErrorCode);
}

HRESULT CScanner::ADFEjectMedia(DWORD hSession, DWORD* pdwErrorCode) {
  return NotYet("scanlib::ADFEjectMedia", hSession, pdwErrorCode);
}

// Has one more output than ADFPaperFeed; it stays as the caller set it.
HRESULT CScanner::ADF2PaperFeed(DWORD hSession, DWORD*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::ADF2PaperFeed", hSession, pdwErrorCode);
}

HRESULT CScanner::GetADF3Capabilities(DWORD hSession, ADF3_CAPABILITIES*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetADF3Capabilities", hSession, pdwErrorCode);
}

// The state byte is left alone, so it must not be read as "off" after this call.
HRESULT CScanner::GetHWDuplexToggleState(DWORD hSession, BYTE*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetHWDuplexToggleState", hSession, pdwErrorCode);
}

// The requested state is neither checked nor kept, so GetHWDuplexToggleState has nothing to give
// back.
HRESULT CScanner::SetHWDuplexToggleState(DWORD hSession, BYTE, DWORD* pdwErrorCode) {
  return NotYet("scanlib::SetHWDuplexToggleState", hSession, pdwErrorCode);
}

// Opens no job state that ADFEndJob would have to close; the two slots do not depend on each other
// or on their order.
HRESULT CScanner::ADFStartJob(DWORD hSession, DWORD* pdwErrorCode) {
  return NotYet("scanlib::ADFStartJob", hSession, pdwErrorCode);
}

HRESULT CScanner::ADFEndJob(DWORD hSession, DWORD* pdwErrorCode) {
  return NotYet("scanlib::ADFEndJob", hSession, pdwErrorCode);
}

HRESULT CScanner::GetADF4Capabilities(DWORD hSession, ADF4_CAPABILITIES*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetADF4Capabilities", hSession, pdwErrorCode);
}

// The tray number is ignored, so a tray that does not exist gets the same answer as one that does.
HRESULT CScanner::GetADFInputTrayCapabilities(DWORD hSession, WORD, ADF_INTRAY_CAPABILITIES*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetADFInputTrayCapabilities", hSession, pdwErrorCode);
}

HRESULT CScanner::SetADFInputTray(DWORD hSession, WORD, DWORD* pdwErrorCode) {
  return NotYet("scanlib::SetADFInputTray", hSession, pdwErrorCode);
}

// Leaves the byte unwritten: the answer means neither loaded nor empty, and only the returned
// result can be relied on.
HRESULT CScanner::IsInputTrayLoaded(DWORD hSession, WORD, BYTE*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::IsInputTrayLoaded", hSession, pdwErrorCode);
}

// The side is not written either, so a caller that starts with an unset variable must not use it
// afterwards.
HRESULT CScanner::GetCurrentSide(DWORD hSession, DWORD*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetCurrentSide", hSession, pdwErrorCode);
}

HRESULT CScanner::GetADFLampStatus(DWORD hSession, BYTE*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetADFLampStatus", hSession, pdwErrorCode);
}

// This body and ADFLampOff issue no Send of their own and keep no lamp state, so GetADFLampStatus
// cannot reflect either call.
HRESULT CScanner::ADFLampOn(DWORD hSession, DWORD* pdwErrorCode) {
  return NotYet("scanlib::ADFLampOn", hSession, pdwErrorCode);
}

HRESULT CScanner::ADFLampOff(DWORD hSession, DWORD* pdwErrorCode) {
  return NotYet("scanlib::ADFLampOff", hSession, pdwErrorCode);
}

// The error code is the sole output in this signature, so whatever the caller learns comes from
// NotYet through that pointer.
HRESULT CScanner::GetADFExtendedErrorInfo(DWORD hSession, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetADFExtendedErrorInfo", hSession, pdwErrorCode);
}

// The three command words are discarded before anyone can judge them; a wrong command and a right
// one look alike to the caller.
HRESULT CScanner::DiagnosticCommand(DWORD hSession, DWORD, DWORD, DWORD, DWORD* pdwErrorCode) {
  return NotYet("scanlib::DiagnosticCommand", hSession, pdwErrorCode);
}

HRESULT CScanner::DiagnosticStatus(DWORD hSession, DWORD, DWORD*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::DiagnosticStatus", hSession, pdwErrorCode);
}

HRESULT CScanner::GetNVRAMCapabilities(DWORD hSession, NVRAM_CAPABILITIES*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetNVRAMCapabilities", hSession, pdwErrorCode);
}

// Neither the source bytes nor the transfer count is touched. A caller that adds up the count must
// set it to 0 beforehand.
HRESULT CScanner::WriteNVRAM(DWORD hSession, int, DWORD, const BYTE*, DWORD*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::WriteNVRAM", hSession, pdwErrorCode);
}

// The buffer keeps its old content, so a caller must not take it for data read from the device.
HRESULT CScanner::ReadNVRAM(DWORD hSession, int, DWORD, BYTE*, DWORD*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::ReadNVRAM", hSession, pdwErrorCode);
}

HRESULT CScanner::GetNVRAMWrapperCapabilities(DWORD hSession, NVRAMWrapper_CAPABILITIES*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetNVRAMWrapperCapabilities", hSession, pdwErrorCode);
}

// Passes the trailing 1 like ADFIsReady; the value pointer is not written.
HRESULT CScanner::GetNVRAMValue(DWORD hSession, DWORD, DWORD*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetNVRAMValue", hSession, pdwErrorCode, 1);
}

HRESULT CScanner::SetNVRAMValue(DWORD hSession, DWORD, DWORD, DWORD* pdwErrorCode) {
  return NotYet("scanlib::SetNVRAMValue", hSession, pdwErrorCode);
}

// No string is allocated and the pointer is not set to null, so a caller that frees it afterwards
// must clear it before the call.
HRESULT CScanner::GetNVRAMString(DWORD hSession, DWORD, LPWSTR*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetNVRAMString", hSession, pdwErrorCode);
}

HRESULT CScanner::SetNVRAMString(DWORD hSession, DWORD, LPCWSTR, DWORD* pdwErrorCode) {
  return NotYet("scanlib::SetNVRAMString", hSession, pdwErrorCode);
}

// Differs from WriteNVRAM only in the name it passes on, which keeps the two apart for NotYet.
HRESULT CScanner::RAWWriteNVRAM(DWORD hSession, int, DWORD, const BYTE*, DWORD*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::RAWWriteNVRAM", hSession, pdwErrorCode);
}

HRESULT CScanner::RAWReadNVRAM(DWORD hSession, int, DWORD, BYTE*, DWORD*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::RAWReadNVRAM", hSession, pdwErrorCode);
}

HRESULT CScanner::GetControlPanelCapabilities(DWORD hSession, CONTROL_PANEL_CAPABILITIES*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetControlPanelCapabilities", hSession, pdwErrorCode);
}

// The third slot with the trailing 1; its value output stays unwritten.
HRESULT CScanner::GetControlPanelValue(DWORD hSession, DWORD, DWORD*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetControlPanelValue", hSession, pdwErrorCode, 1);
}

HRESULT CScanner::SetControlPanelValue(DWORD hSession, DWORD, DWORD, DWORD* pdwErrorCode) {
  return NotYet("scanlib::SetControlPanelValue", hSession, pdwErrorCode);
}

HRESULT CScanner::SetCodePage(DWORD hSession, DWORD, DWORD* pdwErrorCode) {
  return NotYet("scanlib::SetCodePage", hSession, pdwErrorCode);
}

// Both outputs, the string and its byte count, stay as they were, so the count must not be used to
// read the string.
HRESULT CScanner::GetControlPanelString(DWORD hSession, DWORD, LPWSTR*, DWORD*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetControlPanelString", hSession, pdwErrorCode);
}

HRESULT CScanner::SetControlPanelString(DWORD hSession, DWORD, LPCWSTR, DWORD, DWORD* pdwErrorCode) {
  return NotYet("scanlib::SetControlPanelString", hSession, pdwErrorCode);
}

HRESULT CScanner::SetControlPanelDestinationString(DWORD hSession, DWORD, LPCWSTR, DWORD* pdwErrorCode) {
  return NotYet("scanlib::SetControlPanelDestinationString", hSession, pdwErrorCode);
}

HRESULT CScanner::SetControlPanelDestinationInfoPair(DWORD hSession, DWORD, LPCWSTR, DWORD, DWORD* pdwErrorCode) {
  return NotYet("scanlib::SetControlPanelDestinationInfoPair", hSession, pdwErrorCode);
}

// Neither the count nor the array pointer is cleared, so the caller needs its own zero and null
// before the call.
HRESULT CScanner::GetControlPanelDestinationIDList(DWORD hSession, DWORD*, DWORD**, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetControlPanelDestinationIDList", hSession, pdwErrorCode);
}

HRESULT CScanner::GetRGBMatrixCapabilities(DWORD hSession, RGB_MATRIX_CAPABILITIES*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetRGBMatrixCapabilities", hSession, pdwErrorCode);
}

HRESULT CScanner::GetRGBMatrix(DWORD hSession, RGB_MATRIX*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetRGBMatrix", hSession, pdwErrorCode);
}

// The matrix is not read, so values that could not be represented draw no different answer.
HRESULT CScanner::SetRGBMatrix(DWORD hSession, const RGB_MATRIX*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::SetRGBMatrix", hSession, pdwErrorCode);
}

HRESULT CScanner::SetCalibrationType(DWORD hSession, DWORD, DWORD* pdwErrorCode) {
  return NotYet("scanlib::SetCalibrationType", hSession, pdwErrorCode);
}

HRESULT CScanner::SetCalibrationArea(DWORD hSession, const CALIBRATION_AREA*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::SetCalibrationArea", hSession, pdwErrorCode);
}

// None of the six gain outputs is written; a caller that wants zeros must set them itself.
HRESULT CScanner::GetCurrentCalibrationGain(DWORD hSession, DWORD*, DWORD*, DWORD*, DWORD*, DWORD*, DWORD*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetCurrentCalibrationGain", hSession, pdwErrorCode);
}

HRESULT CScanner::SetLampTimer(DWORD hSession, WORD, DWORD* pdwErrorCode) {
  return NotYet("scanlib::SetLampTimer", hSession, pdwErrorCode);
}

// The tag is not looked at, so a known and an unknown property get the same answer, and no string
// is handed over to free.
HRESULT CScanner::GetHWPropString(DWORD hSession, LPCWSTR, LPWSTR*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetHWPropString", hSession, pdwErrorCode);
}

HRESULT CScanner::GetHWPropValue(DWORD hSession, LPCWSTR, DWORD*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetHWPropValue", hSession, pdwErrorCode);
}

HRESULT CScanner::GetStringTableCapabilities(DWORD hSession, STRINGTABLE_CAPABILITIES*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetStringTableCapabilities", hSession, pdwErrorCode);
}

HRESULT CScanner::LoadDefaultStringTable(DWORD hSession, DWORD* pdwErrorCode) {
  return NotYet("scanlib::LoadDefaultStringTable", hSession, pdwErrorCode);
}

HRESULT CScanner::SetStringTable(DWORD hSession, DWORD, const BYTE*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::SetStringTable", hSession, pdwErrorCode);
}

HRESULT CScanner::GetConvolutionCapabilities(DWORD hSession, CONVOLUTION_CAPABILITIES*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetConvolutionCapabilities", hSession, pdwErrorCode);
}

// The matrices are neither checked for null nor measured against the row and column counts.
HRESULT CScanner::SetConvolutionMatrices(DWORD hSession, WORD, WORD, const BYTE*, BYTE, const BYTE*, BYTE, const BYTE*, BYTE, DWORD* pdwErrorCode) {
  return NotYet("scanlib::SetConvolutionMatrices", hSession, pdwErrorCode);
}

HRESULT CScanner::GetLampInstantWarmupState(DWORD hSession, BYTE*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetLampInstantWarmupState", hSession, pdwErrorCode);
}

HRESULT CScanner::SetLampInstantWarmupState(DWORD hSession, BYTE, DWORD* pdwErrorCode) {
  return NotYet("scanlib::SetLampInstantWarmupState", hSession, pdwErrorCode);
}

// The scan method is ignored and the resolution list is left unwritten, so its count must not be
// used as a loop bound.
HRESULT CScanner::GetResCCDCapabilities(DWORD hSession, WORD, RESCCD_CAPABILITIES*, DWORD* pdwErrorCode) {
  return NotYet("scanlib::GetResCCDCapabilities", hSession, pdwErrorCode);
}
