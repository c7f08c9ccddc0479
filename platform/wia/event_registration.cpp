// Event registration: a handler for every device lives under the global Still
// Image event key of the event, a handler for one device under that device's
// own event keys, where the event monitor and the button tools read it.
#include "event_registration.h"

#include <mutex>
#include <vector>

#include "../com/com_text.h"
#include "../sti/sti_internal.h"
#include "lumora/sti_service.h"
#include "lumora/wia_events.h"
#include "win/registry.h"
#include "win/wia.h"

namespace lumora::wia {
namespace {

constexpr const char* kGlobalEventsKey = "SYSTEM\\CurrentControlSet\\Control\\StillImage\\Events";

struct Journal {
  std::mutex lock;
  std::vector<WiaEventRegistration> calls;
  HRESULT fault = S_OK;
};
Journal& TheJournal() {
  static auto* journal = new Journal;
  return *journal;
}

// Closes a key when it goes out of scope.
struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) RegCloseKey(h);
  }
  LSTATUS Open(HKEY parent, const std::string& sub, REGSAM sam) {
    return RegOpenKeyExA(parent, sub.c_str(), 0, sam, &h);
  }
  LSTATUS Create(HKEY parent, const std::string& sub) {
    return RegCreateKeyExA(parent, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &h,
                           nullptr);
  }
};

HRESULT FromStatus(LSTATUS rc) { return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc); }

LSTATUS SetText(HKEY key, const char16_t* name, const std::u16string& text) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

