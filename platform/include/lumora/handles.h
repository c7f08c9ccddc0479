// The layer's one handle table. Every area (files, kernel objects, pipes,
// devices, threads, processes) stores its objects here so CloseHandle and the
// waits see them all.
#pragma once

#include <memory>

#include "win/types.h"

namespace lumora {

// An object behind a handle. It lives until its last handle is closed and the
// last lookup that holds it ends.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Called when one handle to the object is closed (a file flushes, a pipe
  // client disconnects); the object may still have other handles.
  virtual void OnHandleClosed() {}
};

// A new handle for obj: never null and never INVALID_HANDLE_VALUE.
HANDLE InsertHandle(std::shared_ptr<KernelObject> obj);
// The object behind h, or null for a null, closed or unknown handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);
// Drops h from the table; false when h was not open.
bool RemoveHandle(HANDLE h);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE h) {
  return std::dynamic_pointer_cast<T>(LookupHandle(h));
}

}  // namespace lumora
