// Puts the scripted scan manager into the test's system root: the module at
// "C:\Windows\system32\scanmgr_fake.dll", its class registered, loaded in this
// process. The script comes back cleared. Other processes of the root create
// the same class and get the script's defaults.
#pragma once

#include <string>

#include "scanmgr_fake.h"

namespace lumora::test {

ScanMgrFakeScript* InstallScanMgrFake();

// A device record as the scan manager lists it.
SCNMGR_DEVICE_INFO FakeDevice(const std::u16string& name, const std::u16string& devName, USHORT ioType,
                              const std::u16string& model, const std::u16string& index);

}  // namespace lumora::test
