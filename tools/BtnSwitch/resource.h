// Resource ids of the button switch utility.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_BTNSWITCH_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_DEVICE_LIST 1000
#define IDC_ENABLE_BUTTONS 1001
#define IDC_DISABLE_BUTTONS 1002
#define IDM_ABOUTBOX 0x0010
