/*
 * Installs a device from an INF file into the registry, removes it again and lists the devices
 * that came from an INF. InstallDevice finds the install section for a hardware id, loads the
 * co-installer that the INF names and hands both to RunDeviceInstall, with a callback that writes
 * the INF's registry values. The co-installer has to be known before those values exist in the
 * registry, so it is read from the INF on install and from the driver key on removal. Its module
 * stays loaded until the run is over. Errors travel as a false result and a text in *error, and
 * registry writes already made are not undone here.
 */
#include "device_install.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "lumora/sti_service.h"
#include "win/modules.h"
#include "win/registry.h"

namespace lumora::devinstall {
namespace {

// Closes the registry key when it goes out of scope; a null handle means that nothing was opened.
// It must not be copied, since both copies would close the same handle.
struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

// An empty name writes the key's default value. The size includes the terminating zero, which
// REG_SZ data is expected to carry.
bool SetString(HKEY key, const std::string& name, const std::string& value) {
  return RegSetValueExA(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1)) ==
         ERROR_SUCCESS;
}

bool SetDword(HKEY key, const std::string& name, DWORD value) {
  return RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) == ERROR_SUCCESS;
}

// Base 0 lets the prefix decide: "0x10" is 16, "16" is 16 and "010" is octal 8. Empty text or a
// trailing character such as in "12a" fails and leaves *out unchanged, which is how callers tell
// numbers from strings.
bool Number(const std::string& s, DWORD* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(s.c_str(), &end, 0);
  if (*end) return false;
  *out = static_cast<DWORD>(v);
  return true;
}

// One AddReg line: root, subkey, value name, flags, value(s). HKR is `hkr`.
bool AddRegLine(const InfLine& l, HKEY hkr, std::string* error) {
  // A field the line does not have reads as empty, so short lines need no separate checks. Fields
  // 0 to 3 are root, subkey, value name and flags; values start at 4.
  auto field = [&](std::size_t i) { return i < l.fields.size() ? l.fields[i] : std::string(); };
  const std::string root = field(0);
  HKEY base = strcasecmp(root.c_str(), "HKR") == 0 ? hkr
              : strcasecmp(root.c_str(), "HKLM") == 0 ? HKEY_LOCAL_MACHINE
                                                       : nullptr;
  // Missing flags stay 0, which ends in the plain string case below.
  DWORD flags = 0;
  if (!base || (!field(3).empty() && !Number(field(3), &flags))) {
    *error = "line " + std::to_string(l.number) + ": unknown root or flags";
    return false;
  }
  Key key;
  HKEY target = base;
  // With an empty subkey the value goes directly into the root key. Otherwise the subkey is
  // created if needed, and Key closes it on return.
  if (!field(1).empty() && RegCreateKeyA(base, field(1).c_str(), &key.h) != ERROR_SUCCESS) {
    *error = "line " + std::to_string(l.number) + ": cannot create " + field(1);
    return false;
  }
  if (key.h) target = key.h;
  if (l.fields.size() < 3) return true;  // the key alone
  const std::string name = field(2);
  // Keeps the upper 16 bits and bit 0, which together select the value type; the other low bits do
  // not take part. Flags of 0x00010003, for example, become 0x00010001 and select a DWORD.
  const DWORD type = flags & 0xFFFF0001;
  bool ok;
  if (type == 0x00010001) {
    DWORD v = 0;
    ok = Number(field(4), &v) && SetDword(target, name, v);
  } else if (type == 0x00010000) {
    // Each string gets its own terminator and the list gets one more: the values "a" and "b"
    // become the 5 bytes a, 0, b, 0, 0.
    std::string multi;
    for (std::size_t i = 4; i < l.fields.size(); ++i) multi += l.fields[i] + '\0';
    multi += '\0';
    ok = RegSetValueExA(target, name.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()),
                        static_cast<DWORD>(multi.size())) == ERROR_SUCCESS;
  } else if (type == 0x00000001) {
    // Each field is one byte in hexadecimal without a prefix, so the fields "0A" and "FF" give the
    // two bytes 10 and 255.
    std::string bytes;
    for (std::size_t i = 4; i < l.fields.size(); ++i) bytes += static_cast<char>(std::strtoul(l.fields[i].c_str(), nullptr, 16));
    ok = RegSetValueExA(target, name.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                        static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
  } else if (type == 0x00020000) {
    ok = RegSetValueExA(target, name.c_str(), 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(field(4).c_str()),
                        static_cast<DWORD>(field(4).size() + 1)) == ERROR_SUCCESS;
  } else {
    // Flags of 0 and types not handled above are stored as a plain string from the first value
    // field.
    ok = SetString(target, name, field(4));
  }
  if (!ok) *error = "line " + std::to_string(l.number) + ": bad value";
  return ok;
}

