// NuvaroError codes of scanlib calls turned into the engine's results.
#include "NuvaroError.h"
#include "scan/KQScan.h"

namespace {

// Translates a scanlib error code into the engine's HRESULT, so that callers deal with one set of
// results. Most codes go through a fixed table of pairs. Three need the state of the scan or the
// scanner as well: the source in m_scanProps, the paper path in m_scannerCaps, or a further
// question to the feeder. The code comes in as an argument, and closeDriver passes the one it kept
// from its own calls.
struct NUVARO_TO_ZARN {
  DWORD dwNuvaro;
  HRESULT hrZarn;
};

// Codes 7, 100 and 101 depend on the scan or the scanner and are chosen in
// mapNuvaroError; every code not listed is ZARN_E_UNKNOWN.
constexpr NUVARO_TO_ZARN kNuvaroToZarn[] = {
    {TERR_NONE, S_OK},
    {TERR_INVALID_SESSION, ZARN_E_PROGRAMMER},
    {TERR_INVALID_PARAMETER, ZARN_E_PROGRAMMER},
    {TERR_SCANNER_NOT_FOUND, ZARN_E_SCANNER_NOT_FOUND},
    {TERR_SCANNER_NOT_LOCKED, ZARN_E_PROGRAMMER},
    {TERR_SCANNER_LOCK_FAILED, ZARN_E_SCANNER_IN_USE},
    {TERR_SCANNER_LAMP_OFF, ZARN_E_PROGRAMMER},
    {TERR_OUT_OF_MEMORY, E_OUTOFMEMORY},
    {TERR_NOT_IMPLEMENTED, ZARN_E_NOT_IMPLEMENTED},
    {TERR_SCANNER_HOME_FAILED, ZARN_E_SCANNER_HOME_FAILED},
    {TERR_SCANNER_COMMUNICATION_FAILED, ZARN_E_SCANNER_COMMUNICATION_FAILED},
    {TERR_INVALID_TOOLKIT, ZARN_E_INVALID_SCANNER_TOOLKIT},
    {TERR_INVALID_PROPERTY, ZARN_E_PROGRAMMER},
    {TERR_CANCEL_PRESSED, ZARN_E_CANCEL_PRESSED},
    {TERR_SCANNER_LAMP_FAILED, ZARN_E_FLATBED_LAMP_FAILED},
    {18, ZARN_E_NETWORK_SCANNER_IN_USE},
    {TERR_ADF_HATCH_OPEN, ZARN_E_ADF_HATCH_OPEN},
    {TERR_APF_JAMMED, ZARN_E_APF_JAMMED},
    {TERR_APF_GENERAL_ERROR, ZARN_E_APF_GENERAL_ERROR},
    {DTERR_ADF_DUPLEX_PAGE_TOO_LONG, ZARN_E_ADF_DUPLEX_PAGE_TOO_LONG},
    {TERR_ADF_PICK_FAILED, ZARN_E_ADF_PICK_FAILED},
    {TERR_XPA_LAMP_FAILED, ZARN_E_TMA_CALIBRATION_FAILED},
    {TERR_XPA_ALIGN_FAILED, ZARN_E_XPA_ALIGN_FAILED},
    {TERR_BACKING_NOT_REMOVED, ZARN_E_BACKING_NOT_REMOVED},
    {TERR_RESERVE_BUSY, ZARN_E_NETWORK_SCANNER_IN_USE},
    {TERR_RESERVE_FAILED, ZARN_E_SCANNER_COMMUNICATION_FAILED},
};

}  // namespace

HRESULT CKQScan::mapNuvaroError(DWORD dwNuvaroError) {
  // This start value is what a code without a table row returns.
  HRESULT hr = ZARN_E_UNKNOWN;
  if (dwNuvaroError == TERR_CALIBRATION_FAILED) {
    hr = m_scanProps.useXPA ? ZARN_E_TMA_CALIBRATION_FAILED : ZARN_E_FLATBED_LAMP_FAILED;
  } else if (dwNuvaroError == TERR_ADF_EMPTY) {
    // The same empty report means "insert paper" on a scanner whose wPaperPath is 1.
    hr = m_scannerCaps.wPaperPath == 1 ? ZARN_E_NEEDS_PAPER : ZARN_E_ADF_EMPTY;
  } else if (dwNuvaroError == TERR_ADF_JAMMED) {
    // The general jam result is set first, so it stands when there is no m_pADF4, when the detail
    // call fails, or when the detail is none of the three places below.
    hr = ZARN_E_ADF_JAMMED;
    DWORD dwDetail = 0;
    if (m_pADF4 && SUCCEEDED(m_pADF4->GetADFExtendedErrorInfo(m_hSession, &dwDetail))) {
      if (dwDetail == TERR_JAM_INPUT_TRAY) hr = ZARN_E_ADF_JAMMED_INPUT_TRAY;
      if (dwDetail == TERR_JAM_OUTPUT_TRAY) hr = ZARN_E_ADF_JAMMED_OUTPUT_TRAY;
      if (dwDetail == TERR_JAM_CLEANOUT) hr = ZARN_E_ADF_JAMMED_CLEANOUT;
    }
  } else {
    // The loop runs to the end of the table: were a code listed twice, the later row would win.
    for (const auto& row : kNuvaroToZarn) {
      if (row.dwNuvaro == dwNuvaroError) hr = row.hrZarn;
    }
  }
  m_pLog->PrintfAt(0x40, "CKQScan::mapNuvaroError nuvaroError %d  zarnError %d ", static_cast<int>(dwNuvaroError),
                   static_cast<int>(hr));
  return hr;
}
