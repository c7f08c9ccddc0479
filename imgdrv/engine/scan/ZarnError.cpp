/*
 * Looks up the name and the message text of a result in one constant table. Both public functions
 * go through the same linear search and differ only in the column they return and in their answer
 * for a value without a row. The strings are literals, so callers may keep the pointers and must
 * not free them.
 */
#include "scan/ZarnError.h"

#include <iterator>

#include "win/errors.h"

// The search compares whole values, so each code needs its own row; with two rows for one value
// only the first would be found. A null message is allowed, a null name is not expected by callers
// that print it.
const ZARN_ERROR_TEXT g_ZarnErrorTexts[] = {
    {S_OK, "S_OK", nullptr},
    {ZARN_S_WAITING, "ZARN_S_WAITING", nullptr},
    {ZARN_E_PROGRAMMER, "ZARN_E_PROGRAMMER", "Error: programmer error invalid value"},
    {ZARN_E_NOT_IMPLEMENTED, "ZARN_E_NOT_IMPLEMENTED", "Error: function not implemented"},
    {ZARN_E_SCANNER_NOT_FOUND, "ZARN_E_SCANNER_NOT_FOUND",
     "Error: scanner device not found, possible cable unplug or power off"},
    {ZARN_E_SCANNER_HOME_FAILED, "ZARN_E_SCANNER_HOME_FAILED",
     "Error: scan bar failed to return home to home position"},
    {ZARN_E_TMA_CALIBRATION_FAILED, "ZARN_E_TMA_CALIBRATION_FAILED", "Error: scan bar failed calibration"},
    {ZARN_E_SCANNER_IN_USE, "ZARN_E_SCANNER_IN_USE",
     "Error: scanner device is in use by another process or application"},
    {ZARN_E_SCANNER_COMMUNICATION_FAILED, "ZARN_E_SCANNER_COMMUNICATION_FAILED",
     "Error: lost communication with the scanner device"},
    {ZARN_E_INVALID_SCANNER_TOOLKIT, "ZARN_E_INVALID_SCANNER_TOOLKIT", "Error: invalid driver toolkit"},
    {ZARN_E_CANCEL_PRESSED, "ZARN_E_CANCEL_PRESSED", "Error: cancel pressed"},
    {ZARN_E_ADF_JAMMED, "ZARN_E_ADF_JAMMED", "Error: scanner device automatic document feeder is jammed"},
    {ZARN_E_FLATBED_LAMP_FAILED, "ZARN_E_FLATBED_LAMP_FAILED", "Error: scanner device lamp failure"},
    {ZARN_E_XPA, "ZARN_E_XPA", "Error: scanner device transparency media device failure"},
    {ZARN_E_UNKNOWN, "ZARN_E_UNKNOWN", "Error: scanner device unknown error"},
    {ZARN_E_ADF_HATCH_OPEN, "ZARN_E_ADF_HATCH_OPEN", "Error: scanner device automatic document feeder is open"},
    {ZARN_E_ADF_EMPTY, "ZARN_E_ADF_EMPTY", "Error: scanner device automatic document feeder is empty"},
    {ZARN_E_APF_JAMMED, "ZARN_E_APF_JAMMED", "Error: scanner device automatic photo feeder is jammed"},
    {ZARN_E_APF_GENERAL_ERROR, "ZARN_E_APF_GENERAL_ERROR",
     "Error: scanner device automatic photo feeder malfunctioned"},
    {ZARN_E_NEEDS_PAPER, "ZARN_E_NEEDS_PAPER", "Error: scanner device automatic feeder needs paper"},
    {ZARN_E_NETWORK_SCANNER_IN_USE, "ZARN_E_NETWORK_SCANNER_IN_USE",
     "Error: network scanner device is in use by another process or application"},
    {ZARN_E_ADF_DUPLEX_PAGE_TOO_LONG, "ZARN_E_ADF_DUPLEX_PAGE_TOO_LONG",
     "Error: scanner device automatic document feeder duplex page is too long"},
    {ZARN_E_ADF_PICK_FAILED, "ZARN_E_ADF_PICK_FAILED",
     "Error: scanner device automatic document feeder failed to load paper"},
    {ZARN_E_ADF_JAMMED_INPUT_TRAY, "ZARN_E_ADF_JAMMED_INPUT_TRAY", nullptr},
    {ZARN_E_ADF_JAMMED_OUTPUT_TRAY, "ZARN_E_ADF_JAMMED_OUTPUT_TRAY", nullptr},
    {ZARN_E_ADF_JAMMED_CLEANOUT, "ZARN_E_ADF_JAMMED_CLEANOUT", nullptr},
    {ZARN_E_XPA_ALIGN_FAILED, "ZARN_E_XPA_ALIGN_FAILED", nullptr},
    {ZARN_E_BACKING_NOT_REMOVED, "ZARN_E_BACKING_NOT_REMOVED", nullptr},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", nullptr},
};
// Taken from the initializer, so a new row is counted without a second edit. Code that sees only
// the extern declaration cannot size the array itself.
const size_t g_cZarnErrorTexts = std::size(g_ZarnErrorTexts);

namespace {

// Returns a pointer into the static table, or null when no row matches; both callers test for null
// before reading a column.
const ZARN_ERROR_TEXT* FindRow(HRESULT hr) {
  for (const auto& row : g_ZarnErrorTexts) {
    if (row.hr == hr) return &row;
  }
  return nullptr;
}

}  // namespace

// Never null: E_FAIL, for example, has no row and gives the fallback text, which can be printed
// directly.
const char* ZarnErrorName(HRESULT hr) {
  const ZARN_ERROR_TEXT* row = FindRow(hr);
  return row ? row->pszName : "error string not defined";
}

// Null has two causes: the value has no row, or its row has no text, as with
// ZARN_E_ADF_JAMMED_CLEANOUT. ZarnErrorName tells them apart.
const char* ZarnErrorMessage(HRESULT hr) {
  const ZARN_ERROR_TEXT* row = FindRow(hr);
  return row ? row->pszMessage : nullptr;
}
