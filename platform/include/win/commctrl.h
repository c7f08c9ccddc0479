// Common controls: the tree view and image lists.
#pragma once

#include <cstddef>

#include "win/user.h"

// Declares the binary interface between a program and the tree view and image list controls. A
// caller fills a TVITEMA, or a TVINSERTSTRUCTA around one, and sends it with a TVM_ message; the
// control reports back through a TVN_ code in the NMHDR that opens NMTREEVIEWA. Items and image
// lists are named by opaque handles. The static_asserts pin the 64-bit layouts, since both sides
// read these structs through a pointer carried in an LPARAM.
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
static_assert(sizeof(NMHDR) == 24);
using LPNMHDR = NMHDR*;

// Notification codes are small negative numbers stored in the unsigned NMHDR::code, so -2 becomes
// 0xFFFFFFFE. Compare them as UINT.
constexpr UINT NM_CLICK = static_cast<UINT>(-2);
constexpr UINT NM_DBLCLK = static_cast<UINT>(-3);
constexpr UINT NM_SETFOCUS = static_cast<UINT>(-7);

// Image lists: icons kept in order; headless they are only counted and
// remembered.
struct _IMAGELIST;
using HIMAGELIST = _IMAGELIST*;
constexpr UINT ILC_MASK = 0x0001;
// The colour depth is a multi-bit field, not a set of flags: ILC_COLOR24 (0x18) contains the bits
// of both ILC_COLOR8 and ILC_COLOR16. Compare the whole field; ILC_MASK is a separate bit.
constexpr UINT ILC_COLOR = 0x0000;
constexpr UINT ILC_COLOR4 = 0x0004;
constexpr UINT ILC_COLOR8 = 0x0008;
constexpr UINT ILC_COLOR16 = 0x0010;
constexpr UINT ILC_COLOR24 = 0x0018;
constexpr UINT ILC_COLOR32 = 0x0020;
// A list of cx × cy images with room for `initial`, growing by `grow`.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// Replaces image `index` with the icon, or appends it for index -1; the
// image's index, -1 for a null icon or an index out of range.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
// Index -1 selects the append path, so a list holding three icons returns 3.
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) { return ImageList_ReplaceIcon(list, -1, icon); }
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// The icon stored at `index`, or NULL (headless stand-in for drawing it).
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);

// Tree view.
inline constexpr const char* WC_TREEVIEWA = "SysTreeView32";
struct _TREEITEM;
using HTREEITEM = _TREEITEM*;
// Reserved handle values, not pointers to items, so they must not be dereferenced. The negative
// int sign-extends: TVI_ROOT is 0xFFFFFFFFFFFF0000 on 64-bit. They are macros because a
// reinterpret_cast to a pointer cannot initialise a constexpr.
#define TVI_ROOT (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x10000)))
#define TVI_FIRST (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFF)))
#define TVI_LAST (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFE)))
#define TVI_SORT (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFD)))

constexpr DWORD TVS_HASBUTTONS = 0x0001;
constexpr DWORD TVS_HASLINES = 0x0002;
constexpr DWORD TVS_LINESATROOT = 0x0004;
constexpr DWORD TVS_SHOWSELALWAYS = 0x0020;

// Bits for the item's mask field, naming which other members take part in a get or set.
constexpr UINT TVIF_TEXT = 0x0001;
constexpr UINT TVIF_IMAGE = 0x0002;
constexpr UINT TVIF_PARAM = 0x0004;
constexpr UINT TVIF_STATE = 0x0008;
constexpr UINT TVIF_HANDLE = 0x0010;
constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
constexpr UINT TVIF_CHILDREN = 0x0040;
constexpr UINT TVIS_SELECTED = 0x0002;
constexpr UINT TVIS_BOLD = 0x0010;
constexpr UINT TVIS_EXPANDED = 0x0020;

struct TVITEMA {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  // Selects the TVIS_ bits of state that count, so one bit can change without disturbing the
  // others.
  UINT stateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
};
static_assert(sizeof(TVITEMA) == 56);
// Four bytes of padding after mask align hItem at 8; the four ints from 32 to 47 then put lParam
// at 48.
static_assert(offsetof(TVITEMA, lParam) == 48);
using LPTVITEMA = TVITEMA*;
using TVITEM = TVITEMA;

// Starts with the same members in the same order as TVITEMA, so the two agree up to offset 56.
// Keep new members after lParam.
struct TVITEMEXA {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
  int iIntegral;
  UINT uStateEx;
  HWND hwnd;
  int iExpandedImage;
  int iReserved;
};
static_assert(sizeof(TVITEMEXA) == 80);

