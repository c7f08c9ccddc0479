/*
 * Wraps Win32 handle closing, skipping null, and the tick count.
 */
#include "ZEM_Globals.h"

#include "lumora/clock.h"
#include "win/files.h"

void CZEM_Globals::CloseHandleSafe(HANDLE h) {
  if (h) CloseHandle(h);
}

DWORD CZEM_Globals::GetSysTime() { return GetTickCount(); }
