// The per-scanner TWAIN data source: C:\Windows\TWAIN_32\kqql_N\kqql_N.ds, a
// copy of the generic source the device names, and its name in the registry.
#include <cstdio>

#include "CSetupExtension.h"
#include "registry_read.h"

namespace {

constexpr char kPrefix[] = "kqql";
constexpr DWORD kValueSize = 260;

// SetupDiOpenClassRegKey reports failure as INVALID_HANDLE_VALUE rather than null, so both values
// are ruled out before a key is used.
bool IsOpen(HKEY key) { return key != reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) && key != nullptr; }

// The format must hold exactly three "%s". With C:\Windows\TWAIN_32, kqql and 0003, "%s\\%s_%s"
// gives C:\Windows\TWAIN_32\kqql_0003. The buffer has 520 bytes, so a longer result is cut to 519
// characters and still ends with a NUL.
std::string Format(const char* format, const std::string& a, const std::string& b, const std::string& c) {
  char path[MAX_PATH * 2];
  std::snprintf(path, sizeof path, format, a.c_str(), b.c_str(), c.c_str());
  return path;
}

}  // namespace

// A name that passes can be appended to a folder and still names an entry directly in it. The dots
// are refused only as the whole name, so "a..b" passes.
bool CSetupExtension::IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:\"") == std::string::npos;
}

std::string CSetupExtension::TwainFolder() {
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, MAX_PATH);
  return std::string(windows) + "\\TWAIN_32";
}

// TRUE doesn't promise that a .ds file exists: it is also the result when no module is named or
// the source file is absent. FALSE means a refused name or a failed copy.
BOOL CSetupExtension::CopyTwainDataSource(const std::string& instance) {
  const std::string twain = TwainFolder();
  const std::string folder = Format("%s\\%s_%s", twain, kPrefix, instance);
  const std::string target = Format("%s\\%s_%s.ds", folder, kPrefix, instance);
  // This test has to come before the name check, which refuses an empty name and would turn
  // "nothing to copy" into an error.
  if (m_TwainDSmodule.empty()) return TRUE;
  // Both values are parts of the paths, so nothing on disk is touched until they have passed.
  if (!IsInstanceNumber(instance) || !IsPlainFileName(m_TwainDSmodule)) {
    m_pLogger->Printf("TWAIN DS refused: module \"%s\", instance \"%s\"", m_TwainDSmodule.c_str(), instance.c_str());
    return FALSE;
  }
  const std::string source = twain + "\\" + m_TwainDSmodule;
  if (GetFileAttributesA(source.c_str()) == INVALID_FILE_ATTRIBUTES) {
    m_pLogger->Printf("No TWAIN DS found, software required to create&copy DS file");
    return TRUE;
  }
  // The result is ignored because the folder may exist from an earlier installation. If it really
  // can't be created, the copy below fails and is logged. The copy's FALSE lets it overwrite an
  // older .ds.
  CreateDirectoryA(folder.c_str(), nullptr);
  if (CopyFileA(source.c_str(), target.c_str(), FALSE)) return TRUE;
  m_pLogger->Printf("TWAIN DS copy failed: Source=%s, Dest=%s", source.c_str(), target.c_str());
  return FALSE;
}

// Deletion is best effort and the result is TRUE on every path, so a missing file or folder
// doesn't stop the caller. An instance that is no number deletes nothing.
BOOL CSetupExtension::DeleteTwainDataSource(const std::string& instance) {
  if (!IsInstanceNumber(instance)) return TRUE;
  const std::string folder = Format("%s\\%s_%s", TwainFolder(), kPrefix, instance);
  // The file goes first, since RemoveDirectoryA takes only an empty folder. A folder that holds
  // other files stays.
  DeleteFileA(Format("%s\\%s_%s.ds", folder, kPrefix, instance).c_str());
  RemoveDirectoryA(folder.c_str());
  return TRUE;
}

