// String ids of the launcher's text library "evtlaunchtext.dll".
#pragma once

#define IDS_OPEN_BUTTON_PANEL 1
#define IDS_CAPTION 2
#define IDS_DOCSCAN_MISSING 3
