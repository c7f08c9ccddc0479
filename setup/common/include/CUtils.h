// Stateless helpers of the set-up code.
#pragma once

#include <string>

class CLogger;

class CUtils {
 public:
  virtual ~CUtils() = default;

  // "<what> failed with error <n>: <system text>" into the log, when one is given.
  static void LogLastError(const char* what, CLogger* log);
  // A file or folder of that name (or matching that pattern) exists.
  static bool FileExists(const std::string& path);
  static std::string& AddTrailingBackslash(std::string& path);
  // The file version as "major.minor.build.revision".
  static bool GetFileVersionString(const std::string& file, std::string& version);
  // 1 when file 1 has the greater version, -1 when file 2 has, else 0.
  static int CompareFileVersions(const std::string& file1, const std::string& file2, CLogger* log, bool verbose);
  static int CompareFileVersions(const std::string& file1, const std::string& file2);
};
