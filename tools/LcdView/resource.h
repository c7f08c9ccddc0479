// Resource ids of the panel text viewer.
#pragma once

#define IDD_LCDVIEW_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_PANEL_TEXT 1000
