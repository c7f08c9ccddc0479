// Device installation: device information sets of a device class over the
// registry's device tree, the device's keys, install parameters, the driver
// chosen from its INF, and the co-installer interface.
//
// A device lives in the registry as Windows keeps it:
//   HKLM\SYSTEM\CurrentControlSet\Enum\<instance id>   ClassGUID, Class, Driver,
//       Mfg, DeviceDesc, FriendlyName, HardwareID; its subkey "Device
//       Parameters" is the hardware key (DIREG_DEV).
//   HKLM\SYSTEM\CurrentControlSet\Control\Class\{class}\NNNN, the driver key
//       (DIREG_DRV) that the Driver value "{class}\NNNN" names: InfPath (a file
//       of C:\Windows\inf), InfSection, DriverDesc, ProviderName.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "win/errors.h"
#include "win/registry.h"
#include "win/types.h"

// The Image device class (the Still Image area uses it too).
inline constexpr GUID GUID_DEVCLASS_IMAGE{0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

// SetupDiGetClassDevs flags.
constexpr DWORD DIGCF_DEFAULT = 0x00000001;
constexpr DWORD DIGCF_PRESENT = 0x00000002;
constexpr DWORD DIGCF_ALLCLASSES = 0x00000004;

// Device registry properties.
constexpr DWORD SPDRP_DEVICEDESC = 0x00000000;
constexpr DWORD SPDRP_HARDWAREID = 0x00000001;
constexpr DWORD SPDRP_CLASS = 0x00000007;
constexpr DWORD SPDRP_CLASSGUID = 0x00000008;
constexpr DWORD SPDRP_DRIVER = 0x00000009;
constexpr DWORD SPDRP_MFG = 0x0000000B;
constexpr DWORD SPDRP_FRIENDLYNAME = 0x0000000C;

// SetupDiOpenDevRegKey scope and key kinds.
constexpr DWORD DICS_FLAG_GLOBAL = 0x00000001;
constexpr DWORD DICS_FLAG_CONFIGSPECIFIC = 0x00000002;
constexpr DWORD DIREG_DEV = 0x00000001;
constexpr DWORD DIREG_DRV = 0x00000002;

// Install parameter flags.
constexpr DWORD DI_NEEDRESTART = 0x00000080;
constexpr DWORD DI_NEEDREBOOT = 0x00000100;
constexpr DWORD DI_FLAGSEX_FINISHINSTALL_ACTION = 0x00000008;

// Device installation requests.
using DI_FUNCTION = UINT;
constexpr DI_FUNCTION DIF_SELECTDEVICE = 0x01;
constexpr DI_FUNCTION DIF_INSTALLDEVICE = 0x02;
constexpr DI_FUNCTION DIF_REMOVE = 0x05;
constexpr DI_FUNCTION DIF_DESTROYWIZARDDATA = 0x11;
constexpr DI_FUNCTION DIF_NEWDEVICEWIZARD_FINISHINSTALL = 0x1E;
constexpr DI_FUNCTION DIF_FINISHINSTALL_ACTION = 0x2A;

// INF styles and SetupInstallFromInfSection flags.
constexpr DWORD INF_STYLE_NONE = 0x00000000;
constexpr DWORD INF_STYLE_OLDNT = 0x00000001;
constexpr DWORD INF_STYLE_WIN4 = 0x00000002;
constexpr UINT SPINST_REGSVR = 0x00000004;
constexpr UINT SPINST_UNREGSVR = 0x00000008;

constexpr DWORD LINE_LEN = 256;
constexpr DWORD MAX_INF_STRING_LENGTH = 4096;
constexpr DWORD SPDIT_CLASSDRIVER = 0x00000001;
constexpr DWORD SPDIT_COMPATDRIVER = 0x00000002;

struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};
static_assert(sizeof(SP_DEVINFO_DATA) == (sizeof(void*) == 8 ? 32 : 28));
static_assert(offsetof(SP_DEVINFO_DATA, DevInst) == 20);
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

using PSP_FILE_CALLBACK_A = UINT (*)(PVOID context, UINT notification, UINT_PTR param1, UINT_PTR param2);
using HSPFILEQ = PVOID;

