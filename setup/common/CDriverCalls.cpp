/*
 * Walks the imaging devices known to Windows setup and finds the driver instance and display name
 * of each. The constructor opens one device information set, which the enumeration and the
 * property reads share until the destructor frees it. A caller asks for one device after another
 * and passes the result to the name lookups. The friendly name comes from the device's own
 * properties on newer systems; elsewhere, or if that fails, it is read from the driver's class
 * key, whose last part is the driver instance.
 */
#include "CDriverCalls.h"

#include <cstring>
#include <string>

#include "CLogger.h"
#include "COsInfo.h"
#include "GetParams.h"
#include "windows.h"

namespace {

// Past this index any failure ends the walk, so a set that fails at every
// index is not walked for ever.
constexpr DWORD kLastIndex = 1000;

// Folds the logging flag and the pointer into one value, so callers test a single pointer before
// they print.
CLogger* LogIf(bool logging, CLogger* log) { return logging ? log : nullptr; }

}  // namespace

// Without the flag for present devices, the set also includes imaging devices that are installed
// but not connected now.
CDriverCalls::CDriverCalls()
    : m_hImagingKey(SetupDiGetClassDevsA(&GUID_DEVCLASS_IMAGE, nullptr, nullptr, 0)), m_idx(0) {}

CDriverCalls::~CDriverCalls() {
  if (m_hImagingKey != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(m_hImagingKey);
}

// The position is kept in m_idx between calls, so each call returns the next device. A false
// result after a walk resets it to 0, and the next call starts again from the first device.
bool CDriverCalls::EnumImagingDevices(SP_DEVINFO_DATA* device, bool logging, CLogger* log) {
  if (m_hImagingKey == INVALID_HANDLE_VALUE) return false;
  CLogger* out = LogIf(logging, log);
  for (;;) {
    const BOOL found = SetupDiEnumDeviceInfo(m_hImagingKey, m_idx, device);
    // The error is saved before anything is logged, since the logger's own system calls could
    // replace it.
    const DWORD error = found ? ERROR_SUCCESS : GetLastError();
    if (out) out->Printf("SetupDiEnumDeviceInfo returned %d, m_idx = %d", found, static_cast<int>(m_idx));
    if (found) {
      ++m_idx;
      return true;
    }
    // A failure at index 1000 is still skipped; one at 1001 ends the walk. A device found past
    // that point is still returned.
    if (error == ERROR_NO_MORE_ITEMS || m_idx > kLastIndex) {
      if (out) out->Printf("EnumImagingDevices terminating condition, m_idx = %d", static_cast<int>(m_idx));
      m_idx = 0;
      return false;
    }
    if (out) out->Printf(" EnumImagingDevices non-terminating error, GetLastError returned %d", static_cast<int>(error));
    ++m_idx;
  }
}

bool CDriverCalls::GetDriverInstance(SP_DEVINFO_DATA* device, char* out, DWORD outSize, bool logging, CLogger* log) {
  if (!out || outSize == 0) return false;
  out[0] = '\0';
  char driver[MAX_PATH] = {};
  const BOOL read = SetupDiGetDeviceRegistryPropertyA(m_hImagingKey, device, SPDRP_DRIVER, nullptr,
                                                      reinterpret_cast<BYTE*>(driver), sizeof driver, nullptr);
  // A registry string may be stored without its terminator, so one is forced before the text is
  // searched.
  driver[sizeof driver - 1] = '\0';
  if (CLogger* o = LogIf(logging, log)) o->Printf("SetupDiGetDeviceRegistryProperty returned %d, producing %s", read, driver);
  // The property has the form class key, backslash, number; only the number is wanted.
  const char* slash = std::strrchr(driver, '\\');
  if (!read || !slash) return false;
  // Cut to fit, the number would name another device's key ("00010" as "0001").
  const size_t n = std::strlen(slash + 1);
  // The terminator needs room too: "0001" fits in five bytes but not in four, and out then stays
  // empty.
  if (n >= outSize) return false;
  std::memcpy(out, slash + 1, n + 1);
  return true;
}

bool CDriverCalls::GetFriendlyName(SP_DEVINFO_DATA* device, char* out, DWORD outSize, bool logging, CLogger* log) {
  if (!out || outSize == 0) return false;
  out[0] = '\0';
  CLogger* o = LogIf(logging, log);
  const COsInfo os;
  if (os.IsWinXP() || os.IsVista() || os.IsLaterThanVista()) {
    if (o) {
      o->Printf("XP, Vista case");
      o->Printf("m_hImagingKey = 0x%p, pdeid = 0x%p, dwSize = %d", m_hImagingKey, static_cast<void*>(device),
                static_cast<int>(outSize));
    }
    const BOOL read = SetupDiGetDeviceRegistryPropertyA(m_hImagingKey, device, SPDRP_FRIENDLYNAME, nullptr,
                                                        reinterpret_cast<BYTE*>(out), outSize, nullptr);
    // A failed read may leave part of a value behind, so the buffer is emptied before the fallback
    // uses it.
    if (!read) out[0] = '\0';
    out[outSize - 1] = '\0';
    if (o) o->Printf("SetupDiGetDeviceRegistryProperty returned %d, producing %s", read, out);
    if (read) return true;
    if (o) {
      LPSTR text = nullptr;
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, GetLastError(),
                     MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0, nullptr);
      o->Printf("%s", text ? text : "");
      // FormatMessageA allocated this text itself, so it has to go back through LocalFree.
      if (text) LocalFree(text);
      o->Printf("SetupGetDeviceRegistryProperty failed, will try direct method");
    }
  }

  char instance[MAX_PATH];
  if (!GetDriverInstance(device, instance, sizeof instance, logging, log)) {
    if (o) o->Printf("Failed to retrieve InstanceId");
    return false;
  }
  std::string node;
  // Windows 9x and Me keep the class key under the class name, NT systems under the class GUID.
  if (os.IsWin98Any() || os.IsWinMe()) {
    if (o) o->Printf("9X case");
    node = std::string("System\\CurrentControlSet\\Services\\Class\\Image\\") + instance;
  } else {
    if (o) o->Printf("2000 and XP64 case or second try Vista and XP case");
    node = std::string("System\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\") + instance;
  }
  if (o) o->Printf("Node to query is: %s", node.c_str());
  // RetrieveData reports failure with a true result, so this branch is the failing one.
  if (GetParams(HKEY_LOCAL_MACHINE, node).RetrieveData("FriendlyName", out, outSize)) {
    if (o) o->Printf("RetrieveData failed to retrieve FriendlyName");
    return false;
  }
  return true;
}
