// Threads and their message queues. Every thread can have a queue of posted
// messages; the window layer posts window messages into the same queues.
#pragma once

#include "win/errors.h"
#include "win/kernel.h"
#include "win/types.h"


using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID lpThreadParameter);
using PTHREAD_START_ROUTINE = LPTHREAD_START_ROUTINE;

// Starts proc(arg) on a new thread at once (creation flags are accepted and
// ignored); the handle is signalled when the thread ends, its exit code then
// proc's result or ExitThread's argument. The thread's id goes to lpThreadId.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId);
// Ends the calling thread with an exit code (destructors of its frames run).
[[noreturn]] void ExitThread(DWORD dwExitCode);
// STILL_ACTIVE while the thread runs, then its exit code.
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
// Ids of the calling thread and process: never 0, unique among live threads
// and processes of the machine.
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
// Pseudo handles standing for the calling thread and process; they need no
// closing.
HANDLE GetCurrentThread();
HANDLE GetCurrentProcess();

struct POINT {
  LONG x;
  LONG y;
};
static_assert(sizeof(POINT) == 8);
using LPPOINT = POINT*;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
  DWORD lPrivate;
};
static_assert(sizeof(MSG) == 48);
static_assert(offsetof(MSG, message) == 8);
static_assert(offsetof(MSG, wParam) == 16);
static_assert(offsetof(MSG, lParam) == 24);
static_assert(offsetof(MSG, time) == 32);
static_assert(offsetof(MSG, pt) == 36);
using LPMSG = MSG*;
using PMSG = MSG*;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_USER = 0x0400;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

constexpr DWORD QS_KEY = 0x0001;
constexpr DWORD QS_MOUSEMOVE = 0x0002;
constexpr DWORD QS_MOUSEBUTTON = 0x0004;
constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_TIMER = 0x0010;
constexpr DWORD QS_PAINT = 0x0020;
constexpr DWORD QS_SENDMESSAGE = 0x0040;
constexpr DWORD QS_HOTKEY = 0x0080;
constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
constexpr DWORD QS_RAWINPUT = 0x0400;
constexpr DWORD QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON;
constexpr DWORD QS_INPUT = QS_MOUSE | QS_KEY | QS_RAWINPUT;
constexpr DWORD QS_ALLEVENTS = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY;
constexpr DWORD QS_ALLINPUT = QS_ALLEVENTS | QS_SENDMESSAGE;

constexpr DWORD MWMO_WAITALL = 0x0001;
constexpr DWORD MWMO_ALERTABLE = 0x0002;
constexpr DWORD MWMO_INPUTAVAILABLE = 0x0004;

// Queues a message for the thread idThread (hwnd null); FALSE with
// ERROR_INVALID_THREAD_ID when that thread has no message queue (a thread
// gets one when it starts through CreateThread or first calls one of these).
BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// Takes the first message of the calling thread's queue that passes the
// filters (hWnd null: any, (HWND)-1: thread messages only; a message range,
// 0/0 for all) without waiting; PM_REMOVE removes it. WM_QUIT comes after
// every other posted message. FALSE when none.
BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Waits for and removes the next message that passes the filters: FALSE for
// WM_QUIT, TRUE for any other.
BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// No keyboard input reaches these queues: nothing to translate, FALSE.
BOOL TranslateMessage(const MSG* lpMsg);
// Hands a window message to the window layer; 0 when there is none (thread
// messages have no window procedure).
LRESULT DispatchMessageA(const MSG* lpMsg);
// Posts WM_QUIT (wParam nExitCode) to the calling thread.
void PostQuitMessage(int nExitCode);

// As WaitForMultipleObjects, and also WAIT_OBJECT_0 + nCount when a message
// waits in the calling thread's queue (any wake mask that holds posted
// messages, e.g. 0xFF or QS_ALLINPUT; the message stays queued).
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask);
DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds, DWORD dwWakeMask,
                                  DWORD dwFlags);
