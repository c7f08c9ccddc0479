// Windows and window messages. Every window belongs to the thread that made
// it; posted messages go into that thread's queue (win/threads.h) and sent
// ones are run on that thread when it next dispatches. Top-level windows are
// listed machine-wide under the system root, so FindWindowA, PostMessageA,
// SendMessageA and broadcasts reach the windows of other processes.
#pragma once

#include <cstddef>

#include "win/errors.h"
#include "win/process.h"
#include "win/threads.h"
#include "win/types.h"

using ATOM = WORD;
using WNDPROC = LRESULT (*)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
using DLGPROC = INT_PTR (*)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};
static_assert(sizeof(WNDCLASSA) == 72);
static_assert(offsetof(WNDCLASSA, lpszClassName) == 64);
using LPWNDCLASSA = WNDCLASSA*;

struct CREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};
static_assert(sizeof(CREATESTRUCTA) == 80);

// WM_COPYDATA's block: the receiver sees a copy, valid during the call.
struct COPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  PVOID lpData;
};
static_assert(sizeof(COPYDATASTRUCT) == 24);
static_assert(offsetof(COPYDATASTRUCT, lpData) == 16);
using PCOPYDATASTRUCT = COPYDATASTRUCT*;

#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(0xFFFF)))

constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_HELP = 0x0053;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_APP = 0x8000;

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_POPUP = 0x80000000;

// Window record slots for Get/SetWindowLongPtrA; the DWLP_ slots are the
// dialog class's extra bytes.
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = 8;
constexpr int DWLP_USER = 16;
constexpr int DLGWINDOWEXTRA = 30;

// The dialog class every dialog runs under unless its template names another.
inline constexpr const char* WC_DIALOG = "#32770";

// Registers a window class of this process; 0 with ERROR_CLASS_ALREADY_EXISTS
// when the name (any case) is taken, else the class atom.
ATOM RegisterClassA(const WNDCLASSA* wc);
// Drops a class of this process; FALSE with ERROR_CLASS_DOES_NOT_EXIST for an
// unknown name, ERROR_CLASS_HAS_WINDOWS while a window of it exists.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE hInstance);
// The record of a class of this process or of a system class ("#32770" with
// hInstance null); FALSE with ERROR_CLASS_DOES_NOT_EXIST otherwise.
BOOL GetClassInfoA(HINSTANCE hInstance, LPCSTR className, LPWNDCLASSA wc);
// The class name of a window of any process.
int GetClassNameA(HWND hwnd, LPSTR buf, int size);

// Makes a window of a registered class, owned by the calling thread; it gets
// WM_NCCREATE and WM_CREATE (CREATESTRUCTA) before this returns. NULL when the
// class is unknown or a creation message refuses. `menu` is a child's id.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE hInstance, LPVOID param);
// Sends WM_DESTROY, destroys the children, then WM_NCDESTROY; messages sent to
// it from other threads and not yet run are answered with 0.
BOOL DestroyWindow(HWND hwnd);
// TRUE for a live window of any process.
BOOL IsWindow(HWND hwnd);
// The thread that owns the window (and its process in *pid); 0 for none.
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD pid);
HWND GetParent(HWND hwnd);
// The child of hDlg with that control id, or NULL.
HWND GetDlgItem(HWND hDlg, int id);
int GetDlgCtrlID(HWND hwnd);
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
// Returns the slot's previous value.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
// Text through WM_SETTEXT / WM_GETTEXT, so a window of another thread or
// process changes on its own thread.
BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
int GetWindowTextA(HWND hwnd, LPSTR buf, int size);
int GetWindowTextLengthA(HWND hwnd);
// Shows or hides; the return tells whether it was visible before.
BOOL ShowWindow(HWND hwnd, int cmdShow);
BOOL IsWindowVisible(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);

// The default handling: WM_SETTEXT/WM_GETTEXT/WM_GETTEXTLENGTH keep the text,
// WM_CLOSE destroys the window, everything else gives 0.
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The dialog class's procedure: the dialog procedure in DWLP_DLGPROC first;
// when it handles a message (TRUE) its answer is in DWLP_MSGRESULT (the value
// itself for WM_INITDIALOG and WM_QUERYDRAGICON); WM_CLOSE posts IDCANCEL.
LRESULT DefDlgProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls a window procedure (a subclass's saved one).
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A top-level window of that class (and, unless null, that title), both
// matched without regard to case, in any process; NULL when none.
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
// Queues the message for the window's thread in whatever process; with
// HWND_BROADCAST, for every top-level window. FALSE with
// ERROR_INVALID_WINDOW_HANDLE for a window that does not exist, and
// ERROR_MESSAGE_SYNC_ONLY for WM_COPYDATA, which carries a pointer.
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs the window's procedure on its own thread and returns its result: at
// once on the caller's thread, else when the owning thread dispatches the
// message, the caller waiting. Across processes WM_COPYDATA's block and the
// texts of WM_SETTEXT/WM_GETTEXT are copied; other lParams pass as numbers.
// With HWND_BROADCAST every top-level window gets it in turn (result 0).
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// A message number in 0xC000..0xFFFF, the same for the same text (any case)
// in every process of the system root; 0 for an empty or null text.
UINT RegisterWindowMessageA(LPCSTR text);

// Message boxes.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONHAND = MB_ICONERROR;
constexpr UINT MB_ICONSTOP = MB_ICONERROR;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_ICONASTERISK = MB_ICONINFORMATION;
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_DEFMASK = 0x00000F00;
constexpr UINT MB_TASKMODAL = 0x00002000;
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_TOPMOST = 0x00040000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a box and returns the button pressed. Every box is recorded
// (lumora/message_boxes.h); a test's answerer or a queued answer gives the
// button, else (nobody to see it) the box's default button, and for MB_YESNO
// and MB_YESNOCANCEL without MB_DEFBUTTONn, IDNO: a box that no one saw
// agrees to nothing.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

#include "win/dialogs.h"