// Runs every section an "AddReg =" line of `section` names.
bool RunAddReg(const InfFile& inf, const std::string& section, HKEY hkr, std::string* error) {
  const auto* lines = inf.Section(section);
  // A missing section is no error, because the ".HW" and ".CoInstallers" parts of an install
  // section are optional. A section that an AddReg line names must exist, though.
  if (!lines) return true;
  for (const InfLine& l : *lines) {
    if (strcasecmp(l.key.c_str(), "AddReg") != 0) continue;
    for (const std::string& name : l.fields) {
      const auto* reg = inf.Section(name);
      if (!reg) {
        *error = "AddReg section [" + name + "] is missing";
        return false;
      }
      for (const InfLine& r : *reg)
        if (!AddRegLine(r, hkr, error)) return false;
    }
  }
  return true;
}

// "12/01/2026,1.0.0.0" gives the date "12-1-2026" and the version.
void DriverVer(const InfFile& inf, std::string* date, std::string* version) {
  const auto* lines = inf.Section("Version");
  // The pointer loop also covers a missing section: it starts as null and ends at once. Without a
  // DriverVer line both outputs keep the caller's values.
  for (const InfLine* l = lines ? lines->data() : nullptr; l && l != lines->data() + lines->size(); ++l) {
    if (strcasecmp(l->key.c_str(), "DriverVer") != 0) continue;
    unsigned m = 0, d = 0, y = 0;
    if (!l->fields.empty() && std::sscanf(l->fields[0].c_str(), "%u/%u/%u", &m, &d, &y) == 3)
      *date = std::to_string(m) + "-" + std::to_string(d) + "-" + std::to_string(y);
    if (l->fields.size() > 1) *version = l->fields[1];
  }
}

// Gives an empty string for a value that is missing, is not a REG_SZ or does not fit the buffer,
// so callers cannot tell these cases from an empty value.
std::string ReadString(HKEY key, const char* name) {
  char buf[260];
  DWORD size = sizeof buf - 1, type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  // Registry strings need not be stored with a terminator, so one is added; the query was given
  // one byte less than the buffer to leave room for it.
  buf[size] = 0;
  return buf;
}

}  // namespace

// Returns the subkey names under the image class key, or an empty list when that key cannot be
// opened. Enumeration goes by index and stops at the first failure.
std::vector<std::string> ImageClassInstances() {
  std::vector<std::string> names;
  Key cls;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kImageClassKey, 0, KEY_READ, &cls.h) != ERROR_SUCCESS) return names;
  char name[260];
  for (DWORD i = 0; RegEnumKeyA(cls.h, i, name, sizeof name) == ERROR_SUCCESS; ++i) names.emplace_back(name);
  return names;
}

namespace {

// The INF's registry writes for one device, as device installation makes
// them between the phases of DIF_INSTALLDEVICE.
bool WriteInfRegistry(const InfFile& inf, const std::string& install, const std::string& portName,
                      const std::string& instanceId, HDEVINFO set, PSP_DEVINFO_DATA device, std::string* error) {
  // Three keys take part: node is the device's Enum key, params its hardware key and drv its
  // driver key. All three close on every return path.
  Key node, params, drv;
  const std::string enumKey = "SYSTEM\\CurrentControlSet\\Enum\\" + instanceId;
  params.h = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_ALL_ACCESS);
  drv.h = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_ALL_ACCESS);
  // SetupDiOpenDevRegKey reports failure with INVALID_HANDLE_VALUE, not null. It is turned into
  // null so that the test below catches it and Key's destructor does not try to close it.
  if (params.h == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) params.h = nullptr;
  if (drv.h == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) drv.h = nullptr;
  if (!params.h || !drv.h || RegOpenKeyExA(HKEY_LOCAL_MACHINE, enumKey.c_str(), 0, KEY_ALL_ACCESS, &node.h) != ERROR_SUCCESS) {
    *error = "cannot open the device's keys";
    return false;
  }
  std::string date, version;
  DriverVer(inf, &date, &version);
  // The zeroed buffer and the size one below its length keep the text terminated. If the value is
  // missing, the description stays empty and FriendlyName is written empty.
  char description[260] = {};
  DWORD size = sizeof description - 1;
  RegQueryValueExA(drv.h, "DriverDesc", nullptr, nullptr, reinterpret_cast<BYTE*>(description), &size);
  // The chain stops at the first failure. The values of the ".HW" section go to the hardware key,
  // the others to the Enum and driver keys.
  bool ok = SetString(node.h, "Service", "usbscan") && RunAddReg(inf, install + ".HW", params.h, error) &&
            SetString(drv.h, "ProviderName", inf.Value("Version", "Provider")) && SetString(drv.h, "DriverDate", date) &&
            SetString(drv.h, "DriverVersion", version) && SetString(drv.h, "CreateFileName", portName) &&
            // The still-image class installer names the device after its description.
            SetString(drv.h, "FriendlyName", description);
  if (!ok) {
    // RunAddReg sets its own, more exact message, which must not be replaced by the general one.
    if (error->empty()) *error = "cannot write the device's keys";
    return false;
  }
  // The still-image values of the install section.
  for (const char* name : {"SubClass", "DeviceType", "DeviceSubType", "Capabilities"}) {
    std::string v = inf.Value(install, name);
    DWORD n = 0;
    if (v.empty()) continue;
    // A value that parses completely as a number is stored as a DWORD and anything else as a
    // string. Names that the section does not give are skipped.
    if (!(Number(v, &n) ? SetDword(drv.h, name, n) : SetString(drv.h, name, v))) return false;
  }
  // Events: key = display text, GUID, applications.
  if (std::string events = inf.Value(install, "Events"); !events.empty()) {
    const auto* lines = inf.Section(events);
    if (!lines) {
      *error = "Events section [" + events + "] is missing";
      return false;
    }
    for (const InfLine& l : *lines) {
      Key ev;
      auto field = [&](std::size_t i) { return i < l.fields.size() ? l.fields[i] : std::string(); };
      // Each event becomes a subkey named by the line's key, with the display text as its default
      // value. A line without a key is refused, since it would write into the Events key itself.
      if (l.key.empty() || RegCreateKeyA(drv.h, ("Events\\" + l.key).c_str(), &ev.h) != ERROR_SUCCESS ||
          !SetString(ev.h, "", field(0)) || !SetString(ev.h, "GUID", field(1)) ||
          !SetString(ev.h, "LaunchApplications", field(2))) {
        *error = "line " + std::to_string(l.number) + ": cannot write the event";
        return false;
      }
    }
  }
  // The section's own AddReg lines run after the fixed values above, so a line that names the same
  // value in the driver key wins.
  return RunAddReg(inf, install, drv.h, error) && RunAddReg(inf, install + ".CoInstallers", drv.h, error);
}

}  // namespace

