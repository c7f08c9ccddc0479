// What the window layer needs of the threads' message queues: posting a
// window message to the queue of the thread that owns the window, and the
// window procedure call behind DispatchMessageA.
#pragma once

#include "win/threads.h"

namespace lumora {

// Queues msg (its hwnd kept) for thread tid; false when the thread has no
// queue.
bool PostToThreadQueue(DWORD tid, const MSG& msg);

// DispatchMessageA hands every message with a window to hook.
using DispatchHook = LRESULT (*)(const MSG* msg);
void SetDispatchHook(DispatchHook hook);

}  // namespace lumora