// Stores the device's FriendlyName plus the suffix as TwainDS in the instance's DeviceData subkey.
// TRUE tells only that the class key was opened; the read and the write are not checked.
BOOL CSetupExtension::WriteTwainDsName(const std::string& instance) {
  if (!IsInstanceNumber(instance)) return FALSE;
  HKEY cls = SetupDiOpenClassRegKey(&GUID_DEVCLASS_IMAGE, KEY_ALL_ACCESS);
  if (!IsOpen(cls)) return FALSE;
  std::string name;
  devsetup::QueryString(cls, instance.c_str(), "FriendlyName", kValueSize, &name);
  WriteRegString(cls, instance + "\\DeviceData", "TwainDS", name + GetTwainDsSuffix());
  RegCloseKey(cls);
  return TRUE;
}

// The device being installed is recognised by a NeedsTWAIN32Dir value in its class subkey. The
// first marked subkey wins and its mark is deleted, so a search finds each mark once. The outputs
// are left alone when the result is FALSE.
BOOL CSetupExtension::FindTwainDirInstance(std::string* instance, std::string* provider, std::string* driverDesc) {
  HKEY cls = SetupDiOpenClassRegKey(&GUID_DEVCLASS_IMAGE, KEY_ALL_ACCESS);
  if (!IsOpen(cls)) return FALSE;
  BOOL found = FALSE;
  char name[MAX_PATH];
  for (DWORD i = 0; !found && RegEnumKeyA(cls, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
    HKEY sub;
    if (RegOpenKeyExA(cls, name, 0, KEY_QUERY_VALUE, &sub) != ERROR_SUCCESS) continue;
    // With no buffers passed, the query asks only whether the value exists; its type and data
    // don't matter.
    const bool flagged = RegQueryValueExA(sub, "NeedsTWAIN32Dir", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(sub);
    if (!flagged) continue;
    *instance = std::string(name).substr(0, 4);
    // Clearing makes a missing value an empty text instead of whatever the caller's string held
    // before.
    if (!devsetup::QueryString(cls, name, "DriverDesc", kValueSize, driverDesc)) driverDesc->clear();
    if (!devsetup::QueryString(cls, name, "ProviderName", kValueSize, provider)) provider->clear();
    DeleteRegValue(cls, name, "NeedsTWAIN32Dir");
    found = TRUE;
  }
  RegCloseKey(cls);
  return found;
}

// The mark is used up by the search, so a run that fails later can't be repeated until the device
// is marked again. A failed copy doesn't end the set-up, as the registry entries are written
// regardless. A missing serial number does end it, because the device id is built from it, and the
// copied file then stays.
BOOL CSetupExtension::SetupTwainDataSource() {
  std::string instance, provider, driverDesc, serial;
  if (!FindTwainDirInstance(&instance, &provider, &driverDesc)) {
    m_pLogger->Write("Cannot find the current device Instance");
    return FALSE;
  }
  if (!IsInstanceNumber(instance)) {
    m_pLogger->Printf("Image class instance number refused: \"%s\"", instance.c_str());
    return FALSE;
  }
  LoadInstanceDataSettings(instance);
  CopyTwainDataSource(instance);
  if (!FindDeviceSerial(instance, &serial)) {
    m_pLogger->Write("Cannot find the device serial number");
    return FALSE;
  }
  const std::string id = BuildQorDeviceId(provider, driverDesc, serial);
  WriteDeviceInstanceTree(provider, driverDesc, serial, instance);
  WriteQorDeviceId(instance, id);
  WriteTwainDsName(instance);
  return TRUE;
}

// This uses up the mark as well, so a later SetupTwainDataSource needs another marked subkey.
BOOL CSetupExtension::LoadTwainDirInstanceSettings() {
  std::string instance, provider, driverDesc;
  if (!FindTwainDirInstance(&instance, &provider, &driverDesc)) return FALSE;
  LoadInstanceDataSettings(instance);
  return TRUE;
}
