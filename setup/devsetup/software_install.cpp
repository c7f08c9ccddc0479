// The end of an installation: software first (button strings, the Still
// Image service, the end-of-installation event) or hardware first (the Plug
// and Play flags and the installer on the product CD).
#include <cstdio>
#include <cstring>

#include "CSetupExtension.h"
#include "CSilentInstall.h"
#include "CUtils.h"
#include "new_console_start.h"
#include "win/winsvc.h"

namespace {

constexpr char kRunOnceKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr char kEndEvent[] = "kqd_PNPFinishedEvent_99";
constexpr UINT kStiRefreshMessage = 1225;  // WM_USER + 201
constexpr DWORD kStopPollMs = 5000;
constexpr DWORD kStopTimeoutMs = 20000;

// The event stays for the life of the process, as its waiters expect.
HANDLE g_endEvent = nullptr;

std::string Root(char drive) {
  char root[4] = {drive, ':', '\\', '\0'};
  return root;
}

}  // namespace

// The product key, or a running Windows Setup, decides between the two endings. m_InstallRegPath
// and m_InstallCLSID must be filled by then, since both the test and the key of the button strings
// are built from them.
void CSetupExtension::InstallSoftware(HWND window, HINSTANCE, LPSTR model, int) {
  m_ScannerModel = model ? model : "";
  m_pLogger->Printf("m_ScannerModel = %s", m_ScannerModel.c_str());
  m_pLogger->WriteLine(m_OsInfo.IsAdmin() ? "This user has administration rights" : "This user is not an Admin");
  if (window) SetupTwainDataSource();
  m_pLogger->Printf("m_InstallCLSID = %s", m_InstallCLSID.c_str());
  m_pLogger->Printf("m_InstallRegPath = %s", m_InstallRegPath.c_str());
  CleanUsbEnumKeys();

  if (IsSoftwareInstalled() || IsSystemSetupInProgress()) {
    m_pLogger->WriteLine("This is a Software first install, valid software found");
    std::string key = m_InstallRegPath;
    CUtils::AddTrailingBackslash(key);
    FixButtonStrings(key + m_InstallCLSID);
    RestartStiService();
    // Manual reset, so once set the event stays signalled for waiters that arrive later. If the
    // name already exists, CreateEventA returns a handle to that event and SetEvent signals it.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, kEndEvent);
    if (!event) {
      m_pLogger->Printf("CreateEvent returned NULL, GetLastError returned %d", static_cast<int>(GetLastError()));
      return;
    }
    m_pLogger->Printf("CreateEvent succeeded, the Event created was:\n%s", kEndEvent);
    m_pLogger->Printf("CreateEvent returned 0x%x", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(event)));
    if (SetEvent(event)) {
      m_pLogger->WriteLine("SetEvent succeeded");
    } else {
      m_pLogger->Printf("SetEvent failed, GetLastError returned %d", static_cast<int>(GetLastError()));
    }
    // On a repeated call the old handle is closed after the new one exists, so the named event
    // does not vanish in between.
    if (g_endEvent) CloseHandle(g_endEvent);
    g_endEvent = event;
    return;
  }
  m_pLogger->WriteLine("This is a Hardware First install, valid software not found");
  SetPnPFinished();
  if (m_OsInfo.IsWinXP() || m_OsInfo.IsWin2000() || m_OsInfo.IsXP64() || m_OsInfo.IsWin98Any() ||
      m_OsInfo.IsWinMe()) {
    m_pLogger->WriteLine("Non-Vista case, launching software on CD");
    LaunchSetupFromCd();
  }
}

BOOL CSetupExtension::IsSoftwareInstalled() {
  // An empty class id would leave the path at m_InstallRegPath itself, and finding that key would
  // say nothing about this product.
  if (m_InstallCLSID.empty()) return FALSE;
  const std::string path = m_InstallRegPath + "\\" + m_InstallCLSID;
  HKEY key;
  // Full access is asked for in the 32-bit view, so a key the caller may read but not write counts
  // as not installed.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
    RegCloseKey(key);
    return TRUE;
  }
  m_pLogger->Printf("Could not open key %s", path.c_str());
  m_pLogger->Printf("GetLastError() returned %d", static_cast<int>(GetLastError()));
  return FALSE;
}

