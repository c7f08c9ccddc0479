// The scan manager stand-in's script and record (standin/script.h).
//
// Devices are the installed Image class instances that name a device port
// (CreateFileName), in the order of their instance keys: wszName from
// FriendlyName or DriverDesc, wszDevName the port, wDevIOType DeviceData's
// NuvaroIOType (1 when absent), wszModel DeviceData's ModelString (else the
// name's last word), clsidScanner the script's ScannerClass, else DeviceData's
// NuvaroCLSID, else scanlib's class. The current device is the one
// SetCurrentDevice named last (kept in the script, so it lasts across
// processes), or the first.
//
// Script (name kScanManagerScript):
//   "ScannerClass" REG_SZ   a CLSID in braces given to every record
//   "Current" REG_SZ        the current device's instance index
// Subkey kScanManagerFailures: a DWORD value named after an operation
// ("GetCurrentDevice", "EnumConnectedDevices", ...) makes that operation
// return it as its HRESULT without doing anything.
//
// Record: one line per call: the operation, its argument ("" when none), the
// HRESULT.
#pragma once

#include "standin/script.h"
#include "win/errors.h"
#include "win/types.h"

namespace scnmgr {

inline constexpr char kScanManagerScript[] = "KQScnMgr";
inline constexpr char kScanManagerFailures[] = "KQScnMgr\\Fail";
inline constexpr char kModuleName[] = "C:\\Program Files\\Orvane\\Common\\KQScnMgr.dll";

// No device of that number, index or record is connected.
inline constexpr HRESULT SCNMGR_E_NODEVICE = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);

// Makes the operation return hr (the next calls, in every process).
inline bool InjectFailure(const char* operation, HRESULT hr) {
  return standin::SetScriptDword(kScanManagerFailures, operation, static_cast<DWORD>(hr));
}
inline bool ClearFailure(const char* operation) { return standin::ClearScriptValue(kScanManagerFailures, operation); }

}  // namespace scnmgr
