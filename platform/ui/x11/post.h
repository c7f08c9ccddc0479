// Hands work from the toolkit's thread to the thread that owns a window.
#pragma once

#include <functional>

#include "win/user.h"

namespace lumora::ui::x11 {

// Runs `action` on the thread of `window` from its message loop, after the
// messages already queued; returns at once, so the toolkit's thread never
// waits on a model thread.
void PostToWindowThread(HWND window, std::function<void()> action);

}  // namespace lumora::ui::x11
