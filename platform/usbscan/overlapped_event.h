// How a "\\.\usbscanN" transfer signals the event of its OVERLAPPED record.
// Events belong to the kernel-object area; until it provides SetEvent and
// ResetEvent here, the signaller is set by whoever owns events (a test).
#pragma once

#include <functional>

#include "win/types.h"

namespace lumora::usbscan {

// Called with set = false when an overlapped transfer starts and true when it ends.
using EventSignaller = std::function<void(HANDLE event, bool set)>;
void SetEventSignaller(EventSignaller signaller);
void SignalOverlappedEvent(HANDLE event, bool set);

}  // namespace lumora::usbscan