struct SP_DEVINSTALL_PARAMS_A {
  DWORD cbSize;
  DWORD Flags;
  DWORD FlagsEx;
  HWND hwndParent;
  PSP_FILE_CALLBACK_A InstallMsgHandler;
  PVOID InstallMsgHandlerContext;
  HSPFILEQ FileQueue;
  ULONG_PTR ClassInstallReserved;
  DWORD Reserved;
  CHAR DriverPath[MAX_PATH];
};
static_assert(sizeof(SP_DEVINSTALL_PARAMS_A) == 320);
static_assert(offsetof(SP_DEVINSTALL_PARAMS_A, hwndParent) == 16);
static_assert(offsetof(SP_DEVINSTALL_PARAMS_A, DriverPath) == 60);
using SP_DEVINSTALL_PARAMS = SP_DEVINSTALL_PARAMS_A;
using PSP_DEVINSTALL_PARAMS_A = SP_DEVINSTALL_PARAMS_A*;
using PSP_DEVINSTALL_PARAMS = SP_DEVINSTALL_PARAMS_A*;

struct SP_DRVINFO_DATA_V2_A {
  DWORD cbSize;
  DWORD DriverType;
  ULONG_PTR Reserved;
  CHAR Description[LINE_LEN];
  CHAR MfgName[LINE_LEN];
  CHAR ProviderName[LINE_LEN];
  FILETIME DriverDate;
  ULONGLONG DriverVersion;  // DWORDLONG
};
static_assert(sizeof(SP_DRVINFO_DATA_V2_A) == 800);
static_assert(offsetof(SP_DRVINFO_DATA_V2_A, Description) == 16);
static_assert(offsetof(SP_DRVINFO_DATA_V2_A, DriverDate) == 784);
static_assert(offsetof(SP_DRVINFO_DATA_V2_A, DriverVersion) == 792);
using SP_DRVINFO_DATA_A = SP_DRVINFO_DATA_V2_A;
using SP_DRVINFO_DATA = SP_DRVINFO_DATA_V2_A;
using PSP_DRVINFO_DATA_A = SP_DRVINFO_DATA_V2_A*;
using PSP_DRVINFO_DATA = SP_DRVINFO_DATA_V2_A*;

// The fixed part ends in the hardware id's first character; the list of the
// hardware id and the compatible ids (a double-NUL list) runs on from there.
struct SP_DRVINFO_DETAIL_DATA_A {
  DWORD cbSize;
  FILETIME InfDate;
  DWORD CompatIDsOffset;
  DWORD CompatIDsLength;
  ULONG_PTR Reserved;
  CHAR SectionName[LINE_LEN];
  CHAR InfFileName[MAX_PATH];
  CHAR DrvDescription[LINE_LEN];
  CHAR HardwareID[1];
};
static_assert(sizeof(SP_DRVINFO_DETAIL_DATA_A) == 808);
static_assert(offsetof(SP_DRVINFO_DETAIL_DATA_A, SectionName) == 32);
static_assert(offsetof(SP_DRVINFO_DETAIL_DATA_A, InfFileName) == 288);
static_assert(offsetof(SP_DRVINFO_DETAIL_DATA_A, HardwareID) == 804);
using SP_DRVINFO_DETAIL_DATA = SP_DRVINFO_DETAIL_DATA_A;
using PSP_DRVINFO_DETAIL_DATA_A = SP_DRVINFO_DETAIL_DATA_A*;
using PSP_DRVINFO_DETAIL_DATA = SP_DRVINFO_DETAIL_DATA_A*;

struct COINSTALLER_CONTEXT_DATA {
  BOOL PostProcessing;
  DWORD InstallResult;
  PVOID PrivateData;
};
static_assert(sizeof(COINSTALLER_CONTEXT_DATA) == 8 + sizeof(void*));
static_assert(offsetof(COINSTALLER_CONTEXT_DATA, PrivateData) == 8);
using PCOINSTALLER_CONTEXT_DATA = COINSTALLER_CONTEXT_DATA*;

// The co-installer entry a driver's INF names.
using COINSTALLER_PROC = DWORD (*)(DI_FUNCTION, HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);

