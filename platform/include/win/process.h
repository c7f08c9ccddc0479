// Processes: starting programs of the system root (see lumora/process_start.h
// for how they are installed and recorded), their handles, exit codes and
// command lines.
#pragma once

#include <cstddef>

#include "win/errors.h"
#include "win/kernel.h"
#include "win/types.h"


constexpr DWORD DEBUG_PROCESS = 0x00000001;
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD STARTF_FORCEONFEEDBACK = 0x00000040;
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;
constexpr WORD SW_HIDE = 0;
constexpr WORD SW_SHOWNORMAL = 1;
constexpr WORD SW_SHOW = 5;

// The start-up record; the A and W forms differ only in their texts.
template <class Char>
struct STARTUPINFO_T {
  DWORD cb;
  Char* lpReserved;
  Char* lpDesktop;
  Char* lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using STARTUPINFOA = STARTUPINFO_T<CHAR>;
using STARTUPINFOW = STARTUPINFO_T<WCHAR>;
static_assert(sizeof(STARTUPINFOA) == 104);
static_assert(sizeof(STARTUPINFOW) == 104);
static_assert(offsetof(STARTUPINFOA, dwFlags) == 60);
static_assert(offsetof(STARTUPINFOA, wShowWindow) == 64);
static_assert(offsetof(STARTUPINFOA, hStdInput) == 80);
using LPSTARTUPINFOA = STARTUPINFOA*;
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
static_assert(sizeof(PROCESS_INFORMATION) == 24);
static_assert(offsetof(PROCESS_INFORMATION, dwProcessId) == 16);
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// Starts a program. With lpApplicationName null the program is the command
// line's first token (quoted, or up to the first blank); given, it is the
// program and the command line reaches it as it is (null: the name alone). A
// name without extension gets ".exe"; a bare name is looked for in the
// working folder, then C:\Windows\system32 and C:\Windows. The child runs in
// lpCurrentDirectory (a Windows path; null: the caller's folder) with
// lpEnvironment (an ANSI block, or UTF-16 with CREATE_UNICODE_ENVIRONMENT;
// null: the caller's) and always the caller's system root. Creation flags and
// the start-up record are accepted and change nothing here; handles are not
// inherited. hProcess and hThread (the primary thread, which ends with the
// process) are waitable. FALSE with ERROR_FILE_NOT_FOUND for a missing
// program, ERROR_DIRECTORY for a missing folder. Every call is recorded.
BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);

// STILL_ACTIVE while the process runs, then its exit code: the full 32 bits
// when it ended through ExitProcess, else the status byte the host keeps.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
// Ends the calling process with an exit code.
[[noreturn]] void ExitProcess(UINT uExitCode);
// Ends the process at once with uExitCode as its exit code; FALSE with
// ERROR_ACCESS_DENIED when it has already ended.
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
// 0 once the started program runs (CreateProcess returns only then);
// WAIT_FAILED for a handle that is no process.
DWORD WaitForInputIdle(HANDLE hProcess, DWORD dwMilliseconds);

// The command line the process started with (lumora/process_start.h).
LPSTR GetCommandLineA();
LPWSTR GetCommandLineW();
