/*
 * Loads the system-wide event handlers into memory once, in the constructor, and later writes them
 * into the event keys of imaging devices. FixEvents takes one device instance or, given null,
 * walks the whole image class; FixUsbDeviceEvents finds instances through the USB device keys.
 * Both end in FixDeviceEvents, which pairs handlers with the device's events by GUID. If the
 * global events key could not be opened, m_loaded stays 0 and nothing is written.
 */
#include "CButtonEventFix.h"

#include <cstdio>
#include <cstring>

#include "subkeys.h"

namespace {

constexpr char kGlobalEvents[] = "SYSTEM\\CurrentControlSet\\Control\\StillImage\\Events";
constexpr char kImageClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

// Reads into a field, keeping its last byte for the NUL.
template <size_t N>
bool ReadField(HKEY key, const char* name, char (&field)[N], DWORD* size = nullptr) {
  // The registry is offered one byte less than the field has, so a field cleared beforehand ends
  // in a NUL even if the stored text has none. Callers must therefore clear it first. A longer
  // value fails as a whole and is not cut: a 128-byte field takes at most 127 bytes, the stored
  // NUL included.
  DWORD got = N - 1;
  const bool read = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(field), &got) == ERROR_SUCCESS;
  if (size) *size = read ? got : 0;
  return read;
}

// "0003" passes; "3", "00031" and anything with a backslash do not.
bool IsInstanceNumber(const char* text) {
  return std::strlen(text) == 4 && std::strspn(text, "0123456789") == 4;
}

// Joins the halves so that two times compare as single 64-bit numbers.
ULONGLONG Time(const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

void SetString(HKEY key, const char* name, const char* text) {
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(std::strlen(text) + 1));
}

}  // namespace

CButtonEventFix::CButtonEventFix() : CButtonEventFix(nullptr) {}

// A null filter becomes empty, which lets through events of any GUID. The structure's size must be
// set before GetVersionExA, which refuses the call otherwise.
CButtonEventFix::CButtonEventFix(const char* guidFilter) : m_guidFilter(guidFilter ? guidFilter : "") {
  m_osVersion.dwOSVersionInfoSize = sizeof m_osVersion;
  GetVersionExA(&m_osVersion);
  m_loaded = ReadGlobalHandlers();
}

// Returns 1 as soon as the events key opens, even if no handler is found below it; 0 means that
// the key itself did not open.
int CButtonEventFix::ReadGlobalHandlers() {
  HKEY events;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kGlobalEvents, 0, KEY_READ, &events) != ERROR_SUCCESS) return 0;
  devsetup::ForEachEventKey(events, [&](const char*, HKEY event) {
    char guid[128] = {};
    if (!ReadField(event, "GUID", guid) || (!m_guidFilter.empty() && _stricmp(m_guidFilter.c_str(), guid) != 0)) {
      return;
    }
    devsetup::ForEachSubkey(event, 1024, [&](const char* handlerName, const FILETIME& lastWrite) {
      // A name the record cannot hold whole would name another key.
      if (std::strlen(handlerName) >= sizeof(HandlerRecord::handlerKey)) return;
      auto record = std::make_unique<HandlerRecord>();
      // The clearing is what ReadField relies on for the closing NUL, and it makes a missing Desc,
      // Icon or Name an empty text.
      std::memset(record.get(), 0, sizeof(HandlerRecord));
      std::memcpy(record->eventGuid, guid, sizeof guid);
      HKEY handler;
      if (RegOpenKeyExA(event, handlerName, 0, KEY_READ, &handler) != ERROR_SUCCESS) return;
      record->lastWrite = lastWrite;
      std::memcpy(record->handlerKey, handlerName, std::strlen(handlerName) + 1);
      DWORD cmdSize = 0;
      const bool cmd = ReadField(handler, "CmdLine", record->cmdLine, &cmdSize);
      ReadField(handler, "Desc", record->desc);
      ReadField(handler, "Icon", record->icon);
      ReadField(handler, "Name", record->name);
      RegCloseKey(handler);
      // A handler that has nothing to run is not one.
      if (cmd && cmdSize > 0 && record->cmdLine[0]) m_handlers.push_back(std::move(record));
    });
  });
  RegCloseKey(events);
  return 1;
}