// Reads the entry from the INF because the registry value is not written until the install runs.
// Returns an empty string when there is none, and the install then goes on without a co-installer.
std::string CoInstallerEntry(const InfFile& inf, const std::string& installSection) {
  const auto* lines = inf.Section(installSection + ".CoInstallers");
  if (!lines) return {};
  for (const InfLine& l : *lines) {
    if (strcasecmp(l.key.c_str(), "AddReg") != 0) continue;
    for (const std::string& name : l.fields) {
      const auto* reg = inf.Section(name);
      // Field 2 is the value name and field 4 the first value. Only the first entry of the first
      // matching line is used, even if the line lists several.
      for (const InfLine* r = reg ? reg->data() : nullptr; r && r != reg->data() + reg->size(); ++r)
        if (r->fields.size() > 4 && strcasecmp(r->fields[2].c_str(), "CoInstallers32") == 0) return r->fields[4];
    }
  }
  return {};
}

bool InstallDevice(const InfFile& inf, const std::string& infName, const std::string& hardwareId,
                   const std::string& portName, InstalledDevice* out, std::string* error) {
  // The model: [Manufacturer] names the models section and its decoration.
  const auto* mfg = inf.Section("Manufacturer");
  // Only the first line of the section is used; its first field names the models section.
  if (!mfg || mfg->empty() || mfg->front().fields.empty()) {
    *error = "the INF has no [Manufacturer] section";
    return false;
  }
  const InfLine& m = mfg->front();
  std::string models = m.fields[0];
  // For the fields "Models" and "NTx86" the section "Models.NTx86" is taken if it exists,
  // otherwise plain "Models". Further decorations on the line are not tried.
  if (m.fields.size() > 1 && inf.Section(models + "." + m.fields[1])) models += "." + m.fields[1];
  std::string install, description;
  // In a model line, field 0 is the install section and the ids follow from field 1. The check for
  // an empty install name keeps the first match, also across later lines. Ids compare without
  // regard to case.
  if (const auto* lines = inf.Section(models))
    for (const InfLine& l : *lines)
      for (std::size_t i = 1; i < l.fields.size() && install.empty(); ++i)
        if (strcasecmp(l.fields[i].c_str(), hardwareId.c_str()) == 0) install = l.fields[0], description = l.key;
  if (install.empty() || !inf.Section(install)) {
    *error = "the INF has no install section for " + hardwareId;
    return false;
  }

  // The device node is named by the port's number and keeps its instance
  // across installs.
  const std::string port = portName.substr(portName.find_last_not_of("0123456789") + 1);
  lumora::ImageDevice device;
  device.instanceId = hardwareId + "\\" + (port.empty() ? "0" : port);
  device.mfg = m.key;
  device.description = description;
  device.hardwareIds = {hardwareId};
  device.infPath = infName;
  device.infSection = install;

  // These fields are filled before the install runs, so they are also set when it fails.
  out->instanceId = device.instanceId;
  out->enumKey = "SYSTEM\\CurrentControlSet\\Enum\\" + device.instanceId;
  out->description = description;
  out->coInstaller = CoInstallerEntry(inf, install);
  HMODULE module = nullptr;
  COINSTALLER_PROC coInstaller = out->coInstaller.empty() ? nullptr : lumora::LoadCoInstaller(out->coInstaller, &module);
  out->coInstallerRan = coInstaller != nullptr;
  // The callback can only return an error code, so its text is kept here and preferred over the
  // general message when the run fails.
  std::string writeError;
  out->record = lumora::RunDeviceInstall(coInstaller, device, [&](HDEVINFO set, PSP_DEVINFO_DATA element) {
    return WriteInfRegistry(inf, install, portName, device.instanceId, set, element, &writeError)
               ? DWORD{ERROR_SUCCESS}
               : DWORD{ERROR_INVALID_DATA};
  });
  // The co-installer's code lives in this module, so it may be unloaded only after the whole run
  // has returned.
  if (module) FreeLibrary(module);
  // The instance is known only from the finished run, and the driver key's path is built from it.
  out->instance = out->record.instance;
  out->driverKey = std::string(kImageClassKey) + "\\" + out->instance;
  if (out->record.result != ERROR_SUCCESS) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(out->record.result));
    *error = writeError.empty() ? "the co-installer failed the install (" + std::string(code) + ")" : writeError;
    return false;
  }
  return true;
}

