// The scriptable scanner object: a COM class that answers the IScanner family
// where the emulated scanner cannot give the answers a test needs (another
// model, panel texts, NVRAM values, feeder records). The scan manager names it
// in clsidScanner when its script says so.
//
// Script (standin/script.h, name kScannerFakeScript), every value optional:
//   "Model" REG_SZ               the capability record's model ("5130")
//   "OpenError", "LockError" DWORD   OpenScannerSession / LockScanner fail
//                                with that scanner error (3, 5)
//   "Without" REG_MULTI_SZ       interfaces the object refuses ("IControlPanel")
//   "PanelString" REG_SZ, "PanelValue" DWORD     IControlPanel's answers
//   "PanelStringError", "PanelValueError" DWORD  their failures
//   "NVRAMMask", "NVRAMSize" DWORD   INVRAMWrapper's capabilities
//   "HasADF" DWORD, "ADFModel" REG_SZ, "ADFOptions" DWORD   the feeder record
//   "LampWarmup" DWORD, "LampWarmupError" DWORD   ILampInstantWarmup
// Subkeys: kNVRAMValues (values named by NVRAMId: the stored 32-bit value,
// written back by SetNVRAMValue), kNVRAMReadErrors and kNVRAMWriteErrors
// (values named by NVRAMId: the scanner error that read or write gives),
// kHWStrings and kHWValues (values named by tag: GetHWPropString and
// GetHWPropValue; a missing tag gives error 14).
//
// Record (name kScannerFakeScript): one line per call with the operation, the
// session, the arguments, the HRESULT, the scanner error and "locked" or
// "unlocked" for whether the calling process held the lock when it called.
#pragma once

#include <string>
#include <vector>

#include "standin/script.h"
#include "win/types.h"

// {5C3E1A70-92B4-4F0D-8E61-5130F0000001}
inline constexpr CLSID CLSID_ScannerFake{0x5C3E1A70, 0x92B4, 0x4F0D, {0x8E, 0x61, 0x51, 0x30, 0xF0, 0x00, 0x00, 0x01}};

namespace scannerfake {

inline constexpr char kScannerFakeScript[] = "ScannerFake";
inline constexpr char kNVRAMValues[] = "ScannerFake\\NVRAM";
inline constexpr char kNVRAMReadErrors[] = "ScannerFake\\NVRAMReadError";
inline constexpr char kNVRAMWriteErrors[] = "ScannerFake\\NVRAMWriteError";
inline constexpr char kHWStrings[] = "ScannerFake\\HWString";
inline constexpr char kHWValues[] = "ScannerFake\\HWValue";
inline constexpr char kModuleName[] = "C:\\Windows\\system32\\scannerfake.dll";

// The value name of an NVRAM id ("0x00000001").
inline std::string NVRAMId(DWORD id) { return standin::Hex(id); }

struct Call {
  std::string operation;
  DWORD session = 0;
  std::string arguments;
  HRESULT result = 0;
  DWORD error = 0;
  bool locked = false;
};

// Every call the fake objects of this system root answered, in order.
inline std::vector<Call> RecordedCalls() {
  std::vector<Call> out;
  for (const auto& f : standin::Records(kScannerFakeScript)) {
    if (f.size() < 6) continue;
    out.push_back(Call{f[0], static_cast<DWORD>(std::stoul(f[1])), f[2],
                       static_cast<HRESULT>(std::stoul(f[3], nullptr, 16)),
                       static_cast<DWORD>(std::stoul(f[4])), f[5] == "locked"});
  }
  return out;
}

}  // namespace scannerfake
