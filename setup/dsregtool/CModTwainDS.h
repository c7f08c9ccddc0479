// The worker of dsregtool: adds, activates and removes the per-scanner TWAIN
// data sources below the Windows folder's twain_32 for the scanners of the
// Image class that match the command line's criteria.
//
// For a prefix P and an instance number N: the scanner's folder F is
// twain_32\PN, its inactive data source I is F\PN, the active one A is I.ds;
// the generic data source G is twain_32\kqtwainsrc.
#pragma once

#include <memory>
#include <string>

#include "CDriverCalls.h"
#include "CUtils.h"
#include "windows.h"

class CLogger;

// twain_32 below the Windows folder, with no trailing backslash; empty when
// the Windows folder can't be found. Set by every CModTwainDS.
extern char m_szTwainDir[MAX_PATH];

class CModTwainDS {
 public:
  CModTwainDS();
  CModTwainDS(const char* guid, const char* filePrefix, const char* checkKey, const char* checkKeyValue,
              const char* deviceSWRegKey);
  CModTwainDS(const char* filePrefix, const char* checkKey, const char* checkKeyValue);
  virtual ~CModTwainDS();
  CModTwainDS(const CModTwainDS&) = delete;
  CModTwainDS& operator=(const CModTwainDS&) = delete;

  // AddDS (add) and RemoveDS: activates or removes the data source of every
  // device whose CheckKey\CheckKeyValue value contains the GUID text.
  void AddTwainDS(bool add, bool logging);
  // MAddDS (add): copies the generic data source for every family device;
  // MRemoveDS: removes the data sources of instances that are gone or that
  // are no family devices.
  void MAddTwainDS(bool add, bool logging);

  static constexpr DWORD kInstanceSize = 5;  // four digits and the NUL

 private:
  void Init();
  bool TwainDirKnown();

  bool NextDeviceInstance(char* out, bool logging, CLogger* log);
  bool MatchesHardwareId(const char* instance);
  void RenameOrRemoveDataSource(const char* instance, bool add);
  bool ValueExists(const char* instance, const char* name);
  bool IsQorDevice(const char* instance);
  void CopyGenericDataSource(const char* instance, bool add);
  bool DeviceInstanceExists(const char* instance);
  bool NextDataSourceFolder(char* out);

  // Clears a file's attributes and deletes it, with the log lines of both.
  void ClearAndRemoveFile(const std::string& path);
  bool ClearAttributes(const std::string& path);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LogLabel(const char* label, const std::string& value);

  std::string Folder(const char* instance) const;
  std::string InactiveFile(const char* instance) const;

  std::unique_ptr<CDriverCalls> m_pDriverCalls;
  CUtils m_utils;
  SP_DEVINFO_DATA m_devInfoData;
  WIN32_FIND_DATAA m_findData;
  bool m_bFindEnded;
  HANDLE m_hFind;
  const char* m_pszDeviceSWRegKey;
  const char* m_pszCheckKeyValue;
  const char* m_pszCheckKey;
  std::string m_strGUID;
  const char* m_pszFilePrefix;
  CLogger* m_pLog;  // the running function's log; null when logging is off
};
