/*
 * Resolves a button event to one instance key under the Image device class in the registry.
 * Construction does the whole lookup: it opens the class key, on Windows NT 5.1 and later 5.x may
 * swap the given index for that of the newest matching instance, then opens that instance and its
 * DeviceData. GetEventInfo afterwards searches the Events key of the chosen instance for the same
 * GUID. Construction reports no failure; it leaves the instance handle null, which GetEventInfo
 * turns into false.
 */
#include "CImageClassInstanceInfo.h"

#include <strings.h>

#include <cstdlib>

#include "RegistryText.h"
#include "win/setupapi.h"

namespace {

constexpr const char* kDeviceIdPrefix = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\";
constexpr DWORD kNameChars = 260;
constexpr DWORD kEventNameChars = 64;

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Month, day and year of "m-d-yyyy"; false without the two dashes.
bool SplitDate(const std::string& date, unsigned long parts[3]) {
  const std::size_t first = date.find('-');
  // A missing first dash is passed on as npos, so the one test below catches either missing dash.
  const std::size_t second = first == std::string::npos ? first : date.find('-', first + 1);
  if (second == std::string::npos) return false;
  // strtoul stops at the next dash, so "7-1-2001" gives 7, 1 and 2001.
  parts[0] = std::strtoul(date.c_str(), nullptr, 10);
  parts[1] = std::strtoul(date.c_str() + first + 1, nullptr, 10);
  parts[2] = std::strtoul(date.c_str() + second + 1, nullptr, 10);
  return true;
}

// The event key under `events` whose GUID is the text (any case); subkeys
// without a readable GUID are passed over.
bool FindEventKey(HKEY events, const std::string& guid, DWORD nameChars, std::string* name) {
  std::string buf(nameChars, '\0');
  for (DWORD i = 0; RegEnumKeyA(events, i, buf.data(), nameChars) == ERROR_SUCCESS; ++i) {
    // The buffer keeps its full length between rounds; c_str() cuts the name at its NUL.
    const std::string sub(buf.c_str());
    CRegKeyHolder ev;
    std::string value;
    if (!ev.Open(events, sub, KEY_QUERY_VALUE) || !ReadRegText(ev.Get(), "GUID", kNameChars, &value)) continue;
    if (SameText(value, guid)) {
      *name = sub;
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsInstanceIndex(const std::string& text) {
  if (text.size() != 4) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsNewerDriverDate(const std::string& date, const std::string& best) {
  unsigned long d[3], b[3];
  if (!SplitDate(date, d)) return false;
  if (best.empty()) return true;
  if (!SplitDate(best, b)) return true;
  // The year decides first: "1-5-2002" beats "12-31-2001", which a plain text comparison would
  // order the other way.
  if (d[2] != b[2]) return d[2] > b[2];
  if (d[0] != b[0]) return d[0] > b[0];
  return d[1] > b[1];
}

CImageClassInstanceInfo::CImageClassInstanceInfo(const std::string& index, const std::string& eventGuid)
    : m_strIndex(index), m_strEventGuid(eventGuid) {
  FindInstanceKey();
}

CImageClassInstanceInfo::~CImageClassInstanceInfo() {
  for (HKEY key : {m_hSpareKey, m_hDeviceDataKey, m_hInstanceKey})
    if (key) RegCloseKey(key);
}

// Candidates must have a four-digit key name, a matching DeviceID and the event's GUID under
// Events. Equal dates keep the instance enumerated first, because only a strictly newer date
// replaces the best.
std::string CImageClassInstanceInfo::NewestInstanceWithEvent(HKEY classKey) const {
  const std::string deviceId = kDeviceIdPrefix + m_strIndex;
  std::string best, bestDate;
  char name[kNameChars];
  for (DWORD i = 0; RegEnumKeyA(classKey, i, name, kNameChars) == ERROR_SUCCESS; ++i) {
    CRegKeyHolder instance, events;
    std::string id, eventKey, date;
    if (!IsInstanceIndex(name) || !instance.Open(classKey, name, KEY_READ)) continue;
    if (!ReadRegText(instance.Get(), "DeviceID", kNameChars, &id) || !SameText(id, deviceId)) continue;
    if (!events.Open(instance.Get(), "Events", KEY_READ) ||
        !FindEventKey(events.Get(), m_strEventGuid, kNameChars, &eventKey))
      continue;
    // An empty date has no dashes, so an instance without a readable DriverDate is not chosen even
    // when it is the sole match.
    if (!ReadRegText(instance.Get(), "DriverDate", kNameChars, &date)) date.clear();
    if (IsNewerDriverDate(date, bestDate)) {
      bestDate = date;
      best = name;
    }
  }
  return best;
}

void CImageClassInstanceInfo::FindInstanceKey() {
  m_osVersion.dwOSVersionInfoSize = sizeof m_osVersion;
  // Zeroed version data fails the test below, so the index from the command line is then used as
  // given.
  if (!GetVersionExA(&m_osVersion)) m_osVersion = OSVERSIONINFOA{};
  HKEY classKey = SetupDiOpenClassRegKey(&GUID_DEVCLASS_IMAGE, KEY_READ);
  // The setup API reports failure as INVALID_HANDLE_VALUE, which must be caught before the holder
  // takes the key and later closes it.
  if (!classKey || classKey == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) return;
  CRegKeyHolder holder(classKey);
  const bool xpOrServer2003 = m_osVersion.dwPlatformId == VER_PLATFORM_WIN32_NT && m_osVersion.dwMajorVersion == 5 &&
                              m_osVersion.dwMinorVersion >= 1;
  if (xpOrServer2003) {
    const std::string newest = NewestInstanceWithEvent(classKey);
    // With no match the given index stays; otherwise Index() hands the new one to the caller's
    // later lookups.
    if (!newest.empty()) m_strIndex = newest;
  }
  if (RegOpenKeyExA(classKey, m_strIndex.c_str(), 0, KEY_QUERY_VALUE, &m_hInstanceKey) != ERROR_SUCCESS) {
    m_hInstanceKey = nullptr;
    return;
  }
  // A missing DeviceData key leaves the instance usable, since GetEventInfo needs just the
  // instance key.
  if (RegOpenKeyExA(m_hInstanceKey, "DeviceData", 0, KEY_QUERY_VALUE, &m_hDeviceDataKey) != ERROR_SUCCESS)
    m_hDeviceDataKey = nullptr;
}

bool CImageClassInstanceInfo::GetEventInfo(DWORD* index, std::string* eventKeyName) const {
  if (!m_hInstanceKey) return false;
  CRegKeyHolder events;
  if (!events.Open(m_hInstanceKey, "Events", KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE)) return false;
  std::string name;
  if (!FindEventKey(events.Get(), m_strEventGuid, kEventNameChars, &name)) return false;
  CRegKeyHolder ev;
  if (!ev.Open(events.Get(), name, KEY_QUERY_VALUE)) return false;
  // The outputs are written after this read succeeds, so a false return leaves the caller's
  // variables untouched.
  DWORD type = 0, value = 0, size = sizeof value;
  if (RegQueryValueExA(ev.Get(), "Index", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return false;
  *index = value;
  *eventKeyName = name;
  return true;
}
