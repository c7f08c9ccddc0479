// Capabilities (commands and events, one event per front-panel button), the
// Synchronize command, the transfer formats and the trivial answers.
#include <cstring>
#include <new>

#include "MiniDrv.h"
#include "win/strings.h"

namespace {

// AddCapability also uses this as a test: a capability with either bit set is an event, one with
// neither a command.
constexpr ULONG kButtonEventFlags = WIA_NOTIFICATION_EVENT | WIA_ACTION_EVENT;
constexpr char16_t kEventIcon[] = u"sti.dll,-1001";

// The first two rows have flags 0 and so land in m_commands; the other three carry the
// notification bit and land in m_events ahead of the button events.
constexpr struct {
  const GUID* pGuid;
  const char16_t* pszName;
  ULONG ulFlags;
  const char16_t* pszIcon;
} kFixedCapabilities[] = {
    {&WIA_CMD_SYNCHRONIZE, u"Synchronize", 0, u"sti.dll,-2000"},
    {&WIA_CMD_BUILD_DEVICE_TREE, u"Build device tree", 0, u"sti.dll,-2006"},
    {&WIA_EVENT_DEVICE_CONNECTED, u"Device connected", WIA_NOTIFICATION_EVENT, kEventIcon},
    {&WIA_EVENT_DEVICE_DISCONNECTED, u"Device disconnected", WIA_NOTIFICATION_EVENT, kEventIcon},
    {&WIA_EVENT_CANCEL_IO, u"Cancel", WIA_NOTIFICATION_EVENT, kEventIcon},
};

constexpr WIA_FORMAT_INFO kFormats[] = {{WiaImgFmt_MEMORYBMP, TYMED_CALLBACK}, {WiaImgFmt_BMP, TYMED_FILE}};

// Both free functions accept null, so this also cleans up an entry whose allocations only partly
// succeeded. Zeroing it afterwards leaves no stale pointers behind.
void FreeEntry(WIA_DEV_CAP_DRV& e) {
  CoTaskMemFree(e.guid);
  SysFreeString(e.wszName);
  SysFreeString(e.wszDescription);
  SysFreeString(e.wszIcon);
  e = WIA_DEV_CAP_DRV{};
}

}  // namespace

