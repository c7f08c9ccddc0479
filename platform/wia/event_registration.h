// The device managers' event registrations as the registry keeps them.
#pragma once

#include <string>

#include "win/types.h"

namespace lumora::wia {

// The texts a handler is registered with (null BSTRs are empty texts).
struct HandlerTexts {
  std::u16string name, description, icon;
};

// RegisterEventCallbackCLSID's work (its semantics are at IWiaDevMgr in
// win/wia.h); recorded for WiaEventRegistrations.
HRESULT RegisterEventCallbackCLSID(LONG flags, std::u16string_view deviceId, const GUID* event, const CLSID* clsid,
                                   const HandlerTexts& texts);

}  // namespace lumora::wia
