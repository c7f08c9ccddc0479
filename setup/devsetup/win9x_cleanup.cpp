// Windows 9x leftovers: the copied INFs of an older installation of the
// model, and the event texts of the user's language from the INF's string
// section. Nothing in the installation flows calls them.
#include <cstdio>
#include <cstring>
#include <vector>

#include "CSetupExtension.h"
#include "win/crt.h"
#include "win/resources.h"

namespace {

constexpr size_t kLineSize = 1024;
constexpr int kMaxEvents = 30;

std::string WindowsFolder() {
  char folder[MAX_PATH] = {};
  const UINT n = GetWindowsDirectoryA(folder, sizeof folder);
  return n && n < sizeof folder ? std::string(folder) : std::string();
}

// Whether a line of the file (lines of up to 1024 bytes) holds the text.
bool FileHasLine(const std::string& path, const std::string& text) {
  FILE* file = _fsopen(path.c_str(), "r", _SH_DENYNO);
  if (!file) return false;
  char line[kLineSize];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, file)) found = std::strstr(line, text.c_str()) != nullptr;
  std::fclose(file);
  return found;
}

// The files (not folders) that match the pattern, as full paths.
std::vector<std::string> Files(const std::string& folder, const char* pattern) {
  std::vector<std::string> files;
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA((folder + "\\" + pattern).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return files;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(folder + "\\" + found.cFileName);
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return files;
}

bool ContainsNoCase(const std::string& text, const std::string& part) {
  for (size_t at = 0; at + part.size() <= text.size(); ++at) {
    if (_strnicmp(text.c_str() + at, part.c_str(), part.size()) == 0) return true;
  }
  return false;
}

}  // namespace

void CSetupExtension::RemoveOemInfFiles() {
  if (!m_OsInfo.IsWin98Any() && !m_OsInfo.IsWinMe()) return;
  // Every INF holds some line with the empty text: without a model nothing goes.
  if (m_ScannerModel.empty()) {
    m_pLogger->WriteLine("RemoveOemInfFiles: no scanner model, no INF removed");
    return;
  }
  const std::string windows = WindowsFolder();
  if (windows.empty()) return;
  std::vector<std::string> files = Files(windows + "\\INF", "oem*.*");
  for (std::string& other : Files(windows + "\\INF\\OTHER", "*")) files.push_back(std::move(other));
  for (const std::string& file : files) {
    if (!FileHasLine(file, m_ScannerModel)) continue;
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(file.c_str());
  }
}

void CSetupExtension::LocalizeEventStrings9x(const std::string& infName) {
  if (!m_OsInfo.IsWin98Any() && !m_OsInfo.IsWinMe()) return;
  const std::string windows = WindowsFolder();
  if (windows.empty() || !IsPlainFileName(infName)) return;
  const std::string inf = windows + "\\inf\\" + infName;

  // The section of the user's language: the full language id, else the
  // primary language.
  const LANGID language = GetUserDefaultLangID();
  std::string section;
  for (const WORD id : {static_cast<WORD>(language), PRIMARYLANGID(language)}) {
    char name[32];
    std::snprintf(name, sizeof name, "Strings.%04x", id);
    char probe[4] = {};
    if (GetPrivateProfileSectionA(name, probe, sizeof probe, inf.c_str()) > 0) {
      section = name;
      break;
    }
  }
  if (section.empty()) return;

  // Its entries: event key names with their display texts, and the
  // LAUNCH_APPLICATION entries, of which the first whose line holds the
  // model's first four characters gives the launch text.
  std::vector<char> keys(4096);
  GetPrivateProfileStringA(section.c_str(), nullptr, "", keys.data(), static_cast<DWORD>(keys.size()), inf.c_str());
  const std::string model = m_ScannerModel.substr(0, 4);
  std::vector<std::pair<std::string, std::string>> events;
  std::string launch;
  bool haveLaunch = false;
  for (const char* key = keys.data(); *key; key += std::strlen(key) + 1) {
    char text[kLineSize] = {};
    GetPrivateProfileStringA(section.c_str(), key, "", text, sizeof text, inf.c_str());
    if (ContainsNoCase(key, "LAUNCH_APPLICATION")) {
      if (!haveLaunch && (std::strstr(key, model.c_str()) || std::strstr(text, model.c_str()))) {
        launch = text;
        haveLaunch = true;
      }
    } else if (static_cast<int>(events.size()) < kMaxEvents && IsPlainFileName(key)) {
      // An event key name is one key below Events, never a path.
      events.emplace_back(key, text);
    }
  }

  // Into the event keys that every device of the class already has.
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_IMAGE, nullptr, nullptr, 0);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    HKEY driver = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_ALL_ACCESS);
    if (driver == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) continue;
    for (const auto& [name, text] : events) {
      HKEY event;
      if (RegOpenKeyExA(driver, ("Events\\" + name).c_str(), 0, KEY_SET_VALUE, &event) != ERROR_SUCCESS) continue;
      RegSetValueExA(event, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1));
      if (haveLaunch) {
        RegSetValueExA(event, "LaunchApplications", 0, REG_SZ, reinterpret_cast<const BYTE*>(launch.c_str()),
                       static_cast<DWORD>(launch.size() + 1));
      }
      RegCloseKey(event);
    }
    RegCloseKey(driver);
  }
  SetupDiDestroyDeviceInfoList(set);
}
