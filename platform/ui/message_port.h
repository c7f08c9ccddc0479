// Each process that owns windows listens on a local socket of its own (an
// abstract name made of the system root and the process id); other processes
// of the same user deliver posted and sent messages for its windows there.
#pragma once

#include "win/user.h"

namespace lumora::ui {

// Starts this process's listener once; later calls do nothing.
void StartMessagePort();

// Delivery to a window of another process. Each is false when that process
// cannot be reached (ended, or it owns no windows).
bool RemotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Blocks until the owning thread has run the message; *result is its result.
bool RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Whether the window exists there, and its thread.
bool RemoteQuery(HWND hwnd, DWORD* tid);

}  // namespace lumora::ui
