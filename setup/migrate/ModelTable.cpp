/*
 * Turns the model table into profile entries: each model's product id gives two key names, and
 * WriteModelEntry puts one into migrate.inf and the other into the answer file. The working folder
 * and g_szMigrateInf must be set beforehand.
 */
#include "ModelTable.h"

#include "MigrateState.h"

std::string HandledKeyName(const MIGRATE_MODEL& model) {
  return std::string("HKLM\\Enum\\USB\\VID_") + kMigrateVendorId + "&PID_" + model.productId + "\\";
}

std::string HardwareIdKey(const MIGRATE_MODEL& model) {
  return std::string("\"USB\\VID_") + kMigrateVendorId + "&PID_" + model.productId + "\"";
}

void WriteModelEntry(const char* answerFile, const std::string& handledKey, const std::string& hardwareIdKey,
                     const char* infName) {
  WritePrivateProfileStringA("Handled", handledKey.c_str(), "Registry", g_szMigrateInf.c_str());
  const std::string infPath =
      std::string(g_szWorkingDir) + (EndsWithBackslash(g_szWorkingDir) ? "" : "\\") + infName;
  // Without an answer file the handled entry above is still written; only the driver's INF path is
  // left out.
  if (answerFile) WritePrivateProfileStringA("DeviceDrivers", hardwareIdKey.c_str(), infPath.c_str(), answerFile);
}

void WriteAllModelEntries(const char* answerFile) {
  // Without a working folder every path would lead to the drive's root.
  if (!g_szWorkingDir[0]) return;
  for (const MIGRATE_MODEL& model : kMigrateModels) {
    WriteModelEntry(answerFile, HandledKeyName(model), HardwareIdKey(model), model.infName);
  }
}
