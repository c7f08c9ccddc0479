// The identifiers of the imaging driver's own COM face besides its class
// (CLSID_MiniDrv, in imgdrv_clsid.h): its interface and its type library.
#pragma once

#include "win/types.h"

// IMiniDrv: the class's own interface, IUnknown with no methods of its own.
// {B7EA281D-B777-4BC6-B952-5D5011DDAAA6}
inline constexpr IID IID_IMiniDrv{0xB7EA281D, 0xB777, 0x4BC6, {0xB9, 0x52, 0x5D, 0x50, 0x11, 0xDD, 0xAA, 0xA6}};
// The type library KQCWSCANLib.
// {B7EA281E-B777-4BC6-B952-5D5011DDAAA6}
inline constexpr GUID LIBID_KQCWSCANLib{0xB7EA281E, 0xB777, 0x4BC6, {0xB9, 0x52, 0x5D, 0x50, 0x11, 0xDD, 0xAA, 0xA6}};
