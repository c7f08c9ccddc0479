// What the runtime's files share inside the layer.
#pragma once

#include "win/com.h"

namespace lumora::com {

// True while some thread of the process has COM initialised: the process then
// has the one multi-threaded apartment every thread may call into.
bool ProcessInitialised();

// The runtime's own classes (the Global Interface Table) and those the
// layer's other areas serve: S_OK with the class object, or
// CLASS_E_CLASSNOTAVAILABLE when clsid is not one of them.
HRESULT GetBuiltInClassObject(REFCLSID clsid, REFIID riid, void** ppv);

// A class server of another area of the layer (the imaging service's device
// managers): answers as GetBuiltInClassObject does. Added at load time.
using BuiltInClassServer = HRESULT (*)(REFCLSID clsid, REFIID riid, void** ppv);
void AddBuiltInClassServer(BuiltInClassServer server);

}  // namespace lumora::com
