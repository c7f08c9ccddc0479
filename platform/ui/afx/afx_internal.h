// What the framework's pieces share inside the library.
#pragma once

#include "afxwin.h"

namespace lumora::afx {
// The dialog object whose window is being made on this thread; the dialog
// procedure attaches it at the window's first message.
CWnd*& DialogBeingMade();
}  // namespace lumora::afx
