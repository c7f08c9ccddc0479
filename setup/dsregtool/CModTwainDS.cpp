/*
 * Sets up the data-source worker and runs its two main loops. Construction stores the caller's
 * criteria and works out the twain_32 path, from which the paths of folders and files are built.
 * AddTwainDS and MAddTwainDS then fetch one instance number after another, test it against the
 * registry and pass it to the methods that change files. The position of each walk is kept in the
 * object, so a loop just asks for the next number until it gets false. The log exists only while
 * one of these two functions runs, and the logging helpers do nothing without it.
 */
#include "CModTwainDS.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "CLogger.h"

char m_szTwainDir[MAX_PATH];

namespace {

constexpr const char* kTwainFolder = "twain_32";
constexpr const char* kAddLog = "_add_ds.log";
constexpr const char* kRemoveLog = "_remove_ds.log";

// Adding a null pointer to a std::string is undefined, so missing criteria are turned into empty
// text first.
const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

// INVALID_HANDLE_VALUE in m_hFind means that no folder search is open; the destructor and
// NextDataSourceFolder both rely on it.
CModTwainDS::CModTwainDS()
    : m_devInfoData{},
      m_findData{},
      m_bFindEnded(false),
      m_hFind(INVALID_HANDLE_VALUE),
      m_pszDeviceSWRegKey(nullptr),
      m_pszCheckKeyValue(nullptr),
      m_pszCheckKey(nullptr),
      m_pszFilePrefix(nullptr),
      m_pLog(nullptr) {
  Init();
}

// Apart from the GUID, the texts are kept as pointers and must outlive the object. The GUID is
// copied because MatchesHardwareId turns it to lower case in place.
CModTwainDS::CModTwainDS(const char* guid, const char* filePrefix, const char* checkKey, const char* checkKeyValue,
                         const char* deviceSWRegKey)
    : CModTwainDS() {
  m_strGUID = OrEmpty(guid);
  m_pszFilePrefix = filePrefix;
  m_pszCheckKey = checkKey;
  m_pszCheckKeyValue = checkKeyValue;
  m_pszDeviceSWRegKey = deviceSWRegKey;
}

// The GUID stays empty here, and an empty text is found in every value, so MatchesHardwareId would
// accept any device that has the check value. Use this constructor with MAddTwainDS, which doesn't
// compare the GUID.
CModTwainDS::CModTwainDS(const char* filePrefix, const char* checkKey, const char* checkKeyValue) : CModTwainDS() {
  m_pszFilePrefix = filePrefix;
  m_pszCheckKey = checkKey;
  m_pszCheckKeyValue = checkKeyValue;
}

CModTwainDS::~CModTwainDS() {
  if (m_hFind != INVALID_HANDLE_VALUE) FindClose(m_hFind);
}

void CModTwainDS::Init() {
  // The SetupDi functions refuse a structure whose cbSize is not set.
  m_devInfoData.cbSize = sizeof m_devInfoData;
  m_pDriverCalls = std::make_unique<CDriverCalls>();
  m_szTwainDir[0] = '\0';
  char windows[MAX_PATH];
  const UINT n = GetWindowsDirectoryA(windows, sizeof windows);
  // Zero is a failure; a result as large as the buffer or larger is the size needed, with no
  // usable path.
  if (n == 0 || n >= sizeof windows) return;
  const char* separator = windows[n - 1] == '\\' ? "" : "\\";
  const int written = std::snprintf(m_szTwainDir, sizeof m_szTwainDir, "%s%s%s", windows, separator, kTwainFolder);
  // A cut path would name another folder, so it is emptied and TwainDirKnown then stops the work.
  if (written < 0 || written >= static_cast<int>(sizeof m_szTwainDir)) m_szTwainDir[0] = '\0';
}

// Without a Windows folder every path would start at the drive root, so the
// function does nothing at all.
bool CModTwainDS::TwainDirKnown() {
  if (m_szTwainDir[0]) return true;
  Log("Cannot find the Windows folder, nothing done");
  return false;
}

// A line longer than 259 characters is cut, which can happen with a long path.
void CModTwainDS::Log(const char* format, ...) {
  if (!m_pLog) return;
  char line[MAX_PATH];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  m_pLog->WriteLine(line);
}

void CModTwainDS::LogLabel(const char* label, const std::string& value) {
  if (!m_pLog) return;
  m_pLog->WriteTab(label);
  m_pLog->WriteLine(value);
}

// For the prefix kqql_ and instance 0003 this is C:\Windows\twain_32\kqql_0003. InactiveFile
// repeats the last part: ...\kqql_0003\kqql_0003.
std::string CModTwainDS::Folder(const char* instance) const {
  return std::string(m_szTwainDir) + "\\" + OrEmpty(m_pszFilePrefix) + instance;
}

std::string CModTwainDS::InactiveFile(const char* instance) const {
  return Folder(instance) + "\\" + OrEmpty(m_pszFilePrefix) + instance;
}

void CModTwainDS::AddTwainDS(bool add, bool logging) {
  std::unique_ptr<CLogger> log;
  if (logging) log = std::make_unique<CLogger>(add ? kAddLog : kRemoveLog);
  // The pointer is only borrowed from the local log, so it is reset before the function returns
  // and the log is destroyed.
  m_pLog = log.get();
  LogLabel("Hardware Identifier:", m_strGUID);
  LogLabel("Data source prefix:", OrEmpty(m_pszFilePrefix));
  LogLabel("Check Key:", OrEmpty(m_pszCheckKey));
  LogLabel("Check Value:", OrEmpty(m_pszCheckKeyValue));
  LogLabel("Params Key:", OrEmpty(m_pszDeviceSWRegKey));

  if (TwainDirKnown()) {
    char instance[kInstanceSize];
    while (NextDeviceInstance(instance, logging, m_pLog)) {
      if (MatchesHardwareId(instance)) RenameOrRemoveDataSource(instance, add);
    }
  }
  m_pLog = nullptr;
}

void CModTwainDS::MAddTwainDS(bool add, bool logging) {
  std::unique_ptr<CLogger> log;
  if (logging) log = std::make_unique<CLogger>(add ? kAddLog : kRemoveLog);
  m_pLog = log.get();
  Log("In function MAddTwainDS");
  Log("bAdd = %d", add ? 1 : 0);
  LogLabel("Data source prefix:", OrEmpty(m_pszFilePrefix));
  LogLabel("Check Key:", OrEmpty(m_pszCheckKey));
  LogLabel("Check Value:", OrEmpty(m_pszCheckKeyValue));

  if (TwainDirKnown()) {
    char instance[kInstanceSize];
    if (add) {
      while (NextDeviceInstance(instance, logging, m_pLog)) {
        if (ValueExists(instance, "NuvaroCLSID") && IsQorDevice(instance)) CopyGenericDataSource(instance, true);
      }
    } else {
      // Removal walks the folders, since a scanner that is gone has no device left to enumerate.
      // DeviceInstanceExists restarts the device walk for each folder, which doesn't disturb the
      // folder walk because that has its own state.
      while (NextDataSourceFolder(instance)) {
        Log("Found Twain_32 directory for Instance %s", instance);
        if (!(DeviceInstanceExists(instance) && IsQorDevice(instance))) CopyGenericDataSource(instance, false);
      }
    }
  }
  m_pLog = nullptr;
}