// Every device of the class (present or not, enumerator and window ignored),
// in the order of their instance ids; INVALID_HANDLE_VALUE on failure.
HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
// Frees a set made by SetupDiGetClassDevsA.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
// The index-th device; ERROR_NO_MORE_ITEMS past the end, ERROR_INVALID_USER_BUFFER
// when cbSize is not the record's size.
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA device);
// A property of the device (REG_SZ with its NUL, or REG_MULTI_SZ); ERROR_INVALID_DATA
// when the device has none, ERROR_INSUFFICIENT_BUFFER with the size needed when it does not fit.
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA device, DWORD property, PDWORD type,
                                       BYTE* buffer, DWORD size, PDWORD required);
// The instance id "USB\VID_vvvv&PID_pppp\<serial>"; ERROR_INSUFFICIENT_BUFFER when it does not fit.
BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO set, PSP_DEVINFO_DATA device, PSTR id, DWORD size, PDWORD required);
// The hardware key (DIREG_DEV) or the driver key (DIREG_DRV); INVALID_HANDLE_VALUE with
// ERROR_KEY_DOES_NOT_EXIST when it is missing.
HKEY SetupDiOpenDevRegKey(HDEVINFO set, PSP_DEVINFO_DATA device, DWORD scope, DWORD profile, DWORD keyType,
                          REGSAM sam);
// The class key; its subkey NNNN is the driver key of the device whose Driver value names it.
HKEY SetupDiOpenClassRegKey(const GUID* classGuid, REGSAM sam);
// A device's install parameters (a null device: the set's), kept with the set.
BOOL SetupDiGetDeviceInstallParamsA(HDEVINFO set, PSP_DEVINFO_DATA device, PSP_DEVINSTALL_PARAMS_A params);
BOOL SetupDiSetDeviceInstallParamsA(HDEVINFO set, PSP_DEVINFO_DATA device, PSP_DEVINSTALL_PARAMS_A params);
// The driver the device's driver key names; ERROR_NO_DRIVER_SELECTED without one.
BOOL SetupDiGetSelectedDriverA(HDEVINFO set, PSP_DEVINFO_DATA device, PSP_DRVINFO_DATA_A driver);
// The driver's INF, section and ids. A buffer too small for the ids still gets the fixed part
// whole and fails with ERROR_INSUFFICIENT_BUFFER and the size needed.
BOOL SetupDiGetDriverInfoDetailA(HDEVINFO set, PSP_DEVINFO_DATA device, PSP_DRVINFO_DATA_A driver,
                                 PSP_DRVINFO_DETAIL_DATA_A detail, DWORD size, PDWORD required);
// Opens an INF by path (a bare name: in C:\Windows\inf); INVALID_HANDLE_VALUE when missing.
HINF SetupOpenInfFileA(PCSTR fileName, PCSTR infClass, DWORD infStyle, UINT* errorLine);
void SetupCloseInfFile(HINF inf);
// The section decorated for this machine (".NTamd64" or ".NTx86", then ".NT") when the INF has it,
// else the section itself; ERROR_SECTION_NOT_FOUND when neither exists.
BOOL SetupDiGetActualSectionToInstallA(HINF inf, PCSTR section, PSTR decorated, DWORD size, PDWORD required,
                                       PSTR* extension);
// SPINST_REGSVR: loads each module that the section's RegisterDlls sections list ("dirid,subdir,
// file,flags"; dirid 10 C:\Windows, 11 C:\Windows\system32) and runs its DllRegisterServer. FALSE
// with the error of the first module that failed; the others still run.
BOOL SetupInstallFromInfSectionA(HWND owner, HINF inf, PCSTR section, UINT flags, HKEY relativeKey,
                                 PCSTR sourceRoot, UINT copyFlags, PSP_FILE_CALLBACK_A callback, PVOID context,
                                 HDEVINFO set, PSP_DEVINFO_DATA device);

