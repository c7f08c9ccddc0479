#include "device_install.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "lumora/sti_service.h"
#include "win/registry.h"

namespace lumora::devinstall {
namespace {

constexpr const char* kImageClassGuid = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

bool SetString(HKEY key, const std::string& name, const std::string& value) {
  return RegSetValueExA(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1)) ==
         ERROR_SUCCESS;
}

bool SetDword(HKEY key, const std::string& name, DWORD value) {
  return RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) == ERROR_SUCCESS;
}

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
  auto field = [&](std::size_t i) { return i < l.fields.size() ? l.fields[i] : std::string(); };
  const std::string root = field(0);
  HKEY base = strcasecmp(root.c_str(), "HKR") == 0 ? hkr
              : strcasecmp(root.c_str(), "HKLM") == 0 ? HKEY_LOCAL_MACHINE
                                                       : nullptr;
  DWORD flags = 0;
  if (!base || (!field(3).empty() && !Number(field(3), &flags))) {
    *error = "line " + std::to_string(l.number) + ": unknown root or flags";
    return false;
  }
  Key key;
  HKEY target = base;
  if (!field(1).empty() && RegCreateKeyA(base, field(1).c_str(), &key.h) != ERROR_SUCCESS) {
    *error = "line " + std::to_string(l.number) + ": cannot create " + field(1);
    return false;
  }
  if (key.h) target = key.h;
  if (l.fields.size() < 3) return true;  // the key alone
  const std::string name = field(2);
  const DWORD type = flags & 0xFFFF0001;
  bool ok;
  if (type == 0x00010001) {
    DWORD v = 0;
    ok = Number(field(4), &v) && SetDword(target, name, v);
  } else if (type == 0x00010000) {
    std::string multi;
    for (std::size_t i = 4; i < l.fields.size(); ++i) multi += l.fields[i] + '\0';
    multi += '\0';
    ok = RegSetValueExA(target, name.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()),
                        static_cast<DWORD>(multi.size())) == ERROR_SUCCESS;
  } else if (type == 0x00000001) {
    std::string bytes;
    for (std::size_t i = 4; i < l.fields.size(); ++i) bytes += static_cast<char>(std::strtoul(l.fields[i].c_str(), nullptr, 16));
    ok = RegSetValueExA(target, name.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                        static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
  } else if (type == 0x00020000) {
    ok = RegSetValueExA(target, name.c_str(), 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(field(4).c_str()),
                        static_cast<DWORD>(field(4).size() + 1)) == ERROR_SUCCESS;
  } else {
    ok = SetString(target, name, field(4));
  }
  if (!ok) *error = "line " + std::to_string(l.number) + ": bad value";
  return ok;
}

// Runs every section an "AddReg =" line of `section` names.
bool RunAddReg(const InfFile& inf, const std::string& section, HKEY hkr, std::string* error) {
  const auto* lines = inf.Section(section);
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
  for (const InfLine* l = lines ? lines->data() : nullptr; l && l != lines->data() + lines->size(); ++l) {
    if (strcasecmp(l->key.c_str(), "DriverVer") != 0) continue;
    unsigned m = 0, d = 0, y = 0;
    if (!l->fields.empty() && std::sscanf(l->fields[0].c_str(), "%u/%u/%u", &m, &d, &y) == 3)
      *date = std::to_string(m) + "-" + std::to_string(d) + "-" + std::to_string(y);
    if (l->fields.size() > 1) *version = l->fields[1];
  }
}

std::string ReadString(HKEY key, const char* name) {
  char buf[260];
  DWORD size = sizeof buf - 1, type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  buf[size] = 0;
  return buf;
}

}  // namespace

std::vector<std::string> ImageClassInstances() {
  std::vector<std::string> names;
  Key cls;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kImageClassKey, 0, KEY_READ, &cls.h) != ERROR_SUCCESS) return names;
  char name[260];
  for (DWORD i = 0; RegEnumKeyA(cls.h, i, name, sizeof name) == ERROR_SUCCESS; ++i) names.emplace_back(name);
  return names;
}

