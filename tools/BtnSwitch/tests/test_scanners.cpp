/*
 * Writes the registry entries of an installed scanner for the tests to work on. AddTestScanner
 * adds the device first, because the instance it gets back forms the key under which the port, the
 * DeviceID and the events are then written. The writes go through SetMachineText, which creates a
 * missing key on the way, so parent keys need no step of their own.
 */
#include "test_scanners.h"

#include "win/setupapi.h"

bool SetMachineText(const std::string& key, const char* name, const std::string& value, REGSAM view) {
  HKEY h = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &h, nullptr) !=
      ERROR_SUCCESS)
    return false;
  // The size counts the terminating zero, which belongs to REG_SZ data: "*" is stored as two
  // bytes.
  const bool ok = RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(h);
  return ok;
}

std::string EventsKeyOf(const std::string& instance) { return kClassKey + instance + "\\Events"; }

std::string AddTestScanner(const std::string& serial, const std::string& name, bool withEvents) {
  lumora::ImageDevice d;
  d.instanceId = "USB\\VID_F3A1&PID_5130\\" + serial;
  d.mfg = "Orvane";
  d.description = "Orvane Lumora 5130";
  d.friendlyName = name;
  const std::string instance = lumora::AddImageDevice(d);
  const std::string key = kClassKey + instance;
  SetMachineText(key, "CreateFileName", "\\\\.\\usbscan" + serial);
  SetMachineText(key, "FriendlyName", name);
  SetMachineText(key, "DeviceID", "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + instance);
  SetMachineText(key + "\\DeviceData", "InstallRegPath", "Software\\Orvane\\Lumora");
  SetMachineText(key + "\\DeviceData", "InstallCLSID", "{67C6A295-6E94-42B2-97A4-80EAEDACFEEE}");
  if (!withEvents) return instance;
  const std::pair<const char*, const char*> events[] = {{"ScanButton", kScanEvent}, {"CopyButton", kCopyEvent}};
  for (const auto& [event, guid] : events) {
    const std::string ev = EventsKeyOf(instance) + "\\" + event;
    const std::string handler = ev + "\\" + kLauncherClsid;
    // The launcher is entered twice for a button event: as DefaultHandler here and as a subkey
    // named by its class id.
    SetMachineText(ev, "GUID", guid);
    SetMachineText(ev, "LaunchApplications", "*");
    SetMachineText(ev, "DefaultHandler", kLauncherClsid);
    SetMachineText(handler, "Name", std::string("Launcher for ") + event);
    SetMachineText(handler, "Desc", "Starts the assigned program");
    SetMachineText(handler, "Icon", "evtlaunch.exe,0");
    SetMachineText(handler, "CmdLine", "\"C:\\Program Files\\Orvane\\Lumora\\evtlaunch.exe\"");
  }
  // Unlike the button events, this one gets no LaunchApplications value and no handler subkey.
  SetMachineText(EventsKeyOf(instance) + "\\MAINTENANCE_Clean", "GUID", "{1E2C3B4A-0000-4000-8000-5130AA000001}");
  SetMachineText(EventsKeyOf(instance) + "\\MAINTENANCE_Clean", "DefaultHandler", kLauncherClsid);
  return instance;
}
