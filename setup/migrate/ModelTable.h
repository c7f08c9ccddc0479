// The scanner models the migration hands over, and their entries in
// migrate.inf and the answer file.
#pragma once

#include <string>

struct MIGRATE_MODEL {
  const char* productId;  // four upper-case hexadecimal digits
  const char* infName;
};

// The maker's USB vendor id, the same for every model (four upper-case
// hexadecimal digits).
inline constexpr const char* kMigrateVendorId = "2F1D";

inline constexpr MIGRATE_MODEL kMigrateModels[] = {
    {"0101", "kqdold01.inf"}, {"0102", "kqdold02.inf"}, {"0103", "kqdold02.inf"},
    {"0201", "kqzold03.inf"}, {"0202", "kqzold03.inf"}, {"0203", "kqzold03.inf"},
};

// "HKLM\Enum\USB\VID_vvvv&PID_pppp\", the old system's key of the device.
std::string HandledKeyName(const MIGRATE_MODEL& model);
// "\"USB\VID_vvvv&PID_pppp\"", quotes included.
std::string HardwareIdKey(const MIGRATE_MODEL& model);

// The handled key into migrate.inf, the INF path below the working folder
// into the answer file.
void WriteModelEntry(const char* answerFile, const std::string& handledKey, const std::string& hardwareIdKey,
                     const char* infName);
// The six entries in table order; nothing without a working folder.
void WriteAllModelEntries(const char* answerFile);
