// Rewrites the button texts in every Image-class device's event keys with the
// localized texts of the device software key, guided by the driver INF's
// events and event-registration sections.
#pragma once

#include <memory>
#include <string>

#include "CDriverCalls.h"
#include "CLogger.h"
#include "GetParams.h"

class CFixStrings {
 public:
  CFixStrings();
  explicit CFixStrings(const char* key);
  explicit CFixStrings(const std::string& key);
  virtual ~CFixStrings() = default;
  CFixStrings(const CFixStrings&) = delete;
  CFixStrings& operator=(const CFixStrings&) = delete;

  int FixLocButRegStrings(bool verbose);
  int ProcessSections(const std::string& firstValueName, std::string eventsSection, std::string evtRegSection,
                      const std::string& infName, const std::string& folderValueName, bool verbose);

  // At most this many buttons per device.
  static constexpr int kMaxButtons = 99;

 private:
  bool KeyOpens();

  GetParams m_params;
  CDriverCalls m_devices;
  std::unique_ptr<SP_DEVINFO_DATA> m_devInfo;
  std::string m_strKey;
  std::unique_ptr<CLogger> m_log;
};