#define SetupDiGetDeviceRegistryProperty SetupDiGetDeviceRegistryPropertyA
#define SetupDiGetDeviceInstanceId SetupDiGetDeviceInstanceIdA
#define SetupDiGetClassDevs SetupDiGetClassDevsA
#define SetupDiGetDeviceInstallParams SetupDiGetDeviceInstallParamsA
#define SetupDiSetDeviceInstallParams SetupDiSetDeviceInstallParamsA
#define SetupDiGetSelectedDriver SetupDiGetSelectedDriverA
#define SetupDiGetDriverInfoDetail SetupDiGetDriverInfoDetailA
#define SetupOpenInfFile SetupOpenInfFileA
#define SetupDiGetActualSectionToInstall SetupDiGetActualSectionToInstallA
#define SetupInstallFromInfSection SetupInstallFromInfSectionA

namespace lumora {

// A device of the Image class as a test or the device-installation host adds it.
struct ImageDevice {
  std::string instanceId;  // "USB\VID_vvvv&PID_pppp\<serial>"
  std::string instance;    // the driver key's number "NNNN"; empty: the device's own, else the next free one
  std::string mfg;
  std::string description;
  std::string friendlyName;  // empty: no such property
  std::vector<std::string> hardwareIds;
  std::string infPath;     // a file of C:\Windows\inf
  std::string infSection;
};

// Writes the device's Enum key, hardware key and driver key; returns the instance number.
std::string AddImageDevice(const ImageDevice& device);
// Removes the device's Enum tree and driver key.
void RemoveImageDevice(const std::string& instanceId);
// Test hook: SetupDiEnumDeviceInfo at `index` fails with `error` in this process
// (an enumeration hole); error 0 removes the hole.
void SetDeviceEnumerationFailure(DWORD index, DWORD error);
void ClearDeviceEnumerationFailures();

// The device-installation host: Windows device installation played for one
// device and its co-installer.
//
// RunDeviceInstall writes the device's Enum, hardware and driver keys, then
// sends, on one device information set holding the device:
//   DIF_INSTALLDEVICE: pre-phase, the install itself (`install`, which makes
//     the INF's registry writes and may set DI_NEEDREBOOT or DI_NEEDRESTART),
//     then the post-phase with the install's result;
//   DIF_NEWDEVICEWIZARD_FINISHINSTALL;
//   DIF_FINISHINSTALL_ACTION, on Vista and later and only when the
//     co-installer set DI_FLAGSEX_FINISHINSTALL_ACTION;
//   DIF_DESTROYWIZARDDATA.
// Every request whose pre-phase answers ERROR_DI_POSTPROCESSING_NEEDED gets
// its post-phase (PostProcessing TRUE, the default action's result, the same
// PrivateData). Another failure of the pre-phase skips the default action;
// a failed DIF_INSTALLDEVICE skips the finish-install requests.
struct DifCall {
  DI_FUNCTION dif;
  BOOL postProcessing;
  DWORD installResult;  // what the context carried in
  DWORD answer;         // what the co-installer returned
  DWORD flags;          // the device's install parameters after the call
  DWORD flagsEx;
};
struct DeviceInstallRecord {
  std::string instance;  // the driver key's number
  std::vector<DifCall> calls;
  DWORD result = ERROR_SUCCESS;  // the install's final result
  bool removed = false;          // RunDeviceRemoval: the device's keys are gone
};
// The co-installer a driver's INF names ("<module>,<export>", as in its
// CoInstallers32 value): the module is loaded (the caller frees *module) and
// the export found; null when either is missing.
COINSTALLER_PROC LoadCoInstaller(const std::string& entry, HMODULE* module);
using DeviceInstallAction = std::function<DWORD(HDEVINFO set, PSP_DEVINFO_DATA device)>;
DeviceInstallRecord RunDeviceInstall(COINSTALLER_PROC coInstaller, const ImageDevice& device,
                                     const DeviceInstallAction& install);
// DIF_REMOVE, then the removal of the device's keys unless the co-installer
// failed the request (then the device stays).
DeviceInstallRecord RunDeviceRemoval(COINSTALLER_PROC coInstaller, const std::string& instanceId);

// The package installer's rundll32 call "<dll>,<entry> <arguments>": the entry
// gets a window handle that is not null, the module and the arguments.
using RUNDLL32_PROC = void (*)(HWND window, HINSTANCE module, LPSTR arguments, int show);
void RunRundll32Entry(RUNDLL32_PROC entry, HINSTANCE module, const std::string& arguments);

}  // namespace lumora
