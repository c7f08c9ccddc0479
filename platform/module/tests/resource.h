// Resource ids shared by the test program and its script.
#pragma once

#define IDS_HELLO 1
#define IDS_SIZE 2
#define IDS_QUOTE 3
#define IDS_EMPTY 4
#define IDS_LAST 17
#define IDR_REGISTRY 101
#define IDD_PANEL 102
#define IDI_APP 128
#define IDR_PROFILE 200
#define IDR_INLINE 201
#define IDC_TEXT 1000
#define IDC_ENABLE 1001

// The resource compiler reads only the directives of a header.
int ResourceHeaderDeclaration(void);
