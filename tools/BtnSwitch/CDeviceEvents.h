// The button events of one scanner as the WIA service keeps them in the
// device's Events keys, and their switching: the no-action handler made the
// default of every event after the handlers in force were saved in the
// backup key, and the saved handlers made the defaults again.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

// One event of the device with its default handler's texts.
struct EventInfo {
  std::u16string strKeyName;  // the event key's name ("ScanButton")
  std::u16string strGuid;
  std::u16string strLaunchApplications;
  std::u16string strDefaultHandler;  // the handler key's name, a CLSID in braces
  std::u16string strName, strDesc, strIcon;
};

class CDeviceEvents {
 public:
  CDeviceEvents() = default;
  ~CDeviceEvents();
  CDeviceEvents(const CDeviceEvents&) = delete;
  CDeviceEvents& operator=(const CDeviceEvents&) = delete;

  // Device id: "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\0000". Events whose
  // key name holds "MAINTENANCE" are none of the buttons.
  bool ReadEvents(const std::u16string& deviceId);
  // True when every event's default handler is the no-action handler
  // (compared exactly), and for a device without events.
  bool IsDisabled(const std::u16string& deviceId);
  bool PrepareInternalHandler();
  // Writes the events into the backup key; false when a key or value failed.
  bool SaveEvents(const std::u16string& backupPath);
  // False when the device manager cannot be created or the backup cannot be
  // written: nothing is switched off that could not be switched on again.
  bool DisableButtons(const std::u16string& deviceId, const std::u16string& backupPath);
  // False when the backup key or one of its subkeys cannot be opened.
  bool ReadBackup(std::vector<EventInfo>* list, const std::u16string& backupPath);
  bool RestoreButtons(const std::u16string& deviceId, const std::u16string& backupPath);

  const std::vector<EventInfo>& Events() const { return m_events; }

 private:
  void FreeInternalHandler();

  std::vector<EventInfo> m_events;
  BSTR m_bstrName = nullptr, m_bstrDesc = nullptr, m_bstrIcon = nullptr;
  CLSID* m_pNoActionClsid = nullptr;
};

// The WIA service's no-action handler, as the Events keys name it.
inline constexpr char16_t kNoActionHandler[] = u"{E0372B7D-E115-4525-BC55-B629E68C745A}";