BOOL CSetupExtension::IsSystemSetupInProgress() {
  // The lambda runs at the first call and its answer is kept for the process; a later change of
  // the value goes unnoticed.
  static const BOOL inProgress = [] {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\Setup", 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
    DWORD value = 0, size = sizeof value, type = 0;
    const bool read = RegQueryValueExA(key, "SystemSetupInProgress", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                       &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return read && value != 0 ? TRUE : FALSE;
  }();
  return inProgress;
}

char CSetupExtension::FindCdDrive() {
  const DWORD drives = GetLogicalDrives();
  // Bit n of the mask stands for 'A' + n: for D: n is 3 and the bit is 8. The drive type is tested
  // before IsProductCd, so other kinds of drive are not looked into, and the lowest matching
  // letter wins.
  for (int n = 0; n < 26; ++n) {
    const char letter = static_cast<char>('A' + n);
    if ((drives & (1u << n)) && GetDriveTypeA(Root(letter).c_str()) == DRIVE_CDROM && IsProductCd(letter)) {
      return letter;
    }
  }
  return 0;
}

// A configured subfolder decides by its presence alone; the volume label counts only when
// GetCdSubFolder gives an empty string.
BOOL CSetupExtension::IsProductCd(char drive) {
  std::string folder = GetCdSubFolder();
  if (!folder.empty()) {
    if (folder.back() == '\\') folder.pop_back();
    return GetFileAttributesA((Root(drive) + folder).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  char label[1025] = {};
  if (!GetVolumeInformationA(Root(drive).c_str(), label, 1024, nullptr, nullptr, nullptr, nullptr, 0)) return FALSE;
  // Prefixes compared without regard to case: "kqscan 2" matches through its first six characters.
  return _strnicmp(label, "KQ Scan", 7) == 0 || _strnicmp(label, "KQScan", 6) == 0 ||
         _strnicmp(label, "KQ_Scan", 7) == 0;
}

BOOL CSetupExtension5130::IsProductCd(char drive) {
  return GetFileAttributesA((Root(drive) + "imgdrv.inf").c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Joined without separators, so a subfolder must end in a backslash: drive D and "Apps\" give
// "D:\Apps\setup.exe " and then the arguments.
std::string CSetupExtension::SetupCommand(char drive) {
  return Root(drive) + GetCdSubFolder() + "setup.exe " + GetSetupArguments();
}

// NO_ERROR covers both a started setup and a missing CD; the two differ in the log alone.
DWORD CSetupExtension::LaunchSetupFromCd() {
  CSilentInstall silent;
  const char drive = FindCdDrive();
  if (!drive) {
    m_pLogger->WriteLine("Valid CD not found, cannot launch setup.exe");
    return NO_ERROR;
  }
  const std::string root = Root(drive);
  const std::string command = SetupCommand(drive);
  m_pLogger->Printf("cCDROMDrive = %s", root.c_str());
  m_pLogger->Printf("cCDROMExePath = %s", command.c_str());
  const BOOL started = StartInNewConsole(command, root.c_str());
  // Taken before the log writes, which may set an error of their own.
  const DWORD error = started ? NO_ERROR : GetLastError();
  m_pLogger->Printf("CreateProcess returned %i", started);
  if (!started) {
    m_pLogger->Printf("CreateProcess failed, GetLastError returned: %i", static_cast<int>(error));
    return error;
  }
  m_pLogger->Printf("CreateProcess succeeded and returned %i", started);
  return NO_ERROR;
}

// The drive is taken as given, without a check for the product CD. A RunOnce key that does not
// open ends the method without a log line about it.
void CSetupExtension::WriteRunOnceSetup(char drive) {
  const std::string command = SetupCommand(drive);
  m_pLogger->Printf("cCDROMDrive = %s", Root(drive).c_str());
  m_pLogger->Printf("cCDROMExePath = %s", command.c_str());
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunOnceKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
  const LSTATUS status = RegSetValueExA(key, "KQSoftwareApps", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                        static_cast<DWORD>(command.size() + 1));
  RegCloseKey(key);
  if (status == ERROR_SUCCESS) {
    m_pLogger->WriteLine("Wrote RunOnce key successfully");
  } else {
    m_pLogger->WriteLine("Writing RunOnce key failed");
    m_pLogger->Printf("GetLastError returned: %d", static_cast<int>(status));
  }
}

// TRUE is returned on each path, so it does not tell whether anything was restarted. If the
// monitor window exists it gets a message and the service is left untouched.
BOOL CSetupExtension::RestartStiService() {
  if (HWND monitor = FindWindowA("STIExe_Window_Class", nullptr)) {
    PostMessageA(monitor, kStiRefreshMessage, 2, 2);
    return TRUE;
  }
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return TRUE;
  SC_HANDLE service = OpenServiceA(manager, "stisvc", SERVICE_ALL_ACCESS);
  if (service) {
    SERVICE_STATUS status{};
    // The stop request comes last in the chain: a service that is not running, or accepts no stop,
    // is neither stopped nor started here.
    if (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING &&
        (status.dwControlsAccepted & SERVICE_ACCEPT_STOP) && ControlService(service, SERVICE_CONTROL_STOP, &status)) {
      const DWORD requested = GetTickCount();
      // Unsigned subtraction keeps the elapsed time right when the tick count wraps. After the
      // timeout the start is requested all the same.
      do {
        Sleep(kStopPollMs);
        QueryServiceStatus(service, &status);
      } while (status.dwCurrentState != SERVICE_STOPPED && GetTickCount() - requested < kStopTimeoutMs);
      StartServiceA(service, 0, nullptr);
    }
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return TRUE;
}

namespace {

// Enum\USB's device ids of the maker's vendor carry this.
constexpr char kMakerVendor[] = "VID_F3A1";

}  // namespace

// Gives one subkey name per call. The first call, or a changed path, opens the key and starts at
// position 0; later calls reuse the handle in the cursor. The root is not compared, so a cursor
// must stay with one root.
BOOL CSetupExtension::NextSubKey(HKEY root, const std::string& path, SUBKEY_CURSOR* cursor, std::string* name) {
  if (!cursor->key || cursor->path != path) {
    if (cursor->key) RegCloseKey(cursor->key);
    cursor->key = nullptr;
    if (RegOpenKeyA(root, path.c_str(), &cursor->key) != ERROR_SUCCESS) {
      cursor->key = nullptr;
      return FALSE;
    }
    cursor->path = path;
    cursor->position = 0;
    cursor->count = 0;
    RegQueryInfoKeyA(cursor->key, nullptr, nullptr, nullptr, &cursor->count, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
  }
  DWORD count = 0;
  RegQueryInfoKeyA(cursor->key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr);
  // A subkey deleted since the last step moved the later ones down by one.
  if (count < cursor->count) {
    // With five subkeys, returning index 1 leaves position 2. Once that subkey is deleted the
    // count is 4 and position returns to 1, where the former index 2 now stands; otherwise it
    // would be skipped. The correction is one place per call, so a caller may delete just the
    // subkey it was last given.
    cursor->count = count;
    if (cursor->position > 0) --cursor->position;
  }
  char buffer[260] = {};
  if (RegEnumKeyA(cursor->key, cursor->position, buffer, sizeof buffer) != ERROR_SUCCESS) return FALSE;
  ++cursor->position;
  *name = buffer;
  return TRUE;
}

// Deleting during the walk relies on NextSubKey noticing the smaller count; a deletion that fails
// leaves the count alone and the walk moves on. Without an Enum\USB key the first step fails and
// nothing happens.
void CSetupExtension::CleanUsbEnumKeys() {
  const std::string usb = "Enum\\USB";
  SUBKEY_CURSOR devices;
  std::string device;
  while (NextSubKey(HKEY_LOCAL_MACHINE, usb, &devices, &device)) {
    const std::string devicePath = usb + "\\" + device;
    if (device.find("VID_0000") != std::string::npos) {
      RegDeleteKeyA(HKEY_LOCAL_MACHINE, devicePath.c_str());
      continue;
    }
    if (device.find(kMakerVendor) == std::string::npos) continue;
    SUBKEY_CURSOR instances;
    std::string instance;
    while (NextSubKey(HKEY_LOCAL_MACHINE, devicePath, &instances, &instance)) {
      const std::string instancePath = devicePath + "\\" + instance;
      char value[260] = {};
      if (ReadRegValue(HKEY_LOCAL_MACHINE, instancePath, "Class", value, sizeof value - 1) &&
          std::strcmp(value, "Unknown") == 0) {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, instancePath.c_str());
      }
    }
  }
}

