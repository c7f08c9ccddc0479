// A scripted scan manager and scanner object for the tests of the programs
// that reach the scanner through the scan manager. The module registers the
// scan manager's class; a test loads the same module, takes its script with
// ScanMgrFakeScript() and sets what each call answers. Every call is recorded
// by name, so a test sees the order of the calls and the lock around them.
#pragma once

#include <string>
#include <vector>

#include "scanmanager/ScanManager.h"
#include "win/types.h"

struct ScanMgrFakeScript {
  // Scan manager.
  HRESULT hrCreate = S_OK;            // the class object's CreateInstance
  HRESULT hrEnum = S_OK;              // EnumConnectedDevices
  std::vector<SCNMGR_DEVICE_INFO> devices;  // connected devices; [0] is the current one
  HRESULT hrScanner = S_OK;           // GetCurrentScannerInterface, GetScannerInterfaceByIndex
  // Scanner object.
  HRESULT hrOpen = S_OK;
  DWORD openError = 0;
  DWORD lockError = 0;                // non-zero: LockScanner fails with it
  DWORD unlockError = 0;
  bool hasControlPanel = true;
  HRESULT hrPanelString = S_OK;
  std::u16string panelString;
  bool nullPanelString = false;       // S_OK with a null string
  HRESULT hrPanelValue = S_OK;
  DWORD panelValue = 0;
  bool hasADF2 = true;
  HRESULT hrADF2 = S_OK;
  DWORD adf2Error = 0;
  BYTE hasADF = 1;
  std::string adfModel;               // byModelNumber
  // Record.
  std::vector<std::string> calls;
  int liveObjects = 0;
};

// The module's one script (reset by the test as it needs).
extern "C" ScanMgrFakeScript* ScanMgrFakeScript_Get();
