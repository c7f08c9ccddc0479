// The scan engine's own results: the ZARN_E_ codes in the interface range,
// with the names its trace prints and the texts the minidriver shows.
#pragma once

#include "win/types.h"

constexpr HRESULT ZARN_S_WAITING = 0x00040001;
constexpr HRESULT ZARN_E_PROGRAMMER = static_cast<HRESULT>(0x80040001);
constexpr HRESULT ZARN_E_NOT_IMPLEMENTED = static_cast<HRESULT>(0x80040002);
constexpr HRESULT ZARN_E_SCANNER_NOT_FOUND = static_cast<HRESULT>(0x80040003);
constexpr HRESULT ZARN_E_SCANNER_HOME_FAILED = static_cast<HRESULT>(0x80040004);
constexpr HRESULT ZARN_E_TMA_CALIBRATION_FAILED = static_cast<HRESULT>(0x80040005);
constexpr HRESULT ZARN_E_SCANNER_IN_USE = static_cast<HRESULT>(0x80040006);
constexpr HRESULT ZARN_E_SCANNER_COMMUNICATION_FAILED = static_cast<HRESULT>(0x80040007);
constexpr HRESULT ZARN_E_INVALID_SCANNER_TOOLKIT = static_cast<HRESULT>(0x80040008);
constexpr HRESULT ZARN_E_CANCEL_PRESSED = static_cast<HRESULT>(0x80040009);
constexpr HRESULT ZARN_E_ADF_JAMMED = static_cast<HRESULT>(0x8004000A);
constexpr HRESULT ZARN_E_FLATBED_LAMP_FAILED = static_cast<HRESULT>(0x8004000B);
constexpr HRESULT ZARN_E_XPA = static_cast<HRESULT>(0x8004000C);
constexpr HRESULT ZARN_E_UNKNOWN = static_cast<HRESULT>(0x8004000D);
constexpr HRESULT ZARN_E_ADF_HATCH_OPEN = static_cast<HRESULT>(0x8004000E);
constexpr HRESULT ZARN_E_ADF_EMPTY = static_cast<HRESULT>(0x8004000F);
constexpr HRESULT ZARN_E_APF_JAMMED = static_cast<HRESULT>(0x80040010);
constexpr HRESULT ZARN_E_APF_GENERAL_ERROR = static_cast<HRESULT>(0x80040011);
constexpr HRESULT ZARN_E_NEEDS_PAPER = static_cast<HRESULT>(0x80040012);
constexpr HRESULT ZARN_E_NETWORK_SCANNER_IN_USE = static_cast<HRESULT>(0x80040013);
constexpr HRESULT ZARN_E_ADF_DUPLEX_PAGE_TOO_LONG = static_cast<HRESULT>(0x80040014);
constexpr HRESULT ZARN_E_ADF_PICK_FAILED = static_cast<HRESULT>(0x80040015);
constexpr HRESULT ZARN_E_ADF_JAMMED_INPUT_TRAY = static_cast<HRESULT>(0x80040016);
constexpr HRESULT ZARN_E_ADF_JAMMED_OUTPUT_TRAY = static_cast<HRESULT>(0x80040017);
constexpr HRESULT ZARN_E_ADF_JAMMED_CLEANOUT = static_cast<HRESULT>(0x80040018);
constexpr HRESULT ZARN_E_XPA_ALIGN_FAILED = static_cast<HRESULT>(0x80040019);
constexpr HRESULT ZARN_E_BACKING_NOT_REMOVED = static_cast<HRESULT>(0x8004001A);

struct ZARN_ERROR_TEXT {
  HRESULT hr;
  const char* pszName;
  const char* pszMessage;  // none: the code has no text of its own
};

// Every row of the table, in value order.
extern const ZARN_ERROR_TEXT g_ZarnErrorTexts[];
extern const size_t g_cZarnErrorTexts;

// The name the trace prints, "error string not defined" for any other value.
const char* ZarnErrorName(HRESULT hr);
// The message text, or none.
const char* ZarnErrorMessage(HRESULT hr);
