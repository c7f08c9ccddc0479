// The Windows version the system sees, and the other per-machine answers the
// set-up code branches on. Each system root keeps its own in the file
// "os-version" (key=value lines), so a test picks the machine it runs on and
// the processes it starts see the same.
#pragma once

#include <string>

#include "win/types.h"

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr BYTE VER_NT_SERVER = 3;

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);
static_assert(offsetof(OSVERSIONINFOA, szCSDVersion) == 20);

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOW) == 276);
static_assert(offsetof(OSVERSIONINFOW, szCSDVersion) == 20);

struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXA) == 156);
static_assert(offsetof(OSVERSIONINFOEXA, wServicePackMajor) == 148);
static_assert(offsetof(OSVERSIONINFOEXA, wProductType) == 154);

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXW) == 284);
static_assert(offsetof(OSVERSIONINFOEXW, wServicePackMajor) == 276);
static_assert(offsetof(OSVERSIONINFOEXW, wProductType) == 282);

using LPOSVERSIONINFOA = OSVERSIONINFOA*;
using LPOSVERSIONINFOW = OSVERSIONINFOW*;
using LPOSVERSIONINFOEXA = OSVERSIONINFOEXA*;
using LPOSVERSIONINFOEXW = OSVERSIONINFOEXW*;

// Fills the record by its dwOSVersionInfoSize (148 or 156; 276 or 284 wide):
// another size fails with ERROR_INSUFFICIENT_BUFFER.
BOOL GetVersionExA(LPOSVERSIONINFOA info);
BOOL GetVersionExW(LPOSVERSIONINFOW info);
inline BOOL GetVersionExA(LPOSVERSIONINFOEXA info) { return GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(info)); }
inline BOOL GetVersionExW(LPOSVERSIONINFOEXW info) { return GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(info)); }

namespace lumora {

// The machine of the system root; the default is Windows Vista (NT 6.0,
// build 6000), a workstation whose user is an administrator and whose
// kernel32 has IsWow64Process.
struct MachineInfo {
  DWORD major = 6;
  DWORD minor = 0;
  DWORD build = 6000;
  DWORD platform = VER_PLATFORM_WIN32_NT;
  std::string csdVersion;  // kept exactly, blanks included (" A " is 98 SE)
  WORD servicePackMajor = 0;
  WORD servicePackMinor = 0;
  WORD suiteMask = 0;
  BYTE productType = VER_NT_WORKSTATION;
  bool isAdministrator = true;
  bool hasIsWow64Process = true;
};

// Read from the root's "os-version" file; keys missing there keep their default.
MachineInfo CurrentMachine();
// Writes the whole answer into the root's file.
void SetMachine(const MachineInfo& machine);

}  // namespace lumora
