// The button event launcher as the package installer registers it: a Still
// Image handler of every button event the device's INF declares, which the
// co-installer copies into the device's Events keys, and then the default
// handler of those events.
#include <strings.h>

#include "commands.h"
#include "win/com.h"
#include "win/oleauto.h"
#include "win/registry.h"
#include "win/wia.h"

namespace lumora::cli {
namespace {

// Takes the button events from an INF and registers the launcher for them in two stages.
// DeviceButtonEvents yields name and GUID pairs; RegisterLauncherHandler writes them to the
// registry under the global events key, and MakeLauncherDefault passes the same pairs to the WIA
// device manager for one device instance. Both registering functions go on to the next event after
// a failure, so a false result can leave some events registered.
constexpr const char* kGlobalEvents = "SYSTEM\\CurrentControlSet\\Control\\StillImage\\Events";
constexpr const char* kLauncherClsid = "{E7A1C3D0-8B52-4F6A-9D13-5130EE000002}";
// The monitor adds " # /StiDevice:<device> /StiEvent:<event>" to the handler's
// command line, so the launcher reads the instance behind the "#", never in
// its own path.
constexpr const char* kLauncherCmdLine = "\"C:\\Program Files\\Orvane\\Lumora\\evtlaunch.exe\"";
constexpr const char* kLauncherName = "KQ Button Launcher";
constexpr const char* kLauncherDesc = "Starts the program assigned to the scanner's button";
constexpr const char* kLauncherIcon = "C:\\Program Files\\Orvane\\Lumora\\evtlaunch.exe,0";

bool SetText(HKEY key, const char* name, const std::string& text) {
  // REG_SZ data includes its terminating null, hence the extra byte: a text of 5 characters is
  // stored as 6.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

// Each byte becomes one UTF-16 unit without decoding, so the text must be plain ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

// Follows the INF from the model line whose second field is the hardware ID, in any letter case,
// to the section named by its first field, and from there through "Events" to the event list. The
// first matching model decides; without an event section the result is empty.
std::vector<ButtonEvent> DeviceButtonEvents(const devinstall::InfFile& inf, const std::string& hardwareId) {
  std::vector<ButtonEvent> events;
  for (const std::string& section : inf.SectionNames()) {
    for (const devinstall::InfLine& model : *inf.Section(section)) {
      if (model.fields.size() < 2 || strcasecmp(model.fields[1].c_str(), hardwareId.c_str()) != 0) continue;
      const std::vector<devinstall::InfLine>* lines = inf.Section(inf.Value(model.fields[0], "Events"));
      if (!lines) return events;
      for (const devinstall::InfLine& line : *lines)
        if (!line.key.empty() && line.fields.size() >= 2) events.push_back({line.key, line.fields[1]});
      return events;
    }
  }
  return events;
}

bool RegisterLauncherHandler(const std::vector<ButtonEvent>& events) {
  bool ok = true;
  for (const ButtonEvent& e : events) {
    HKEY event = nullptr, handler = nullptr;
    const std::string key = std::string(kGlobalEvents) + "\\" + e.name;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &event, nullptr) != ERROR_SUCCESS) {
      ok = false;
      continue;
    }
    ok &= SetText(event, "GUID", e.guid);
    if (RegCreateKeyExA(event, kLauncherClsid, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &handler,
                        nullptr) == ERROR_SUCCESS) {
      // The chain stops at the first value that cannot be written, leaving the earlier ones in
      // place.
      ok &= SetText(handler, "CmdLine", kLauncherCmdLine) && SetText(handler, "Desc", kLauncherDesc) &&
            SetText(handler, "Icon", kLauncherIcon) && SetText(handler, "Name", kLauncherName);
      RegCloseKey(handler);
    } else {
      ok = false;
    }
    RegCloseKey(event);
  }
  return ok;
}

// COM must already be initialised on the calling thread, or creating the device manager fails and
// nothing is registered.
bool MakeLauncherDefault(const std::string& instance, const std::vector<ButtonEvent>& events) {
  IWiaDevMgr* mgr = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WiaDevMgr, nullptr, CLSCTX_ALL, IID_IWiaDevMgr, reinterpret_cast<void**>(&mgr))))
    return false;
  CLSID clsid{};
  const std::u16string clsidText = Wide(kLauncherClsid);
  CLSIDFromString(clsidText.c_str(), &clsid);
  BSTR device = SysAllocString(Wide("{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + instance).c_str());
  BSTR name = SysAllocString(Wide(kLauncherName).c_str()), desc = SysAllocString(Wide(kLauncherDesc).c_str()),
       icon = SysAllocString(Wide(kLauncherIcon).c_str());
  bool ok = true;
  for (const ButtonEvent& e : events) {
    GUID event{};
    const std::u16string guid = Wide(e.guid);
    // A GUID that does not parse never reaches the manager; it makes the result false and the loop
    // continues.
    ok &= SUCCEEDED(CLSIDFromString(guid.c_str(), &event)) &&
          SUCCEEDED(mgr->RegisterEventCallbackCLSID(WIA_SET_DEFAULT_HANDLER, device, &event, &clsid, name, desc, icon));
  }
  for (BSTR s : {device, name, desc, icon}) SysFreeString(s);
  mgr->Release();
  return ok;
}

}  // namespace lumora::cli
