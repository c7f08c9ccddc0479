/*
 * Builds the list of connected scanners from the registry, reading it afresh on each call and
 * keeping nothing between calls. ConnectedDevices gathers the instance keys of the Image class,
 * then reads each one's values through the small helpers, which turn a missing or wrongly typed
 * value into an empty optional so that defaults can be chained. A device is left out when it has
 * no port or when a field that identifies it would not fit its record. IndexOf goes the other way,
 * from a record back to its instance key name.
 */
#include "device_records.h"

#include <cstring>
#include <optional>

#include "ScanManagerStandIn.h"
#include "ScannerGuids.h"
#include "win/com.h"
#include "win/registry.h"

namespace scnmgr {
namespace {

constexpr char kImageClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

std::optional<std::string> ReadString(HKEY root, const std::string& sub, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, sub.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
  char buf[520] = {};
  // One byte is held back for the NUL written below, since registry text may be stored without
  // one. Text that does not fit gives an error from the query and so counts as absent, not as cut.
  DWORD size = sizeof buf - 1, type = 0;
  LSTATUS rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  buf[size] = '\0';
  return std::string(buf);
}

std::optional<DWORD> ReadDword(const std::string& sub, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD v = 0, size = sizeof v, type = 0;
  LSTATUS rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
  RegCloseKey(key);
  // Another type is treated as absent even if its bytes would fit, so the caller's default
  // applies.
  if (rc != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
  return v;
}

// Copies text into a field of n characters with its NUL; one that does not
// fit is cut when `cut` allows it (a name only shown), else refused (false).
template <std::size_t N>
bool Put(WCHAR (&field)[N], const std::string& text, bool cut = false) {
  std::u16string wide = standin::Widen(text);
  if (wide.size() >= N && !cut) return false;
  // With a field of 6, "0000" is copied whole; a six-character text is refused, or with cut keeps
  // its first five characters and the NUL.
  std::size_t n = std::min(wide.size(), N - 1);
  std::memcpy(field, wide.data(), n * sizeof(WCHAR));
  field[n] = 0;
  return true;
}

// Text that is not a valid CLSID gives the same empty result as no text, so the next choice in the
// chain is used.
std::optional<CLSID> ClassOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  CLSID clsid{};
  if (FAILED(CLSIDFromString(standin::Widen(*text).c_str(), &clsid))) return std::nullopt;
  return clsid;
}

}  // namespace

std::vector<SCNMGR_DEVICE_INFO> ConnectedDevices() {
  std::vector<SCNMGR_DEVICE_INFO> out;
  HKEY cls = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kImageClassKey, 0, KEY_ENUMERATE_SUB_KEYS, &cls) != ERROR_SUCCESS) return out;
  std::vector<std::string> instances;
  char name[64];
  for (DWORD i = 0; RegEnumKeyA(cls, i, name, sizeof name) == ERROR_SUCCESS; ++i) instances.emplace_back(name);
  RegCloseKey(cls);

  // Read once before the loop: a script class applies to every record.
  const auto scriptClass = ClassOf(standin::ScriptString(kScanManagerScript, "ScannerClass"));
  for (const std::string& index : instances) {
    const std::string key = std::string(kImageClassKey) + "\\" + index;
    const std::string data = key + "\\DeviceData";
    auto port = ReadString(HKEY_LOCAL_MACHINE, key, "CreateFileName");
    // Skipped instances do not count towards a device's number: if "0000" has no port, "0001"
    // becomes device 0.
    if (!port || port->empty() || index.size() >= 6) continue;
    std::string display = ReadString(HKEY_LOCAL_MACHINE, key, "FriendlyName")
                              .value_or(ReadString(HKEY_LOCAL_MACHINE, key, "DriverDesc").value_or(""));
    std::string model = ReadString(HKEY_LOCAL_MACHINE, data, "ModelString").value_or("");
    // The last word of the name: in "Office Scanner 5130" the last space is at 14, so the text
    // from 15, "5130", is the model. A name without a space is taken whole.
    if (model.empty()) model = display.substr(display.find_last_of(' ') == std::string::npos ? 0 : display.find_last_of(' ') + 1);

    SCNMGR_DEVICE_INFO info{};
    // A device name or model cut to its field would name another device or
    // model: such a device is not listed.
    Put(info.wszName, display, true);
    if (!Put(info.wszDevName, *port) || !Put(info.wszModel, model) || !Put(info.wszImageClassIndex, index)) continue;
    info.wDevIOType = static_cast<USHORT>(ReadDword(data, "NuvaroIOType").value_or(1));
    info.clsidScanner =
        scriptClass.value_or(ClassOf(ReadString(HKEY_LOCAL_MACHINE, data, "NuvaroCLSID")).value_or(CLSID_SCANLIB));
    out.push_back(info);
  }
  return out;
}

std::string IndexOf(const SCNMGR_DEVICE_INFO& info) {
  // The caller's record need not hold a NUL within the field.
  std::u16string text(info.wszImageClassIndex, std::size(info.wszImageClassIndex));
  // A field filled to its end has no NUL and is kept at full length.
  text.resize(text.find(u'\0') == std::u16string::npos ? text.size() : text.find(u'\0'));
  return standin::Narrow(text.c_str());
}

}  // namespace scnmgr
