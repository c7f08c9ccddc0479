// Modules: our shared libraries and programs, loaded, named and searched the
// way Windows does for DLLs. An HMODULE is the module's load address (for a
// resource library, the address of its resources).
#pragma once

#include <string>

#include "win/types.h"

// Returned untyped; callers cast it to the function's type. `void (*)()` is
// the type compilers accept such casts from without a warning.
using FARPROC = void (*)();

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x00000001;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004;

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

// A DllMain that returns FALSE for DLL_PROCESS_ATTACH fails the load with this.

// Loads a module by Windows path, or by bare name through the search (the
// program's folder, C:\Windows\system32, C:\Windows, then the host folder of
// the calling module and of the layer); ".dll" is added to a name without an
// extension. The first load of a code module runs its DllMain(ATTACH); a
// resource library is read as data. Counted: each load needs a FreeLibrary.
HMODULE LoadLibraryA(LPCSTR fileName);
HMODULE LoadLibraryW(LPCWSTR fileName);
// As LoadLibraryA; LOAD_LIBRARY_AS_DATAFILE reads only the module's
// resources and runs none of its code.
HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE reserved, DWORD flags);
// Drops one load; the last one runs DllMain(DETACH) and unloads the module.
BOOL FreeLibrary(HMODULE module);
// An exported function of the module itself (not of the modules it uses), or
// NULL with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// A loaded module by file name (any case, ".dll" optional), NULL for the
// program; the count is not changed.
HMODULE GetModuleHandleA(LPCSTR moduleName);
HMODULE GetModuleHandleW(LPCWSTR moduleName);
// As GetModuleHandleA, or with FROM_ADDRESS the module holding an address;
// without UNCHANGED_REFCOUNT the module is counted as by LoadLibrary.
BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleNameOrAddress, HMODULE* module);
// The Windows path the module was loaded by (NULL: the program's). A short
// buffer gets the path cut to size - 1 with a NUL, the result is size and the
// error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// The process-wide error mode; returns the previous one. It has no other
// effect here.
UINT SetErrorMode(UINT mode);
// Accepted; thread attach notifications are never sent here.
BOOL DisableThreadLibraryCalls(HMODULE module);

namespace lumora {

// The Windows path GetModuleFileName gives for the program. By default the
// path the program was started by when it lies in the system root (an
// installed link), else the Windows path of its executable.
void SetProgramWindowsPath(const std::string& windowsPath);
// Detaches and unloads every module LoadLibrary loaded and forgets the
// program path set above, as the end of the process would: a test program
// runs each case as if it were a process of its own.
void UnloadAllModules();
// Installs a module into the system root: windowsPath (e.g.
// "C:\Windows\system32\scanlib.dll") becomes a link to the built file.
bool InstallModule(const std::string& windowsPath, const std::string& hostBinary);
// Whether kernel32 exports "IsWow64Process" (it depends on the Windows
// version a program runs on; exported by default).
void SetIsWow64ProcessExported(bool exported);

}  // namespace lumora
