// The event monitor: finds the handler a device registered for an event in
// its Events keys and starts it with the Still Image command line.
#include <cstring>
#include <string>
#include <vector>

#include "lumora/sti_service.h"
#include "sti_internal.h"
#include "win/kernel.h"
#include "win/process.h"
#include "win/registry.h"
#include "win/wia.h"

namespace lumora {
namespace {

// The braced text is 38 characters plus the NUL, so 40 units hold it. It is plain ASCII, so
// narrowing loses nothing.
std::string GuidText(const GUID& g) {
  char16_t w[40] = {};
  StringFromGUID2(g, w, 40);
  std::string s;
  for (char16_t* p = w; *p; ++p) s += static_cast<char>(*p);
  return s;
}

// An absent value, one of another type and an empty string all give false.
bool ReadString(HKEY key, const char* name, std::string* out) {
  *out = sti::ReadRegString(key, name);
  return !out->empty();
}

bool SameGuidText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The names are gathered before the caller opens any of them. Enumeration stops at the first
// result that is not ERROR_SUCCESS.
std::vector<std::string> Subkeys(HKEY key) {
  std::vector<std::string> names;
  char name[260];
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) names.emplace_back(name);
  return names;
}

// The CmdLine of handler `name` under the event key, when it has one.
std::string HandlerCmdLine(HKEY eventKey, const std::string& name) {
  HKEY h;
  std::string cmd;
  if (RegOpenKeyExA(eventKey, name.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return cmd;
  ReadString(h, "CmdLine", &cmd);
  RegCloseKey(h);
  return cmd;
}

// The handler the monitor would start for an event of the device.
struct HandlerChoice {
  bool noAction = false;
  std::string cmd;
};

// Looks for the first event key whose GUID matches and that yields a command line or the no-action
// handler. Within a key the default handler is tried first, then the others in enumeration order.
HandlerChoice ChooseHandler(const std::string& instance, const GUID& event) {
  HandlerChoice choice;
  const std::string eventsPath = std::string(kImageClassKey) + "\\" + instance + "\\Events";
  HKEY events;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, eventsPath.c_str(), 0, KEY_READ, &events) != ERROR_SUCCESS) return choice;
  const std::string guid = GuidText(event);
  for (const std::string& name : Subkeys(events)) {
    HKEY ev;
    if (RegOpenKeyExA(events, name.c_str(), 0, KEY_READ, &ev) != ERROR_SUCCESS) continue;
    std::string g, def;
    if (ReadString(ev, "GUID", &g) && SameGuidText(g, guid)) {
      if (ReadString(ev, "DefaultHandler", &def)) {
        // A device whose buttons were switched off names the no-action handler.
        choice.noAction = SameGuidText(def, GuidText(WIA_EVENT_HANDLER_NO_ACTION));
        if (!choice.noAction) choice.cmd = HandlerCmdLine(ev, def);
      }
      for (const std::string& h : Subkeys(ev)) {
        // Tested before each lookup, so a default handler that already settled the choice is not
        // replaced.
        if (choice.noAction || !choice.cmd.empty()) break;
        choice.cmd = HandlerCmdLine(ev, h);
      }
    }
    RegCloseKey(ev);
    // A matching key without a usable handler does not end the search; a later key with the same
    // GUID may still have one.
    if (choice.noAction || !choice.cmd.empty()) break;
  }
  RegCloseKey(events);
  // The arguments are added only to a command that was found. An empty one has to stay empty,
  // because DispatchStiEvent reads that as no handler.
  if (!choice.cmd.empty())
    choice.cmd += " # /StiDevice:{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + instance + " /StiEvent:" + guid;
  return choice;
}

}  // namespace

// Gives an empty string both for no handler and for the no-action handler; DispatchStiEvent tells
// the two apart.
std::string StiEventCommandLine(const std::string& instance, const GUID& event) {
  return ChooseHandler(instance, event).cmd;
}

StiEventAction DispatchStiEvent(const std::string& instance, const GUID& event, DWORD* error) {
  // Cleared on entry, so a non-zero value afterwards can only come from a failed start.
  if (error) *error = 0;
  if (!StiHwNotificationsEnabled(instance)) return StiEventAction::NotificationsOff;
  HandlerChoice choice = ChooseHandler(instance, event);
  if (choice.noAction) return StiEventAction::NoAction;
  if (choice.cmd.empty()) return StiEventAction::NoHandler;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // With no application name given, the program is taken from the start of the command line. The
  // parameter is a writable buffer, hence data() on a non-const string.
  if (!CreateProcessA(nullptr, choice.cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    if (error) *error = GetLastError();
    return StiEventAction::StartFailed;
  }
  // Closing the handles does not end the new process; it runs on without being waited for.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return StiEventAction::Started;
}

}  // namespace lumora