LSTATUS SetAnsi(HKEY key, const char* name, const std::string& text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

// The subkeys of `parent` whose GUID value is the event (in either letter case).
std::vector<std::string> EventKeysOf(HKEY parent, const GUID& event) {
  std::vector<std::string> names;
  char name[260];
  for (DWORD i = 0; RegEnumKeyA(parent, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
    Key ev;
    if (ev.Open(parent, name, KEY_READ) != ERROR_SUCCESS) continue;
    GUID g;
    if (com::ParseGuid(com::AnsiToWide(sti::ReadRegString(ev.h, "GUID")), &g) && IsEqualGUID(g, event))
      names.emplace_back(name);
  }
  return names;
}

// How the monitor starts a class: its local server's command, else the class
// named by its CLSID (a handler the service creates itself).
std::string ClassCommandLine(const std::string& clsidText) {
  Key server;
  if (server.Open(HKEY_CLASSES_ROOT, "CLSID\\" + clsidText + "\\LocalServer32", KEY_QUERY_VALUE) == ERROR_SUCCESS) {
    std::string cmd = sti::ReadRegString(server.h, "");
    if (!cmd.empty()) return cmd;
  }
  return clsidText;
}

// The handler subkey under an event key. A CmdLine already there stays: a
// handler registered with a program of its own keeps starting it.
LSTATUS WriteHandler(HKEY eventKey, const std::string& clsidText, const HandlerTexts& t) {
  Key h;
  LSTATUS rc = h.Create(eventKey, clsidText);
  if (rc != ERROR_SUCCESS) return rc;
  const bool hasCmdLine = !sti::ReadRegString(h.h, "CmdLine").empty();
  if (!hasCmdLine && (rc = SetAnsi(h.h, "CmdLine", ClassCommandLine(clsidText))) != ERROR_SUCCESS) return rc;
  if ((rc = SetText(h.h, u"Name", t.name)) != ERROR_SUCCESS) return rc;
  if ((rc = SetText(h.h, u"Desc", t.description)) != ERROR_SUCCESS) return rc;
  return SetText(h.h, u"Icon", t.icon);
}

HRESULT RegisterForEveryDevice(const GUID& event, const std::string& clsidText, const HandlerTexts& t) {
  Key events;
  LSTATUS rc = events.Create(HKEY_LOCAL_MACHINE, kGlobalEventsKey);
  if (rc != ERROR_SUCCESS) return FromStatus(rc);
  std::vector<std::string> names = EventKeysOf(events.h, event);
  if (names.empty()) {
    // An event no one has named yet gets a key named by its GUID.
    const std::string guid = com::GuidToAnsi(event);
    Key ev;
    if ((rc = ev.Create(events.h, guid)) != ERROR_SUCCESS || (rc = SetAnsi(ev.h, "GUID", guid)) != ERROR_SUCCESS)
      return FromStatus(rc);
    names.push_back(guid);
  }
  for (const std::string& name : names) {
    Key ev;
    if ((rc = ev.Open(events.h, name, KEY_ALL_ACCESS)) != ERROR_SUCCESS ||
        (rc = WriteHandler(ev.h, clsidText, t)) != ERROR_SUCCESS)
      return FromStatus(rc);
  }
  return S_OK;
}

HRESULT RegisterForDevice(LONG flags, std::u16string_view deviceId, const GUID& event, const std::string& clsidText,
                          const HandlerTexts& t) {
  const std::string instance = StiInstanceOf(com::WideToAnsi(deviceId));
  if (instance.empty()) return E_INVALIDARG;
  Key device, events;
  if (device.Open(HKEY_LOCAL_MACHINE, std::string(kImageClassKey) + "\\" + instance, KEY_READ) != ERROR_SUCCESS)
    return WIA_S_NO_DEVICE_AVAILABLE;
  if (events.Open(device.h, "Events", KEY_READ) != ERROR_SUCCESS) return E_INVALIDARG;
  const std::vector<std::string> names = EventKeysOf(events.h, event);
  if (names.empty()) return E_INVALIDARG;
  for (const std::string& name : names) {
    Key ev;
    LSTATUS rc = ev.Open(events.h, name, KEY_ALL_ACCESS);
    if (rc == ERROR_SUCCESS) rc = WriteHandler(ev.h, clsidText, t);
    // The default is named only once its handler key is complete.
    if (rc == ERROR_SUCCESS && (flags & WIA_SET_DEFAULT_HANDLER)) rc = SetAnsi(ev.h, "DefaultHandler", clsidText);
    if (rc != ERROR_SUCCESS) return FromStatus(rc);
  }
  return S_OK;
}

HRESULT Register(LONG flags, std::u16string_view deviceId, const GUID* event, const CLSID* clsid,
                 const HandlerTexts& t) {
  if (!event || !clsid || IsEqualGUID(*event, GUID_NULL) || IsEqualGUID(*clsid, GUID_NULL)) return E_INVALIDARG;
  if (!flags || (flags & ~(WIA_REGISTER_EVENT_CALLBACK | WIA_SET_DEFAULT_HANDLER))) return E_INVALIDARG;
  const std::string clsidText = com::GuidToAnsi(*clsid);
  if (deviceId.empty()) {
    // A default handler is chosen per device.
    if (flags != WIA_REGISTER_EVENT_CALLBACK) return E_INVALIDARG;
    return RegisterForEveryDevice(*event, clsidText, t);
  }
  return RegisterForDevice(flags, deviceId, *event, clsidText, t);
}

}  // namespace

HRESULT RegisterEventCallbackCLSID(LONG flags, std::u16string_view deviceId, const GUID* event, const CLSID* clsid,
                                   const HandlerTexts& texts) {
  Journal& j = TheJournal();
  HRESULT fault;
  {
    std::lock_guard<std::mutex> guard(j.lock);
    fault = j.fault;
  }
  const HRESULT hr = FAILED(fault) ? fault : Register(flags, deviceId, event, clsid, texts);
  WiaEventRegistration call{flags,   std::u16string(deviceId), event ? *event : GUID_NULL, clsid ? *clsid : GUID_NULL,
                            texts.name, texts.description,    texts.icon,                 hr};
  std::lock_guard<std::mutex> guard(j.lock);
  j.calls.push_back(std::move(call));
  return hr;
}

}  // namespace lumora::wia

namespace lumora {

std::vector<WiaEventRegistration> WiaEventRegistrations() {
  auto& j = wia::TheJournal();
  std::lock_guard<std::mutex> guard(j.lock);
  return j.calls;
}

void ClearWiaEventRegistrations() {
  auto& j = wia::TheJournal();
  std::lock_guard<std::mutex> guard(j.lock);
  j.calls.clear();
}

void FailWiaEventRegistrations(HRESULT hr) {
  auto& j = wia::TheJournal();
  std::lock_guard<std::mutex> guard(j.lock);
  j.fault = hr;
}

}  // namespace lumora
