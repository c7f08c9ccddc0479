// The driver chosen for a device, as its driver key records it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device_set.h"
#include "lumora/clock.h"
#include "win/strings.h"

namespace lumora::setupapi {
namespace {

// The device's hardware ids (the Enum key's HardwareID list).
std::vector<std::string> HardwareIds(const std::string& instanceId) {
  std::vector<std::string> ids;
  DWORD type = 0;
  std::string list;
  // A value of another type is ignored, because the loop below relies on the NUL-separated layout.
  if (!QueryValue(std::string(kEnumKey) + "\\" + instanceId, "HardwareID", &type, &list) || type != REG_MULTI_SZ) {
    return ids;
  }
  // An empty string ends the list. For "A\0BC\0\0" the loop takes "A" at 0 and "BC" at 2, then
  // stops at the NUL at 5.
  for (size_t at = 0; at < list.size() && list[at];) {
    const size_t end = list.find('\0', at);
    ids.push_back(list.substr(at, end - at));
    // Data without a final NUL makes find return npos; adding 1 to that would wrap to 0 and start
    // the list over.
    at = end == std::string::npos ? list.size() : end + 1;
  }
  return ids;
}

// Cuts text that is too long and always terminates it: 300 characters into a 256-byte field leave
// 255. The size must be at least 1, or size - 1 wraps around.
void CopyText(char* out, size_t size, const std::string& text) {
  const size_t n = std::min(size - 1, text.size());
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// "m-d-yyyy" as a file time (midnight); zero when it does not parse.
FILETIME DateOf(const std::string& text) {
  unsigned month = 0, day = 0, year = 0;
  FILETIME ft{};
  // Dashes are tried first, then slashes. "3/14/2008" gives the first scan only the month, so the
  // second one reads all three numbers afresh.
  if (std::sscanf(text.c_str(), "%u-%u-%u", &month, &day, &year) != 3 &&
      std::sscanf(text.c_str(), "%u/%u/%u", &month, &day, &year) != 3) {
    return ft;
  }
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  // 100 ns ticks since 1601: the seconds since 1970 plus the 369 years between.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(lumora::clock::ToSeconds(st)) + 11644473600ull) * 10000000ull;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

// "a.b.c.d" as four 16-bit parts, most significant first.
ULONGLONG VersionOf(const std::string& text) {
  unsigned part[4] = {};
  std::sscanf(text.c_str(), "%u.%u.%u.%u", &part[0], &part[1], &part[2], &part[3]);
  ULONGLONG v = 0;
  for (unsigned p : part) v = (v << 16) | (p & 0xFFFF);
  return v;
}

}  // namespace
}  // namespace lumora::setupapi

using namespace lumora::setupapi;

BOOL SetupDiGetSelectedDriverA(HDEVINFO handle, PSP_DEVINFO_DATA device, PSP_DRVINFO_DATA_A driver) {
  // Only the second version of the structure is accepted, since the date and version written below
  // do not exist in the first.
  if (!driver || driver->cbSize != sizeof(SP_DRVINFO_DATA_V2_A)) {
    SetLastError(driver ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string instanceId;
  if (!InstanceIdOf(handle, device, &instanceId)) return FALSE;
  // InfPath decides whether a device has a driver. AddImageDevice writes it only when it is given
  // one.
  if (DriverValue(instanceId, "InfPath").empty()) {
    SetLastError(ERROR_NO_DRIVER_SELECTED);
    return FALSE;
  }
  driver->DriverType = SPDIT_COMPATDRIVER;
  driver->Reserved = 0;
  CopyText(driver->Description, sizeof driver->Description, DriverValue(instanceId, "DriverDesc"));
  CopyText(driver->MfgName, sizeof driver->MfgName, EnumValue(instanceId, "Mfg"));
  CopyText(driver->ProviderName, sizeof driver->ProviderName, DriverValue(instanceId, "ProviderName"));
  // A missing date or version is no error; the field is simply zero.
  driver->DriverDate = DateOf(DriverValue(instanceId, "DriverDate"));
  driver->DriverVersion = VersionOf(DriverValue(instanceId, "DriverVersion"));
  return TRUE;
}

BOOL SetupDiGetDriverInfoDetailA(HDEVINFO handle, PSP_DEVINFO_DATA device, PSP_DRVINFO_DATA_A driver,
                                 PSP_DRVINFO_DETAIL_DATA_A detail, DWORD size, PDWORD required) {
  // Only the size of driver is checked. Its contents are not used, because the details come from
  // the one driver key the device has.
  if (!driver || driver->cbSize != sizeof(SP_DRVINFO_DATA_V2_A) ||
      (detail && (detail->cbSize != sizeof(SP_DRVINFO_DETAIL_DATA_A) || size < sizeof(SP_DRVINFO_DETAIL_DATA_A)))) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  std::string instanceId;
  if (!InstanceIdOf(handle, device, &instanceId)) return FALSE;
  const std::string inf = DriverValue(instanceId, "InfPath");
  if (inf.empty()) {
    SetLastError(ERROR_NO_DRIVER_SELECTED);
    return FALSE;
  }
  // The hardware id, then the compatible ids, as one double-NUL list.
  const std::vector<std::string> ids = HardwareIds(instanceId);
  std::string list;
  for (const auto& id : ids) list.append(id).push_back('\0');
  list.push_back('\0');
  // Measured from the start of HardwareID, not from the end of the structure, because the list
  // begins inside that last member and runs on past it.
  const DWORD needed = static_cast<DWORD>(offsetof(SP_DRVINFO_DETAIL_DATA_A, HardwareID) + list.size());
  if (required) *required = needed;
  // A call without a detail buffer is how callers learn the size, which has just been stored in
  // required.
  if (!detail) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }

  detail->InfDate = FILETIME{};
  detail->Reserved = 0;
  CopyText(detail->SectionName, sizeof detail->SectionName, DriverValue(instanceId, "InfSection"));
  // A plain name such as "oem3.inf" gets the Windows inf folder in front; anything with a
  // backslash or colon is kept as it is.
  const bool bare = inf.find_first_of("\\:") == std::string::npos;
  CopyText(detail->InfFileName, sizeof detail->InfFileName, bare ? "C:\\Windows\\inf\\" + inf : inf);
  CopyText(detail->DrvDescription, sizeof detail->DrvDescription, DriverValue(instanceId, "DriverDesc"));
  const DWORD firstLength = ids.empty() ? 0 : static_cast<DWORD>(ids.front().size() + 1);
  // Offset and length count from HardwareID and are both zero when there is a single id. For "AB"
  // and "CDE" the list has 8 characters; the offset is 3 and the length 5, closing NUL included.
  detail->CompatIDsOffset = ids.size() > 1 ? firstLength : 0;
  detail->CompatIDsLength = ids.size() > 1 ? static_cast<DWORD>(list.size()) - firstLength : 0;
  if (size < needed) {
    // The fixed part is whole; the list stays out of a buffer it does not fit.
    detail->HardwareID[0] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Writes past the declared array into the extra room the caller allocated, which the check of
  // size against needed has confirmed.
  std::memcpy(detail->HardwareID, list.data(), list.size());
  return TRUE;
}
