// The icon a minimized dialog shows in place of its contents.
#pragma once

#include "afxwin.h"

// Paints hIcon in the middle of the dialog's client area (for its OnPaint
// while IsIconic()).
void PaintMinimizedIcon(CDialog* pDialog, HICON hIcon);
