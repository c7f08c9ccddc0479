/*
 * Finds and starts the programs behind the buttons. Paths come from registry values and count only
 * if they name an existing file; the copy program and panel are looked up through the instance's
 * DeviceData, the scan application under a fixed key. For a scan, the panel's number selects a
 * profile from the button map, and program, profile and index are joined into a quoted command
 * line for StartAndWait.
 */
#include "Launcher.h"

#include <cstdio>

#include "CImageClassInstanceInfo.h"
#include "RegistryText.h"

namespace {

constexpr const char* kDocScanKey = "SOFTWARE\\scansoft\\KQ Pagewise Software";
constexpr DWORD kPathChars = 260;
constexpr DWORD kProfileChars = 256;
// A program that never gets ready must not hold the launcher, and with it
// every later button press, for ever.
constexpr DWORD kInputIdleTimeoutMs = 30000;

// A path that names an existing file. A quote cannot be part of a Windows
// file name, and would break the quoting of the command line.
bool IsExistingFile(const std::string& path) {
  if (path.empty() || path.find('"') != std::string::npos) return false;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

std::optional<std::string> ExistingFileValue(HKEY root, const std::string& key, const char* value) {
  CRegKeyHolder k;
  std::string path;
  if (!k.Open(root, key, KEY_QUERY_VALUE) || !ReadRegText(k.Get(), value, kPathChars, &path) || !IsExistingFile(path))
    return std::nullopt;
  return path;
}

std::optional<std::string> SoftwareKeyProgram(const std::string& index, const char* value) {
  std::string key;
  if (!DeviceSoftwareKey(index, &key)) return std::nullopt;
  return ExistingFileValue(HKEY_LOCAL_MACHINE, key, value);
}

}  // namespace

std::optional<DWORD> GetEventIndex(const std::string& eventGuid, std::string* index) {
  CImageClassInstanceInfo info(*index, eventGuid);
  DWORD value = 0;
  std::string name;
  if (!info.GetEventInfo(&value, &name)) return std::nullopt;
  *index = info.Index();
  return value;
}

std::optional<std::string> LookupMappedProfile(const std::string& index, LONG number) {
  std::string key;
  if (!DeviceSoftwareKey(index, &key)) return std::nullopt;
  key += "\\KeyMapping\\map";
  CRegKeyHolder map;
  // The fallback is per key, not per value: once the HKCU map opens, a number missing there is not
  // looked up in HKLM.
  if (!map.Open(HKEY_CURRENT_USER, key, KEY_QUERY_VALUE) && !map.Open(HKEY_LOCAL_MACHINE, key, KEY_QUERY_VALUE))
    return std::nullopt;
  char name[16];
  // Value names are plain decimal numbers, "7" for panel number 7; a failed panel read looks for
  // "-1".
  std::snprintf(name, sizeof name, "%d", static_cast<int>(number));
  std::string profile;
  if (!ReadRegText(map.Get(), name, kProfileChars, &profile) || profile.empty()) return std::nullopt;
  return profile;
}

std::optional<std::string> FindDocScanApp() { return ExistingFileValue(HKEY_LOCAL_MACHINE, kDocScanKey, "PWSApp"); }
std::optional<std::string> FindCopyProgram(const std::string& index) { return SoftwareKeyProgram(index, "DocCopy"); }
std::optional<std::string> FindButtonPanel(const std::string& index) { return SoftwareKeyProgram(index, "PadConf"); }

std::string QuoteArgument(const std::string& text) {
  std::string out = "\"";
  // Counts backslashes not yet written, because how many are needed depends on the character after
  // them.
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; others stay.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

std::string ScanCommandLine(const std::string& program, const std::string& profile, const std::string& index) {
  return "\"" + program + "\" -a SCAN -p " + QuoteArgument(profile) + " -s \"" + index + "\"";
}

bool StartAndWait(const std::string& cmdLine) {
  // CreateProcessA takes a writable command line, so it gets a copy.
  std::string line = cmdLine;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // With no application name the program is the line's first token; callers quote its path so that
  // spaces do not split it.
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  // The result is not used: a program that is still busy after the timeout counts as started.
  WaitForInputIdle(pi.hProcess, kInputIdleTimeoutMs);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return true;
}

bool LaunchScan(const std::string& program, const std::string& index, const LAUNCHER_TEXTS& texts) {
  LONG number = QueryLcdNumber(index);
  if (number == 0) number = 1;  // the panel's 0 is button 1 of the map
  if (const auto profile = LookupMappedProfile(index, number))
    return StartAndWait(ScanCommandLine(program, *profile, index));
  // Declining is a valid answer, not a failed launch, so it returns true.
  if (MessageBoxA(nullptr, texts.strQuestion.c_str(), texts.strCaption.c_str(), MB_YESNO) != IDYES) return true;
  const auto panel = FindButtonPanel(index);
  // A panel that cannot be found also counts as success here, unlike for the panel button in
  // Launch.
  return !panel || StartAndWait("\"" + *panel + "\"");
}