struct TVINSERTSTRUCTA {
  HTREEITEM hParent;
  HTREEITEM hInsertAfter;
  // Both views share their leading members, so code may fill item and leave the extended tail
  // alone. The union takes the larger size: 8 + 8 + 80 = 96.
  union {
    TVITEMEXA itemex;
    TVITEMA item;
  };
};
static_assert(sizeof(TVINSERTSTRUCTA) == 96);
using LPTVINSERTSTRUCTA = TVINSERTSTRUCTA*;
using TVINSERTSTRUCT = TVINSERTSTRUCTA;

struct NMTREEVIEWA {
  NMHDR hdr;
  UINT action;
  TVITEMA itemOld;
  TVITEMA itemNew;
  POINT ptDrag;
};
static_assert(sizeof(NMTREEVIEWA) == 152);
// action ends at 28 and is padded to 32; itemOld's 56 bytes then bring itemNew to 88.
static_assert(offsetof(NMTREEVIEWA, itemNew) == 88);
using LPNMTREEVIEWA = NMTREEVIEWA*;
using NMTREEVIEW = NMTREEVIEWA;
using LPNMTREEVIEW = NMTREEVIEWA*;

constexpr UINT TV_FIRST = 0x1100;
constexpr UINT TVM_INSERTITEMA = TV_FIRST + 0;
constexpr UINT TVM_DELETEITEM = TV_FIRST + 1;
constexpr UINT TVM_EXPAND = TV_FIRST + 2;
constexpr UINT TVM_GETCOUNT = TV_FIRST + 5;
constexpr UINT TVM_GETINDENT = TV_FIRST + 6;
constexpr UINT TVM_SETINDENT = TV_FIRST + 7;
constexpr UINT TVM_GETIMAGELIST = TV_FIRST + 8;
constexpr UINT TVM_SETIMAGELIST = TV_FIRST + 9;
constexpr UINT TVM_GETNEXTITEM = TV_FIRST + 10;
constexpr UINT TVM_SELECTITEM = TV_FIRST + 11;
constexpr UINT TVM_GETITEMA = TV_FIRST + 12;
constexpr UINT TVM_SETITEMA = TV_FIRST + 13;
constexpr UINT TVM_ENSUREVISIBLE = TV_FIRST + 20;

constexpr WPARAM TVSIL_NORMAL = 0;
constexpr WPARAM TVSIL_STATE = 2;
constexpr WPARAM TVE_COLLAPSE = 0x0001;
constexpr WPARAM TVE_EXPAND = 0x0002;
// Equals TVE_COLLAPSE | TVE_EXPAND, so test for it by equality before testing single bits.
constexpr WPARAM TVE_TOGGLE = 0x0003;
constexpr WPARAM TVGN_ROOT = 0x0000;
constexpr WPARAM TVGN_NEXT = 0x0001;
constexpr WPARAM TVGN_PREVIOUS = 0x0002;
constexpr WPARAM TVGN_PARENT = 0x0003;
constexpr WPARAM TVGN_CHILD = 0x0004;
constexpr WPARAM TVGN_CARET = 0x0009;
constexpr UINT TVC_UNKNOWN = 0x0000;
constexpr UINT TVC_BYMOUSE = 0x0001;
constexpr UINT TVC_BYKEYBOARD = 0x0002;

// The codes count downwards from here: TVN_SELCHANGEDA is -402, or 0xFFFFFE6E as a UINT.
constexpr UINT TVN_FIRST = static_cast<UINT>(-400);
constexpr UINT TVN_SELCHANGINGA = TVN_FIRST - 1;
constexpr UINT TVN_SELCHANGEDA = TVN_FIRST - 2;
constexpr UINT TVN_ITEMEXPANDINGA = TVN_FIRST - 5;
constexpr UINT TVN_ITEMEXPANDEDA = TVN_FIRST - 6;
constexpr UINT TVN_SELCHANGING = TVN_SELCHANGINGA;
constexpr UINT TVN_SELCHANGED = TVN_SELCHANGEDA;
constexpr UINT TVN_ITEMEXPANDING = TVN_ITEMEXPANDINGA;
constexpr UINT TVN_ITEMEXPANDED = TVN_ITEMEXPANDEDA;

// The common controls need no start-up here; accepted.
struct INITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
};
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
void InitCommonControls();
