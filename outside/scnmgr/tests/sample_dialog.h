// Ids of the sample dialog that stands for a tool's profile page.
#pragma once

#define IDD_PROFILES 115
#define IDC_TREE 1005
#define IDC_PHOTO 1007
#define IDC_DOCUMENT 1009
#define IDC_PROFILES 1000
#define IDC_EDIT_PROFILE 113
