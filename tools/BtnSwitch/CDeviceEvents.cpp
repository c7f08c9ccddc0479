/*
 * Reads a scanner's button events from the registry and switches their default handlers through
 * the WIA device manager. ReadEvents rebuilds m_events on each call, and IsDisabled and SaveEvents
 * work on that list. DisableButtons needs its order: the no-action handler's texts and CLSID are
 * prepared, the events are read and saved, and only then is the handler registered. RestoreButtons
 * does not use m_events but takes its records from the backup key.
 */
#include "CDeviceEvents.h"

#include "WideRegistry.h"
#include "win/wia.h"

namespace {

constexpr std::size_t kMaxInstanceChars = 31;
constexpr char16_t kMaintenance[] = u"MAINTENANCE";

template <class T>
struct ComRef {
  T* p = nullptr;
  ~ComRef() {
    if (p) p->Release();
  }
};

// COM must already be initialized on the calling thread, or CoCreateInstance fails and nothing is
// switched.
bool CreateDevMgr(ComRef<IWiaDevMgr2>* mgr) {
  return SUCCEEDED(CoCreateInstance(CLSID_WiaDevMgr2, nullptr, CLSCTX_ALL, IID_IWiaDevMgr2,
                                    reinterpret_cast<void**>(&mgr->p))) &&
         mgr->p;
}

// A BSTR of the text that frees itself.
struct Bstr {
  BSTR s;
  explicit Bstr(const std::u16string& text) : s(SysAllocString(text.c_str())) {}
  ~Bstr() { SysFreeString(s); }
};

// Folds just the letters a to z, which is enough for a CLSID in braces: "{e0372b7d-..." equals
// "{E0372B7D-...".
bool SameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

CDeviceEvents::~CDeviceEvents() { FreeInternalHandler(); }

bool CDeviceEvents::ReadEvents(const std::u16string& deviceId) {
  m_events.clear();
  const std::size_t slash = deviceId.find(u'\\');
  if (slash == std::u16string::npos) return true;
  // Takes at most 31 characters after the first backslash: "{6BDD1FC6-...}\0000" gives "0000", and
  // the events are then looked up under "0000\Events".
  const std::u16string instance = deviceId.substr(slash + 1, kMaxInstanceChars);
  if (instance.empty()) return true;
  CWideKey classKey(OpenImageClassKey()), events;
  if (!classKey.Get() || !events.Open(classKey.Get(), instance + u"\\Events", KEY_READ)) return true;
  std::u16string name;
  // Skipped events still advance the index, so the loop ends only when SubkeyName finds no further
  // subkey.
  for (DWORD i = 0; events.SubkeyName(i, &name); ++i) {
    if (name.find(kMaintenance) != std::u16string::npos) continue;
    CWideKey ev;
    // An event key that cannot be opened with full access is left out of the list, so it is
    // neither saved nor switched, nor counted by IsDisabled.
    if (!ev.Open(events.Get(), name, KEY_ALL_ACCESS)) continue;
    EventInfo info;
    info.strKeyName = name;
    info.strGuid = ev.Text(u"GUID");
    info.strLaunchApplications = ev.Text(u"LaunchApplications");
    info.strDefaultHandler = ev.Text(u"DefaultHandler");
    CWideKey handler;
    // The handler's key lies under the event key. Opening an empty subkey name would give the
    // event key itself, so its values would pass for the handler's texts.
    if (!info.strDefaultHandler.empty() && handler.Open(ev.Get(), info.strDefaultHandler, KEY_READ)) {
      info.strName = handler.Text(u"Name");
      info.strDesc = handler.Text(u"Desc");
      info.strIcon = handler.Text(u"Icon");
    }
    m_events.push_back(std::move(info));
  }
  return true;
}

bool CDeviceEvents::IsDisabled(const std::u16string& deviceId) {
  ReadEvents(deviceId);
  for (const EventInfo& e : m_events)
    if (e.strDefaultHandler != kNoActionHandler) return false;
  return true;
}

bool CDeviceEvents::PrepareInternalHandler() {
  // Frees the strings and CLSID of an earlier call, which would otherwise leak when the pointers
  // are overwritten.
  FreeInternalHandler();
  m_bstrName = SysAllocString(u"internal");
  m_bstrDesc = SysAllocString(u"internal handler");
  m_bstrIcon = SysAllocString(u"wiashext.dll, -101");
  m_pNoActionClsid = new CLSID(WIA_EVENT_HANDLER_NO_ACTION);
  return true;
}

void CDeviceEvents::FreeInternalHandler() {
  for (BSTR* s : {&m_bstrName, &m_bstrDesc, &m_bstrIcon}) {
    // SysFreeString and delete accept null, and the pointers are reset, so the destructor may run
    // this again after DisableButtons did.
    SysFreeString(*s);
    *s = nullptr;
  }
  delete m_pNoActionClsid;
  m_pNoActionClsid = nullptr;
}

bool CDeviceEvents::SaveEvents(const std::u16string& backupPath) {
  CWideKey backup;
  if (!backup.Create(HKEY_LOCAL_MACHINE, backupPath)) return false;
  bool ok = true;
  for (const EventInfo& e : m_events) {
    // An event already switched off keeps the handler saved before: saving
    // the no-action handler would make it the one restored.
    if (SameIgnoringCase(e.strDefaultHandler, kNoActionHandler)) continue;
    CWideKey saved;
    // The record is named after the event key, so saving again replaces that event's record and
    // leaves the others in the backup.
    if (!saved.Create(backup.Get(), e.strKeyName)) {
      ok = false;
      continue;
    }
    const std::pair<const char16_t*, const std::u16string*> values[] = {
        {u"GUID", &e.strGuid}, {u"LaunchApplications", &e.strLaunchApplications},
        {u"DefaultHandler", &e.strDefaultHandler}, {u"Name", &e.strName}, {u"Desc", &e.strDesc},
        {u"Icon", &e.strIcon}};
    // The &= does not short-circuit: after one failed value the remaining ones are still written,
    // and the result stays false.
    for (const auto& [name, text] : values) ok &= saved.SetText(name, *text);
  }
  return ok;
}

bool CDeviceEvents::DisableButtons(const std::u16string& deviceId, const std::u16string& backupPath) {
  ComRef<IWiaDevMgr2> mgr;
  if (!CreateDevMgr(&mgr)) return false;
  PrepareInternalHandler();
  ReadEvents(deviceId);
  // Without its backup the device could not be switched on again.
  if (!SaveEvents(backupPath)) {
    FreeInternalHandler();
    return false;
  }
  Bstr device(deviceId);
  for (const EventInfo& e : m_events) {
    GUID event{};
    if (FAILED(CLSIDFromString(e.strGuid.c_str(), &event))) continue;
    // Two calls for each event: the first registers the no-action handler for it, the second makes
    // that handler the default.
    mgr.p->RegisterEventCallbackCLSID(WIA_REGISTER_EVENT_CALLBACK, device.s, &event, m_pNoActionClsid, m_bstrName,
                                      m_bstrDesc, m_bstrIcon);
    mgr.p->RegisterEventCallbackCLSID(WIA_SET_DEFAULT_HANDLER, device.s, &event, m_pNoActionClsid, m_bstrName,
                                      m_bstrDesc, m_bstrIcon);
  }
  FreeInternalHandler();
  return true;
}

bool CDeviceEvents::ReadBackup(std::vector<EventInfo>* list, const std::u16string& backupPath) {
  list->clear();
  CWideKey backup;
  if (!backup.Open(HKEY_LOCAL_MACHINE, backupPath, KEY_ALL_ACCESS)) return false;
  bool ok = true;
  std::u16string name;
  for (DWORD i = 0; backup.SubkeyName(i, &name); ++i) {
    EventInfo info;
    info.strKeyName = name;
    CWideKey saved;
    if (saved.Open(backup.Get(), name, KEY_READ)) {
      info.strDefaultHandler = saved.Text(u"DefaultHandler");
      info.strGuid = saved.Text(u"GUID");
      info.strName = saved.Text(u"Name");
      info.strDesc = saved.Text(u"Desc");
      info.strIcon = saved.Text(u"Icon");
    } else {
      ok = false;
    }
    // A subkey that did not open is listed too, with its key name alone, while the result turns
    // false.
    list->push_back(std::move(info));
  }
  return ok;
}

bool CDeviceEvents::RestoreButtons(const std::u16string& deviceId, const std::u16string& backupPath) {
  ComRef<IWiaDevMgr2> mgr;
  if (!CreateDevMgr(&mgr)) return false;
  std::vector<EventInfo> saved;
  // Without a backup key the list is empty and nothing is registered. After a partial read the
  // records that parse are still restored.
  ReadBackup(&saved, backupPath);
  Bstr device(deviceId);
  for (const EventInfo& e : saved) {
    GUID event{};
    CLSID handler{};
    // A record that does not parse names no event or handler to give back.
    if (FAILED(CLSIDFromString(e.strGuid.c_str(), &event)) ||
        FAILED(CLSIDFromString(e.strDefaultHandler.c_str(), &handler)))
      continue;
    // Named objects keep the strings alive until the call below returns.
    Bstr name(e.strName), desc(e.strDesc), icon(e.strIcon);
    mgr.p->RegisterEventCallbackCLSID(WIA_SET_DEFAULT_HANDLER, device.s, &event, &handler, name.s, desc.s, icon.s);
  }
  return true;
}
