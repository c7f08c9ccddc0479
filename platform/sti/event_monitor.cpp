// The event monitor: finds the handler a device registered for an event in
// its Events keys and starts it with the Still Image command line.
#include <cstring>
#include <string>
#include <vector>

#include "lumora/sti_service.h"
#include "win/kernel.h"
#include "win/process.h"
#include "win/registry.h"

namespace lumora {
namespace {

std::string GuidText(const GUID& g) {
  char16_t w[40] = {};
  StringFromGUID2(g, w, 40);
  std::string s;
  for (char16_t* p = w; *p; ++p) s += static_cast<char>(*p);
  return s;
}

bool ReadString(HKEY key, const char* name, std::string* out) {
  char buf[1024];
  DWORD type = 0, size = sizeof buf - 1;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  buf[size] = 0;
  *out = buf;
  return true;
}

bool SameGuidText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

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

}  // namespace

std::string StiEventCommandLine(const std::string& instance, const GUID& event) {
  const std::string eventsPath = std::string(kImageClassKey) + "\\" + instance + "\\Events";
  HKEY events;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, eventsPath.c_str(), 0, KEY_READ, &events) != ERROR_SUCCESS) return {};
  const std::string guid = GuidText(event);
  std::string cmd;
  for (const std::string& name : Subkeys(events)) {
    HKEY ev;
    if (RegOpenKeyExA(events, name.c_str(), 0, KEY_READ, &ev) != ERROR_SUCCESS) continue;
    std::string g, def;
    if (ReadString(ev, "GUID", &g) && SameGuidText(g, guid)) {
      if (ReadString(ev, "DefaultHandler", &def)) cmd = HandlerCmdLine(ev, def);
      for (const std::string& h : Subkeys(ev)) {
        if (!cmd.empty()) break;
        cmd = HandlerCmdLine(ev, h);
      }
    }
    RegCloseKey(ev);
    if (!cmd.empty()) break;
  }
  RegCloseKey(events);
  if (cmd.empty()) return cmd;
  return cmd + " # /StiDevice:{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + instance + " /StiEvent:" + guid;
}

bool LaunchStiEventHandler(const std::string& instance, const GUID& event, DWORD* error) {
  std::string cmd = StiEventCommandLine(instance, event);
  if (cmd.empty()) {
    if (error) *error = ERROR_NOT_FOUND;
    return false;
  }
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::vector<char> line(cmd.begin(), cmd.end());
  line.push_back(0);
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    if (error) *error = GetLastError();
    return false;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (error) *error = 0;
  return true;
}

}  // namespace lumora
