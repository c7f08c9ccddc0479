/*
 * Ends a handle through RemoveHandle; one it rejects sets ERROR_INVALID_HANDLE.
 */
#include "lumora/handles.h"
#include "win/kernel.h"

BOOL CloseHandle(HANDLE h) {
  if (lumora::RemoveHandle(h)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
