// The one wait behind WaitForSingleObject, WaitForMultipleObjects and
// MsgWaitForMultipleObjects(Ex).
#pragma once

#include <memory>
#include <vector>

#include "lumora/waitable.h"
#include "win/types.h"

namespace lumora {

// The waitable objects behind handles; false (last error set) for a bad
// count, a null, closed or non-waitable handle.
bool LookupWaitables(DWORD nCount, const HANDLE* handles, std::vector<std::shared_ptr<Waitable>>* out);

// Waits on objs: any (WAIT_OBJECT_0 / WAIT_ABANDONED_0 + the lowest index
// signalled, only that one taken) or all (taken together); WAIT_TIMEOUT
// after ms on the layer's clock (lumora/waitable.h), never for INFINITE.
DWORD WaitOnObjects(const std::vector<Waitable*>& objs, bool all, DWORD ms);

}  // namespace lumora
