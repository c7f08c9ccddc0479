/*
 * Draws one icon through a paint DC, centred by the system icon size.
 */
#include "MinimizedIcon.h"

void PaintMinimizedIcon(CDialog* pDialog, HICON hIcon) {
  CPaintDC dc(pDialog);
  CRect rect;
  pDialog->GetClientRect(&rect);
  // The + 1 rounds an odd gap up: width 37 and icon 32 give 3.
  const int x = (rect.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (rect.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
  dc.DrawIcon(x, y, hIcon);
}
