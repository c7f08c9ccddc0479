// The class of the imaging driver's minidriver object (CLSID_MiniDrv), shared
// by the driver and by the device INF that names it.
#pragma once

#include "win/types.h"

// {B7EA281C-B777-4BC6-B952-5D5011DDAAA6}
inline constexpr CLSID CLSID_MiniDrv{0xB7EA281C, 0xB777, 0x4BC6, {0xB9, 0x52, 0x5D, 0x50, 0x11, 0xDD, 0xAA, 0xA6}};
