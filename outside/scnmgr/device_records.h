// The scan manager's view of the connected scanners: one record per
// installed Image class instance with a device port.
#pragma once

#include <string>
#include <vector>

#include "scanmanager/ScanManager.h"

namespace scnmgr {

// Every device in instance order.
std::vector<SCNMGR_DEVICE_INFO> ConnectedDevices();
// The instance index of a record as ANSI text ("0000").
std::string IndexOf(const SCNMGR_DEVICE_INFO& info);

}  // namespace scnmgr
