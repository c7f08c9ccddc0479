// The registry: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_CLASSES_ROOT
// (the view of HKLM\Software\Classes), kept as regedit 5 text files in the
// system root's registry/ folder and shared by every process.
//
// Names are compared without regard to case and keep the case they were
// created with; subkeys and values enumerate sorted case-insensitively.
// String data are stored as UTF-16LE, as Windows stores them: the A functions
// convert to and from Windows-1252 and report the converted size.
// Views: a 32-bit program, or KEY_WOW64_32KEY, sees HKLM\Software through
// HKLM\Software\WOW6432Node; KEY_WOW64_64KEY forces the 64-bit view.
// HKLM\Software\Classes (HKCR) is one shared tree for both bitnesses, so a
// 32-bit program finds the classes a 64-bit server registered.
// The hives are <root>/registry/HKLM.reg and HKCU.reg; each key's last-write
// time follows its key line as ";LastWrite=YYYY-MM-DDThh:mm:ss.fffffffZ" (a key
// without one takes the file's time). A damaged hive is reported on stderr by
// file and line and every call on it fails with ERROR_REGISTRY_CORRUPT; it is
// never written over.
// The Reg* functions return their error code and leave the last error alone.
#pragma once

#include <string>
#include <string_view>

#include "win/errors.h"
#include "win/types.h"

using REGSAM = DWORD;
using LSTATUS = LONG;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000000))))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000001))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002))))

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_EXECUTE = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// RegCreateKeyEx options and dispositions.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens root\subKey (a null or empty subKey opens root again); ERROR_FILE_NOT_FOUND when missing,
// ERROR_ACCESS_DENIED when the key refuses a right asked for.
LSTATUS RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, REGSAM sam, PHKEY result);
LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, REGSAM sam, PHKEY result);
// Opens with full access; a null or empty subKey gives back root itself.
LSTATUS RegOpenKeyA(HKEY root, LPCSTR subKey, PHKEY result);
// Opens root\subKey or creates it with every missing key on the way; disposition tells which.
LSTATUS RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                        REGSAM sam, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LSTATUS RegCreateKeyExW(HKEY root, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM sam, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
// RegCreateKeyExA with full access; a null or empty subKey gives back root itself.
LSTATUS RegCreateKeyA(HKEY root, LPCSTR subKey, PHKEY result);
// Type and data of a value (null or empty name: the default value). Null data asks for the size
// only; a buffer too small gives ERROR_MORE_DATA with the size needed and no data.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
// Stores size bytes as given (REG_SZ counts its NUL only when the caller does) and stamps the key.
LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// Removes a value and stamps the key; ERROR_FILE_NOT_FOUND when there is none.
LSTATUS RegDeleteValueA(HKEY key, LPCSTR name);
// Removes key\subKey with its values; ERROR_ACCESS_DENIED while it has subkeys.
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
// RegDeleteKeyA in the view sam names (KEY_WOW64_32KEY or KEY_WOW64_64KEY).
LSTATUS RegDeleteKeyExA(HKEY key, LPCSTR subKey, REGSAM sam, DWORD reserved);
// The index-th subkey name (buffer of cchName characters with the NUL); ERROR_MORE_DATA when it
// does not fit, ERROR_NO_MORE_ITEMS past the end.
LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD cchName);
// RegEnumKeyA with the characters copied (NUL not counted) and the subkey's last-write time.
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD reserved, LPSTR keyClass,
                      LPDWORD cchClass, PFILETIME lastWrite);
// The index-th value: name as RegEnumKeyExA gives it, type and data as RegQueryValueExA does.
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD size);
// Counts and longest lengths of subkeys and values (name lengths in characters without the NUL,
// data in stored bytes) and the key's last-write time; any out-pointer may be null.
LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD cchClass, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                         LPDWORD maxValueLen, LPDWORD securityDescriptor, PFILETIME lastWrite);
// Closes an open key; the predefined roots stay open.
LSTATUS RegCloseKey(HKEY key);

namespace lumora {

// Applies regedit 5 text ("[key]", "[-key]" removes a tree, "name"=- removes a value; keys under
// HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT or HKLM, HKCU, HKCR; a ";LastWrite="
// line after a key line sets its time). Nothing is applied when the text has an error, which
// `error` then holds as "source:line: what".
LSTATUS ImportRegistryText(std::string_view text, std::string_view source, std::string* error);
// root\subKey and everything below it (or only the key itself) as regedit 5 text, keys named by
// their place in the hive (HKCR keys as HKEY_LOCAL_MACHINE\Software\Classes\...).
LSTATUS ExportRegistryText(HKEY root, LPCSTR subKey, REGSAM view, bool withSubkeys, std::string* text);

// Test hooks. Opens and creates of root\subKey (in the view `denied` names with KEY_WOW64_32KEY
// or KEY_WOW64_64KEY, else the process's) that ask for any right in `denied` fail with
// ERROR_ACCESS_DENIED in this process, as do deletes when `denied` holds DELETE (0x10000).
void DenyRegistryAccess(HKEY root, LPCSTR subKey, REGSAM denied);
void ClearRegistryAccessDenials();
// Sets an open key's last-write time (stored in the hive).
LSTATUS SetRegistryKeyLastWriteTime(HKEY key, const FILETIME& lastWrite);

}  // namespace lumora
