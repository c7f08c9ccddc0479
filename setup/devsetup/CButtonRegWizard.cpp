/*
 * Prepares everything a registration needs in the constructor: the WIA device manager and the
 * wizard's name, description, icon and class id. m_ready is 1 only if all of that is there.
 * RegisterDeviceEvents then walks the device's Events subkeys and passes each name and GUID to
 * RegisterEvent, which writes the global event key first and then registers the wizard with the
 * device manager.
 */
#include "CButtonRegWizard.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "subkeys.h"

namespace {

constexpr char kWizardKey[] = "System\\CurrentControlSet\\Control\\StillImage\\Events\\ScanButton\\";
constexpr char kWizardClsid[] = "{D13E3F25-1688-45A0-9743-759EB35CDF9A}";
constexpr char kGlobalEvents[] = "System\\CurrentControlSet\\Control\\StillImage\\Events";
constexpr char kImageClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

// The length of -1 makes the conversion include the NUL, so n counts it: "abc" gives 4 and the
// string is cut to 3. A failed conversion gives 0 and therefore an empty string.
std::u16string Wide(const char* text) {
  std::u16string wide(std::strlen(text) + 1, u'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return wide;
}

// Offers 259 of the 260 bytes, so a buffer the caller has cleared keeps a NUL at its end; a longer
// value makes the read fail.
bool ReadText(HKEY key, const char* name, char (&buffer)[260]) {
  DWORD size = sizeof buffer - 1;
  return RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS;
}

}  // namespace

// CoInitialize has to come first, as creating the device manager fails on a thread without COM.
// When creation fails m_devMgr stays null, and that is what the test below looks at. The log may
// be null and remains the caller's.
CButtonRegWizard::CButtonRegWizard(CLogger* log) : m_log(log) {
  CoInitialize(nullptr);
  CoCreateInstance(CLSID_WiaDevMgr, nullptr, CLSCTX_ALL, IID_IWiaDevMgr, reinterpret_cast<void**>(&m_devMgr));
  m_ready = ReadWizardInfo();
  // Without the device manager nothing can be registered.
  if (!m_devMgr) m_ready = 0;
}

// SysFreeString and delete accept null, so this also works after ReadWizardInfo gave up early;
// only the device manager needs a test.
CButtonRegWizard::~CButtonRegWizard() {
  if (m_devMgr) m_devMgr->Release();
  SysFreeString(m_name);
  SysFreeString(m_desc);
  SysFreeString(m_icon);
  delete m_clsid;
}

int CButtonRegWizard::ReadWizardInfo() {
  const std::string path = std::string(kWizardKey) + kWizardClsid;
  HKEY key;
  char name[260] = {}, desc[260] = {}, icon[260] = {};
  const bool opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
  // opened is tested first because key holds no handle otherwise. One unreadable value fails the
  // whole read, before any member is allocated.
  const bool read = opened && ReadText(key, "Name", name) && ReadText(key, "Desc", desc) && ReadText(key, "Icon", icon);
  if (opened) RegCloseKey(key);
  if (!read) {
    if (m_log) m_log->Printf("Error reading %s", path.c_str());
    return 0;
  }
  m_name = SysAllocString(Wide(name).c_str());
  m_desc = SysAllocString(Wide(desc).c_str());
  m_icon = SysAllocString(Wide(icon).c_str());
  m_clsid = new GUID{};
  CLSIDFromString(Wide(kWizardClsid).c_str(), m_clsid);
  return 1;
}

void CButtonRegWizard::RegisterDeviceEvents(const char* instance) {
  if (!instance) return;
  HKEY cls;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kImageClassKey, 0, KEY_READ, &cls) != ERROR_SUCCESS) return;
  HKEY events;
  if (RegOpenKeyExA(cls, (std::string(instance) + "\\Events").c_str(), 0, KEY_READ, &events) == ERROR_SUCCESS) {
    // An event without a readable GUID is skipped. The result of RegisterEvent is not looked at,
    // so one failure does not keep the remaining events from being tried.
    devsetup::ForEachEventKey(events, [&](const char* name, HKEY event) {
      char guid[260] = {};
      if (ReadText(event, "GUID", guid)) RegisterEvent(name, guid);
    });
    RegCloseKey(events);
  }
  RegCloseKey(cls);
}

// The global events key must exist already, while the event's own key is created if needed.
// Returns 1 only when the GUID value was written.
int CButtonRegWizard::CreateGlobalEventKey(const char* event, const char* guid) {
  HKEY root;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kGlobalEvents, 0, KEY_ALL_ACCESS, &root) != ERROR_SUCCESS) return 0;
  HKEY key;
  char noClass[] = "";
  int done = 0;
  if (RegCreateKeyExA(root, event, 0, noClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    done = RegSetValueExA(key, "GUID", 0, REG_SZ, reinterpret_cast<const BYTE*>(guid),
                          static_cast<DWORD>(std::strlen(guid) + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  RegCloseKey(root);
  return done;
}

// An object that is not ready does nothing and returns 1, so 0 stands for a registration that was
// tried and failed.
int CButtonRegWizard::RegisterEvent(const char* event, const char* guid) {
  if (!m_ready) return 1;
  if (!CreateGlobalEventKey(event, guid)) {
    if (m_log) m_log->Printf("Error creating StillImage event key: %s %s", event, guid);
    return 0;
  }
  GUID eventGuid{};
  CLSIDFromString(Wide(guid).c_str(), &eventGuid);
  // The null device id registers the wizard for the event on all WIA devices, not on one in
  // particular.
  const HRESULT hr = m_devMgr->RegisterEventCallbackCLSID(WIA_REGISTER_EVENT_CALLBACK, nullptr, &eventGuid, m_clsid,
                                                          m_name, m_desc, m_icon);
  if (FAILED(hr)) {
    if (m_log) m_log->Printf("Error registering WIA Scanner and Camera Wizard: %s %s %08x", event, guid,
                             static_cast<unsigned>(hr));
    return 0;
  }
  return 1;
}