bool InstallDevice(const InfFile& inf, const std::string& infName, const std::string& hardwareId,
                   const std::string& portName, InstalledDevice* out, std::string* error) {
  // The model: [Manufacturer] names the models section and its decoration.
  const auto* mfg = inf.Section("Manufacturer");
  if (!mfg || mfg->empty() || mfg->front().fields.empty()) {
    *error = "the INF has no [Manufacturer] section";
    return false;
  }
  const InfLine& m = mfg->front();
  const std::string maker = m.key;
  std::string models = m.fields[0];
  if (m.fields.size() > 1 && inf.Section(models + "." + m.fields[1])) models += "." + m.fields[1];
  std::string install, description;
  if (const auto* lines = inf.Section(models))
    for (const InfLine& l : *lines)
      for (std::size_t i = 1; i < l.fields.size() && install.empty(); ++i)
        if (strcasecmp(l.fields[i].c_str(), hardwareId.c_str()) == 0) install = l.fields[0], description = l.key;
  if (install.empty() || !inf.Section(install)) {
    *error = "the INF has no install section for " + hardwareId;
    return false;
  }

  // The device node keeps its instance across installs.
  const std::string port = portName.substr(portName.find_last_not_of("0123456789") + 1);
  out->enumKey = "SYSTEM\\CurrentControlSet\\Enum\\" + hardwareId + "\\" + (port.empty() ? "0" : port);
  Key node;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, out->enumKey.c_str(), &node.h) != ERROR_SUCCESS) {
    *error = "cannot create the device node";
    return false;
  }
  std::string driver = ReadString(node.h, "Driver");
  std::string instance = driver.size() > 5 ? driver.substr(driver.rfind('\\') + 1) : std::string();
  if (instance.empty()) {
    auto existing = ImageClassInstances();
    for (int n = 0; instance.empty(); ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "%04d", n);
      bool taken = false;
      for (const auto& e : existing) taken |= strcasecmp(e.c_str(), name) == 0;
      if (!taken) instance = name;
    }
  }
  out->instance = instance;
  out->description = description;
  out->driverKey = std::string(kImageClassKey) + "\\" + instance;

  std::string date, version;
  DriverVer(inf, &date, &version);
  const std::string classGuid = kImageClassGuid;
  std::string hwid = hardwareId + '\0' + '\0';
  bool ok = SetString(node.h, "DeviceDesc", description) &&
            RegSetValueExA(node.h, "HardwareID", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(hwid.data()),
                           static_cast<DWORD>(hwid.size())) == ERROR_SUCCESS &&
            SetString(node.h, "Class", "Image") && SetString(node.h, "ClassGUID", classGuid) &&
            SetString(node.h, "Driver", classGuid + "\\" + instance) && SetString(node.h, "Mfg", maker) &&
            SetString(node.h, "Service", "usbscan");
  Key params;
  ok = ok && RegCreateKeyA(node.h, "Device Parameters", &params.h) == ERROR_SUCCESS &&
       RunAddReg(inf, install + ".HW", params.h, error);

  Key cls, drv;
  ok = ok && RegCreateKeyA(HKEY_LOCAL_MACHINE, kImageClassKey, &cls.h) == ERROR_SUCCESS &&
       SetString(cls.h, "", "Imaging devices") && SetString(cls.h, "Class", "Image") &&
       RegCreateKeyA(cls.h, instance.c_str(), &drv.h) == ERROR_SUCCESS;
  ok = ok && SetString(drv.h, "DriverDesc", description) && SetString(drv.h, "ProviderName", inf.Value("Version", "Provider")) &&
       SetString(drv.h, "DriverDate", date) && SetString(drv.h, "DriverVersion", version) &&
       SetString(drv.h, "InfPath", infName) && SetString(drv.h, "InfSection", install) &&
       SetString(drv.h, "MatchingDeviceId", hardwareId) && SetString(drv.h, "CreateFileName", portName);
  if (!ok) {
    if (error->empty()) *error = "cannot write the device's keys";
    return false;
  }
  // The still-image values of the install section.
  for (const char* name : {"SubClass", "DeviceType", "DeviceSubType", "Capabilities"}) {
    std::string v = inf.Value(install, name);
    DWORD n = 0;
    if (v.empty()) continue;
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
      if (l.key.empty() || RegCreateKeyA(drv.h, ("Events\\" + l.key).c_str(), &ev.h) != ERROR_SUCCESS ||
          !SetString(ev.h, "", field(0)) || !SetString(ev.h, "GUID", field(1)) ||
          !SetString(ev.h, "LaunchApplications", field(2))) {
        *error = "line " + std::to_string(l.number) + ": cannot write the event";
        return false;
      }
    }
  }
  return RunAddReg(inf, install, drv.h, error);
}

}  // namespace lumora::devinstall