// Makes its own copies of the GUID and strings, so callers may pass stack buffers as
// LoadButtonEvents does. The list entry owns the copies until FreeCapabilities.
HRESULT CKQwiaMiniDrv::AddCapability(const GUID& guid, const char16_t* pszName, const char16_t* pszDescription,
                                     ULONG ulFlags, const char16_t* pszIcon) {
  WIA_DEV_CAP_DRV e{};
  e.guid = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  e.ulFlags = ulFlags;
  e.wszName = SysAllocString(pszName);
  e.wszDescription = SysAllocString(pszDescription);
  e.wszIcon = SysAllocString(pszIcon);
  // SysAllocString returns null for a null string too, so a missing name, description or icon also
  // ends in E_OUTOFMEMORY.
  if (!e.guid || !e.wszName || !e.wszDescription || !e.wszIcon) {
    FreeEntry(e);
    return E_OUTOFMEMORY;
  }
  *e.guid = guid;
  auto& list = (ulFlags & kButtonEventFlags) ? m_events : m_commands;
  // The vector holds plain structures that free nothing themselves, so if it cannot grow, the new
  // entry must be released here.
  try {
    list.push_back(e);
  } catch (const std::bad_alloc&) {
    FreeEntry(e);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Pointers that drvGetCapabilities handed out are invalid after this. With both lists empty, the
// next BuildCapabilities fills them again.
void CKQwiaMiniDrv::FreeCapabilities() {
  for (auto& e : m_commands) FreeEntry(e);
  for (auto& e : m_events) FreeEntry(e);
  m_commands.clear();
  m_events.clear();
  m_all.clear();  // copies sharing the entries' memory
}

HRESULT CKQwiaMiniDrv::BuildCapabilities() {
  CHRESULT trace("CKQwiaMiniDrv::BuildCapabilities", 0, nullptr, 0);
  // Either list having entries means the build has run; repeating it would add every capability
  // twice.
  if (!m_commands.empty() || !m_events.empty()) return trace.GetResult();
  for (const auto& c : kFixedCapabilities) AddCapability(*c.pGuid, c.pszName, c.pszName, c.ulFlags, c.pszIcon);
  LoadButtonEvents();
  return trace.GetResult();
}

// Needs the button map to be loaded first, since without m_pButtonEvents no button event is added.
void CKQwiaMiniDrv::LoadButtonEvents() {
  for (WORD i = 0; m_pButtonEvents && i < m_wButtonEventCount; ++i) {
    const BUTTON_EVENT& b = m_pButtonEvents[i];
    // An entry that no subkey filled names no event a client could wait for.
    if (IsEqualGUID(b.guidEvent, GUID_NULL)) continue;
    WCHAR wszName[260] = {};
    MultiByteToWideChar(CP_ACP, 0, b.szName, -1, wszName, 260);
    // MultiByteToWideChar leaves no terminator when the text overfills the buffer, so the last
    // element is forced to 0.
    wszName[259] = 0;
    AddCapability(b.guidEvent, wszName, wszName, kButtonEventFlags, kEventIcon);
  }
}

// The returned array is the storage of a member vector, not a copy: the caller must not free it,
// and it lasts only until that list changes or is freed.
HRESULT CKQwiaMiniDrv::drvGetCapabilities(BYTE*, LONG ulFlags, LONG* pcelt, WIA_DEV_CAP_DRV** ppCapabilities,
                                          LONG* plDevErrVal) {
  CHRESULT trace("CKQwiaMiniDrv::drvGetCapabilities", 0, nullptr, 0);
  if (plDevErrVal) *plDevErrVal = 0;
  if (!pcelt || !ppCapabilities) {
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  BuildCapabilities();
  std::vector<WIA_DEV_CAP_DRV>* pList = nullptr;
  // The flags are compared as a whole, so a combination with any other bit set is refused.
  switch (ulFlags) {
    case WIA_DEVICE_COMMANDS:
      pList = &m_commands;
      break;
    case WIA_DEVICE_EVENTS:
      pList = &m_events;
      break;
    case WIA_DEVICE_COMMANDS | WIA_DEVICE_EVENTS:
      // The combined list is built on first request and reused while the sizes agree. With 4
      // button events there are 7 events and 2 commands, so an empty m_all (0 against 9) is
      // filled, events first.
      if (m_all.size() != m_events.size() + m_commands.size()) {
        try {
          // This copies only the structures; strings and GUIDs stay shared with m_events and
          // m_commands, so they must not be freed through m_all.
          m_all = m_events;
          m_all.insert(m_all.end(), m_commands.begin(), m_commands.end());
        } catch (const std::bad_alloc&) {
          m_all.clear();
          trace.SetResult(E_OUTOFMEMORY);
          return trace.GetResult();
        }
      }
      pList = &m_all;
      break;
    default:
      trace.SetResult(E_INVALIDARG);
      return trace.GetResult();
  }
  *pcelt = static_cast<LONG>(pList->size());
  *ppCapabilities = pList->empty() ? nullptr : pList->data();
  return trace.GetResult();
}

// Synchronize rebuilds the item tree from scratch; any other command, or a null one, gets
// E_NOTIMPL.
HRESULT CKQwiaMiniDrv::drvDeviceCommand(BYTE*, LONG, const GUID* plCommand, IWiaDrvItem**, LONG* plDevErrVal) {
  CHRESULT trace("CKQwiaMiniDrv::drvDeviceCommand", 0, nullptr, 0);
  if (plDevErrVal) *plDevErrVal = 0;
  if (!plCommand || !IsEqualGUID(*plCommand, WIA_CMD_SYNCHRONIZE)) {
    trace.SetResult(E_NOTIMPL);
    return trace.GetResult();
  }
  HRESULT hr = DeleteItemTree();
  // Skipped when the deletion failed, so a new tree is not built over an old one and the caller
  // gets the deletion's error.
  if (SUCCEEDED(hr)) hr = BuildItemTree();
  trace.SetResult(hr);
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::drvGetWiaFormatInfo(BYTE*, LONG, LONG* pcelt, WIA_FORMAT_INFO** ppwfi, LONG* plDevErrVal) {
  CHRESULT trace("CKQwiaMiniDrv::drvGetWiaFormatInfo", 0, nullptr, 0);
  if (plDevErrVal) *plDevErrVal = 0;
  if (!pcelt || !ppwfi) {
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  // The table is copied to the heap on the first call and the same block is returned each time, so
  // it stays the driver's and callers must not free it.
  if (!m_pFormats) {
    m_pFormats = static_cast<WIA_FORMAT_INFO*>(CoTaskMemAlloc(sizeof(kFormats)));
    if (!m_pFormats) {
      trace.SetResult(E_OUTOFMEMORY);
      return trace.GetResult();
    }
    std::memcpy(m_pFormats, kFormats, sizeof(kFormats));
  }
  *pcelt = static_cast<LONG>(sizeof(kFormats) / sizeof(kFormats[0]));
  *ppwfi = m_pFormats;
  return trace.GetResult();
}

// Refuses every deletion, whichever item is meant.
HRESULT CKQwiaMiniDrv::drvDeleteItem(BYTE*, LONG, LONG* plDevErrVal) {
  CHRESULT trace("CKQwiaMiniDrv::drvDeleteItem", 0, nullptr, 0);
  if (plDevErrVal) *plDevErrVal = 0;
  trace.SetResult(STG_E_ACCESSDENIED);
  return trace.GetResult();
}

// Releases nothing; the context pointer is ignored.
HRESULT CKQwiaMiniDrv::drvFreeDrvItemContext(LONG, BYTE*, LONG* plDevErrVal) {
  CHRESULT trace("CKQwiaMiniDrv::drvFreeDrvItemContext", 0, nullptr, 0);
  if (plDevErrVal) *plDevErrVal = 0;
  return trace.GetResult();
}

// Takes no lock: it only rejects a null context, and leaves the device error value unwritten.
HRESULT CKQwiaMiniDrv::drvLockWiaDevice(BYTE* pWiasContext, LONG, LONG*) {
  CHRESULT trace("CKQwiaMiniDrv::drvLockWiaDevice", 0, nullptr, 0);
  if (!pWiasContext) trace.SetResult(E_INVALIDARG);
  return trace.GetResult();
}

// Mirrors drvLockWiaDevice; as nothing was locked there, nothing is released here.
HRESULT CKQwiaMiniDrv::drvUnLockWiaDevice(BYTE* pWiasContext, LONG, LONG*) {
  CHRESULT trace("CKQwiaMiniDrv::drvUnLockWiaDevice", 0, nullptr, 0);
  if (!pWiasContext) trace.SetResult(E_INVALIDARG);
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::drvAnalyzeItem(BYTE*, LONG, LONG* plDevErrVal) {
  CHRESULT trace("CKQwiaMiniDrv::drvAnalyzeItem", 0, nullptr, 0);
  if (plDevErrVal) *plDevErrVal = 0;
  trace.SetResult(E_NOTIMPL);
  return trace.GetResult();
}