bool RemoveDevice(const std::string& instanceId, RemovedDevice* out, std::string* error) {
  const std::string enumKey = "SYSTEM\\CurrentControlSet\\Enum\\" + instanceId;
  Key node;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, enumKey.c_str(), 0, KEY_READ, &node.h) != ERROR_SUCCESS) {
    *error = "no device " + instanceId + " is installed";
    return false;
  }
  // The Driver value is the path of the driver key below the Class key, so it has to be read
  // before that key can be opened.
  const std::string driver = ReadString(node.h, "Driver");
  Key drv;
  std::string entry;
  // The description and the co-installer entry are read before the removal starts. If the driver
  // key cannot be opened, the removal still runs, without a co-installer.
  if (!driver.empty() && RegOpenKeyExA(HKEY_LOCAL_MACHINE, ("SYSTEM\\CurrentControlSet\\Control\\Class\\" + driver).c_str(),
                                       0, KEY_READ, &drv.h) == ERROR_SUCCESS) {
    out->description = ReadString(drv.h, "DriverDesc");
    // The zeroed buffer keeps two spare bytes, so even a list stored without its end marks is
    // terminated. Assigning it to a string takes only the first entry of a multi-string value.
    char list[520] = {};
    DWORD size = sizeof list - 2, type = 0;
    if (RegQueryValueExA(drv.h, "CoInstallers32", nullptr, &type, reinterpret_cast<BYTE*>(list), &size) ==
            ERROR_SUCCESS &&
        (type == REG_MULTI_SZ || type == REG_SZ)) {
      entry = list;
    }
  }
  HMODULE module = nullptr;
  COINSTALLER_PROC coInstaller = entry.empty() ? nullptr : lumora::LoadCoInstaller(entry, &module);
  out->coInstallerRan = coInstaller != nullptr;
  out->record = lumora::RunDeviceRemoval(coInstaller, instanceId);
  if (module) FreeLibrary(module);
  out->instance = out->record.instance;
  if (!out->record.removed) {
    *error = "the co-installer refused the removal of " + instanceId;
    return false;
  }
  return true;
}

std::vector<std::string> DevicesFromInf(const std::string& infName) {
  std::vector<std::string> ids;
  // Without the flag for present devices, the set also holds devices that are installed but not
  // connected.
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_IMAGE, nullptr, nullptr, 0);
  if (set == INVALID_HANDLE_VALUE) return ids;
  SP_DEVINFO_DATA device{};
  // The enumeration requires the structure's size to be set before the first call.
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    // Declared inside the loop so that each device's key is closed before the next one is opened.
    Key drv;
    drv.h = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
    if (drv.h == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) {
      // The failure value must not reach Key's destructor. A device without a driver key is
      // skipped and the search goes on.
      drv.h = nullptr;
      continue;
    }
    char id[512] = {};
    if (strcasecmp(ReadString(drv.h, "InfPath").c_str(), infName.c_str()) == 0 &&
        SetupDiGetDeviceInstanceIdA(set, &device, id, sizeof id, nullptr)) {
      ids.emplace_back(id);
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return ids;
}

}  // namespace lumora::devinstall
