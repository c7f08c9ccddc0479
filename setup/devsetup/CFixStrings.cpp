/*
 * Carries button texts from the parameters key into the event keys of the imaging devices.
 * FixLocButRegStrings finds the INF and passes each pair of sections to ProcessSections, which
 * goes through the devices and, for each, through the buttons. The INF says which values hold a
 * button's texts, m_params supplies the texts, and they are written below the device's driver key.
 * RetrieveData returns 0 on success, so its result used as a condition means failure.
 */
#include "CFixStrings.h"

#include "CReadInf.h"
#include "windows.h"

CFixStrings::CFixStrings() : CFixStrings(std::string()) {}

// A std::string must not be built from a null pointer, so null becomes an empty key.
CFixStrings::CFixStrings(const char* key) : CFixStrings(std::string(key ? key : "")) {}

CFixStrings::CFixStrings(const std::string& key)
    : m_params(HKEY_LOCAL_MACHINE, key),
      m_devInfo(std::make_unique<SP_DEVINFO_DATA>()),
      m_strKey(key),
      m_log(std::make_unique<CLogger>("_scan_buttons.log")) {
  // The Setup API rejects this structure unless its size is set. The one record is reused for each
  // device.
  m_devInfo->cbSize = sizeof(SP_DEVINFO_DATA);
  m_log->WriteLine("FixLocButRegStrings\tAt Beginning");
  m_log->WriteTab("Parameters Key");
  m_log->WriteLine(m_strKey);
}

// Only tries whether the key opens with full access in the 32-bit view, and closes it again at
// once.
bool CFixStrings::KeyOpens() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, m_strKey.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key) !=
      ERROR_SUCCESS) {
    m_log->Printf("Could not read key %s", m_strKey.c_str());
    return false;
  }
  RegCloseKey(key);
  return true;
}

int CFixStrings::FixLocButRegStrings(bool verbose) {
  if (!KeyOpens()) return 1;
  std::string folder, infName;
  // A value that cannot be read does not end the work: the text stays empty and is passed on like
  // that.
  if (m_params.RetrieveData("DriverFolder", folder) && verbose) {
    m_log->WriteLine("Failed to retrieve DriverFolder data from registry:");
  }
  if (m_params.RetrieveData("InfName", infName) && verbose) {
    m_log->WriteLine("Failed to retrieve InfName data from registry:");
  }
  CReadInf inf(folder, infName);
  // The text goes in as the ending to look for and comes back as the full name of the section
  // found, which the next call starts from.
  std::string section = ".Events";
  while (inf.FindNextSection(section, verbose)) {
    if (verbose) m_log->Printf("retrieved section %s in inf %s", section.c_str(), inf.GetFullPath().c_str());
    // X.Events pairs with X.EvtReg: the whole tail from the last "." goes.
    const std::string partner = section.substr(0, section.rfind('.')) + ".EvtReg";
    ProcessSections("ButNameInf1", section, partner, infName, "DriverFolder", verbose);
  }
  return 0;
}

