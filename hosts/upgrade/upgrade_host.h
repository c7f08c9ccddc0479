// The upgrade host: Windows setup's side of a 9x-to-NT upgrade as a migration
// DLL sees it. It loads the DLL, calls its seven exports in setup's order
// with a working folder and an answer file, and reads back what the DLL
// wrote.
#pragma once

#include <string>
#include <vector>

#include "migrate.h"

namespace lumora::upgrade {

// A migration DLL loaded by Windows path or name, with its seven exports.
class MigrationDll {
 public:
  explicit MigrationDll(const std::string& module);
  ~MigrationDll();
  MigrationDll(const MigrationDll&) = delete;
  MigrationDll& operator=(const MigrationDll&) = delete;

  // Loaded, with all seven exports found.
  bool Ready() const;
  HMODULE Module() const { return m_module; }

  QUERYVERSION_PROC QueryVersion = nullptr;
  INITIALIZE9X_PROC Initialize9x = nullptr;
  MIGRATEUSER9X_PROC MigrateUser9x = nullptr;
  MIGRATESYSTEM9X_PROC MigrateSystem9x = nullptr;
  INITIALIZENT_PROC InitializeNT = nullptr;
  MIGRATEUSERNT_PROC MigrateUserNT = nullptr;
  MIGRATESYSTEMNT_PROC MigrateSystemNT = nullptr;

 private:
  HMODULE m_module = nullptr;
};

struct UpgradeOptions {
  std::string module = "migrate.dll";
  std::string workingDir = "C:\\SETUP\\WORK";
  std::string sourceDir = "C:\\SETUP\\SOURCE";
  std::string answerFile = "C:\\SETUP\\UNATTEND.TXT";
  std::vector<std::string> users = {"Default User"};
};

struct UpgradeCall {
  std::string name;  // the export
  LONG result = 0;
};

struct UpgradeRecord {
  bool loaded = false;
  std::vector<UpgradeCall> calls;
  std::string productId;
  unsigned dllVersion = 0;
  bool codePages = false;  // a code-page array was given
  std::vector<std::string> exeNames;
  bool vendorInfo = false;
  VENDORINFO vendor{};
  std::string migrateInf;  // <working folder>\migrate.inf as written, "" when missing
  std::string answerFile;
};

// The whole upgrade: QueryVersion, Initialize9x, MigrateUser9x for each user
// and MigrateSystem9x on the old system; InitializeNT, MigrateUserNT for each
// user and MigrateSystemNT on the new one. The working folder is made first.
UpgradeRecord RunUpgrade(const UpgradeOptions& options);

// What the host prints of a run.
std::string Report(const UpgradeRecord& record, const UpgradeOptions& options);

}  // namespace lumora::upgrade