// Creates the handler's key or opens the one already there, then overwrites its four values. Empty
// fields are written as empty texts.
void CButtonEventFix::WriteHandler(HKEY eventKey, const HandlerRecord& record) {
  HKEY key;
  if (RegCreateKeyExA(eventKey, record.handlerKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  SetString(key, "CmdLine", record.cmdLine);
  SetString(key, "Desc", record.desc);
  SetString(key, "Icon", record.icon);
  SetString(key, "Name", record.name);
  RegCloseKey(key);
}

// On the 9x platform just the handler's key is written, with no DefaultHandler value. Elsewhere
// the value is set first, and the handler's key follows only if that worked.
void CButtonEventFix::SetDefaultHandler(HKEY eventKey, const HandlerRecord& record) {
  if (m_osVersion.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    WriteHandler(eventKey, record);
    return;
  }
  if (RegSetValueExA(eventKey, "DefaultHandler", 0, REG_SZ, reinterpret_cast<const BYTE*>(record.handlerKey),
                     static_cast<DWORD>(std::strlen(record.handlerKey) + 1)) == ERROR_SUCCESS) {
    WriteHandler(eventKey, record);
  }
}

int CButtonEventFix::FixDeviceEvents(const char* instance) {
  if (!m_loaded || !instance) return 0;
  HKEY cls;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kImageClassKey, 0, KEY_READ, &cls) != ERROR_SUCCESS) return 0;
  HKEY device;
  // A device key that does not open for writing costs only the DeviceID; the events are still
  // tried.
  if (RegOpenKeyExA(cls, instance, 0, KEY_ALL_ACCESS, &device) == ERROR_SUCCESS) {
    char id[300];
    std::snprintf(id, sizeof id, "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\%s", instance);
    SetString(device, "DeviceID", id);
    RegCloseKey(device);
  }
  HKEY events;
  if (RegOpenKeyExA(cls, (std::string(instance) + "\\Events").c_str(), 0, KEY_READ, &events) == ERROR_SUCCESS) {
    devsetup::ForEachEventKey(events, [&](const char*, HKEY event) {
      char guid[1024] = {};
      if (!ReadField(event, "GUID", guid)) return;
      // Every matching handler is written; the newest (the first of equal
      // times) is held back and becomes the default.
      const HandlerRecord* candidate = nullptr;
      // With handler times 5, 9 and 7, the 5 is held first. The 9 then sends the 5 to WriteHandler
      // and takes its place, the 7 is written directly, and the 9 goes to SetDefaultHandler after
      // the loop. Each match is thus handed on once.
      for (const auto& record : m_handlers) {
        if (_stricmp(record->eventGuid, guid) != 0) continue;
        if (!candidate) {
          candidate = record.get();
        } else if (Time(record->lastWrite) > Time(candidate->lastWrite)) {
          WriteHandler(event, *candidate);
          candidate = record.get();
        } else {
          WriteHandler(event, *record);
        }
      }
      if (candidate) SetDefaultHandler(event, *candidate);
    });
    RegCloseKey(events);
  }
  RegCloseKey(cls);
  return 0;
}

int CButtonEventFix::FixEvents(const char* instance) {
  if (!m_loaded) return 0;
  // Without an instance, the result is 1 when the class has at least one subkey to visit; it does
  // not say whether anything was changed there.
  if (instance) return FixDeviceEvents(instance);
  HKEY cls;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kImageClassKey, 0, KEY_READ, &cls) != ERROR_SUCCESS) return 0;
  int found = 0;
  devsetup::ForEachSubkey(cls, 260, [&](const char* name, const FILETIME&) {
    FixDeviceEvents(name);
    found = 1;
  });
  RegCloseKey(cls);
  return found;
}

int CButtonEventFix::FixUsbDeviceEvents(const char* usbDeviceId) {
  // The id must be a single part of the key path. A backslash in it would lead to some deeper key,
  // and an empty id would open the USB key itself.
  if (!usbDeviceId || !*usbDeviceId || std::strchr(usbDeviceId, '\\')) return 0;
  HKEY usb;
  const std::string path = std::string("SYSTEM\\CurrentControlSet\\Enum\\USB\\") + usbDeviceId;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &usb) != ERROR_SUCCESS) return 0;
  int result = 0;
  devsetup::ForEachSubkey(usb, 1024, [&](const char* name, const FILETIME&) {
    HKEY params;
    // Each subkey of the id is tried on its own; one without Device Parameters is passed over and
    // the walk goes on.
    if (RegOpenKeyExA(usb, (std::string(name) + "\\Device Parameters").c_str(), 0, KEY_READ, &params) !=
        ERROR_SUCCESS) {
      return;
    }
    char index[1024] = {};
    // The stored number becomes a key path: only four digits are one.
    if (ReadField(params, "Index", index) && IsInstanceNumber(index)) result = FixEvents(index);
    RegCloseKey(params);
  });
  RegCloseKey(usb);
  return result;
}