int CFixStrings::ProcessSections(const std::string& firstValueName, std::string eventsSection,
                                 std::string evtRegSection, const std::string& infName,
                                 const std::string& folderValueName, bool verbose) {
  if (!KeyOpens()) return 1;
  std::string folder;
  if (m_params.RetrieveData(folderValueName, folder) && verbose) {
    m_log->Printf("Failed to retrieve %s data from registry", folderValueName.c_str());
  }
  CReadInf inf(folder, infName);
  // The pointers let a name that is found replace the parameter itself; a section the caller has
  // named is kept as it is.
  for (std::string* section : {&eventsSection, &evtRegSection}) {
    if (!section->empty()) continue;
    const char* search = section == &eventsSection ? ".Events" : ".EvtReg";
    *section = search;
    if (!inf.FindNextSection(*section, verbose) && verbose) {
      m_log->Printf("failed to find section %s in inf %s", search, inf.GetFullPath().c_str());
    }
  }

  // The driver keys are opened through a set of the class's devices of our own.
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_IMAGE, nullptr, nullptr, 0);
  std::string valueName = firstValueName;
  while (m_devices.EnumImagingDevices(m_devInfo.get(), verbose, m_log.get())) {
    HKEY driver = SetupDiOpenDevRegKey(set, m_devInfo.get(), DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_ALL_ACCESS);
    // SetupDiOpenDevRegKey reports failure with INVALID_HANDLE_VALUE, so a test for null would
    // miss it.
    const bool opened = driver != reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
    if (verbose) {
      if (opened) {
        m_log->WriteLine("Succeeded in obtaining software key");
      } else {
        m_log->WriteLine("Failed to obtain software key");
        m_log->Printf("GetLastError() returned %d", static_cast<int>(GetLastError()));
      }
    }
    // Every device walks the events section from its start, also after a
    // walk that stopped early for the device before.
    inf.EndKeyWalk();
    std::string button;
    // Where the names come from is settled for each device. If the first numbered value exists,
    // the buttons are read from ButNameInf1, ButNameInf2 and so on until one is missing; otherwise
    // they are the key names of the events section.
    const bool registryMode = m_params.RetrieveData(valueName, button) == 0;
    bool more = registryMode || inf.NextKeyName(eventsSection, button, verbose);
    // The limit on passes ends the walk even if the source keeps giving names.
    for (int pass = 1; more && pass <= kMaxButtons; ++pass) {
      // The name "end" closes the list. A device whose driver key did not open also leaves here,
      // before that handle is used.
      if (button == "end" || !opened) break;
      if (verbose) {
        m_log->WriteTab("Button Name");
        m_log->WriteLine(button);
      }
      const GetParams event(driver, "Events\\" + button);
      std::string textKey, appKey, nameKey, text, probe;
      if (!inf.GetStringValueName(eventsSection, button, textKey) && verbose) {
        m_log->Printf("szEventsSec = %s", eventsSection.c_str());
        m_log->Printf("szButNameInf = %s", button.c_str());
        m_log->Printf("szButStrNameInf = %s", textKey.c_str());
      }
      inf.GetAppValueName(eventsSection, button, appKey);
      // The empty name tests for a default value. Nothing is written for a button whose event key
      // lacks one, so no keys are created for events the device does not have.
      if (event.RetrieveData(std::string(), probe) == 0) {
        // A text the software key does not hold is not written: no other
        // text left over from an earlier read takes its place.
        if (m_params.RetrieveData(textKey, text) == 0) {
          if (verbose) {
            m_log->WriteTab("szButStrNameInf");
            m_log->WriteLine(textKey);
            m_log->WriteTab("Default String");
            m_log->WriteLine(text);
          }
          // Here the empty name means that the text becomes the event key's default value.
          event.WriteString(std::string(), text);
        }
        // The order matters: nameKey is looked up only after the INF has supplied it.
        if (inf.GetButLocValueName(evtRegSection, button, nameKey) && m_params.RetrieveData(nameKey, text) == 0) {
          if (verbose) {
            m_log->WriteTab("FriendlyName");
            m_log->WriteLine(text);
          }
          event.WriteString("FriendlyName", text);
        }
        if (m_params.RetrieveData(appKey, text) == 0) {
          if (verbose) {
            m_log->WriteTab("LaunchApplications String");
            m_log->WriteLine(text);
          }
          event.WriteString("LaunchApplications", text);
        }
      }
      // ButNameInf9 becomes ButNameInf10. The name is stepped in both modes, but only registry
      // mode reads it.
      m_params.IncrementTrailingNumber(valueName);
      more = registryMode ? m_params.RetrieveData(valueName, button) == 0 : inf.NextKeyName(eventsSection, button, verbose);
    }
    if (opened) RegCloseKey(driver);
    // Back to the first number, or the next device would start where this one stopped.
    valueName = firstValueName;
  }
  if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
  return 0;
}
