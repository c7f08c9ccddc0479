// CReadInf::ReadInf: the INF-driven way to the button texts, which fills the
// device software key from the INF's language section instead of reading it.
#include <memory>

#include "CReadInf.h"
#include "GetParams.h"
#include "windows.h"

namespace {

// Passed as the profile API's default text, so getting it back means that the string key is
// missing, while an empty text in the INF still counts as found.
constexpr char kMissing[] = "****";
constexpr int kMaxButtons = 99;

}  // namespace

int CReadInf::ReadInf(const std::string& softwareKey, const std::string& langSectionValue, bool verbose) {
  // The log is created by the first ReadInf call and kept, so from then on the verbose messages of
  // the other methods have somewhere to go.
  if (!m_log) m_log = std::make_unique<CLogger>("_scan_buttons.log");
  m_log->WriteLine("CReadInf::ReadInf(strKey, strLangSecValue, bVerbose)\tAt Beginning");
  return CopyInfTexts(softwareKey, "DriverFolder", "InfName", "ButNameInf1", ".Events", ".EvtReg", langSectionValue,
                      verbose);
}

int CReadInf::ReadInf(const std::string& softwareKey, const std::string& folderValue,
                      const std::string& infNameValue, const std::string& firstButtonValue,
                      const std::string& eventsSearch, const std::string& evtRegSuffix,
                      const std::string& langSectionValue, bool verbose) {
  if (!m_log) m_log = std::make_unique<CLogger>("_scan_buttons.log");
  m_log->WriteLine(
      "CReadInf::ReadInf(strKey, strFolderValue, strInfNameValue, strButNameValue, strEventsSec, strEvtRegSec, "
      "strLangSecValue, bVerbose)\tAt Beginning");
  return CopyInfTexts(softwareKey, folderValue, infNameValue, firstButtonValue, eventsSearch, evtRegSuffix,
                      langSectionValue, verbose);
}

// Finds the INF through the software key, picks the language section, then walks the matching
// events sections and copies up to three texts for each button. It replaces the object's folder
// and INF name, so no section walk should be under way: the first FindNextSection would go on with
// the old list.
int CReadInf::CopyInfTexts(const std::string& softwareKey, const std::string& folderValue,
                           const std::string& infNameValue, const std::string& firstButtonValue,
                           const std::string& eventsSearch, const std::string& evtRegSuffix,
                           const std::string& langSectionValue, bool verbose) {
  const GetParams params(HKEY_LOCAL_MACHINE, softwareKey);
  if (params.RetrieveData(folderValue, m_strFolder) || params.RetrieveData(infNameValue, m_strInfName)) {
    Log(verbose, "RetrieveData from registry failed");
    return 1;
  }
  RebuildPath();

  // The language section the key names, when the INF has it; "Strings" serves
  // every text that it lacks.
  std::string language;
  if (params.RetrieveData(langSectionValue, language)) {
    Log(verbose, "RetrieveData from registry failed");
    language.clear();
  }
  char probe[4] = {};
  // Four bytes are enough because only the returned length matters: it is zero for a missing or
  // empty section and nonzero when there is content.
  if (language.empty() || !GetPrivateProfileSectionA(language.c_str(), probe, sizeof probe, m_strFullPath.c_str())) {
    Log(verbose, "Failed retrieving szLangSecInf from Inf");
    language = "Strings";
  }
  const auto copy = [&](const std::string& stringKey) {
    char text[260] = {};
    // The language section comes first and "Strings" second; the first one that has the key wins,
    // and the text is written under the string key's own name.
    for (const std::string& section : {language, std::string("Strings")}) {
      GetPrivateProfileStringA(section.c_str(), stringKey.c_str(), kMissing, text, sizeof text, m_strFullPath.c_str());
      if (std::string(text) != kMissing) {
        params.WriteString(stringKey, std::string(text));
        return;
      }
    }
    Log(verbose, "GetPrivateProfileString from inf failed");
    Log(verbose, "%s", stringKey.c_str());
  };

  std::string events = eventsSearch;
  while (FindNextSection(events, verbose)) {
    // The suffix replaces the part from the last dot on, so "Scan.Events" leads to "Scan.EvtReg".
    const std::string evtReg = events.substr(0, events.rfind('.')) + evtRegSuffix;
    // The button limit can stop the loop below before the key walk is over; without this call the
    // next section would go on with the previous section's keys.
    EndKeyWalk();
    std::string valueName = firstButtonValue, button;
    // If the key holds the first button value, the buttons come from numbered registry values;
    // otherwise they are the events section's key names. The choice is made anew for each events
    // section.
    const bool registryMode = params.RetrieveData(valueName, button) == 0;
    bool more = registryMode || NextKeyName(events, button, verbose);
    // Stops at the limit, at a failed read or at the name "end", which NextKeyName also sets when
    // its walk is over.
    for (int pass = 1; more && pass <= kMaxButtons && button != "end"; ++pass) {
      std::string textKey, appKey, nameKey;
      // Each text is looked up on its own, so a button without a friendly name or an application
      // text still gets the others.
      if (GetStringValueName(events, button, textKey)) copy(textKey);
      if (GetButLocValueName(evtReg, button, nameKey)) copy(nameKey);
      if (GetAppValueName(events, button, appKey)) copy(appKey);
      params.IncrementTrailingNumber(valueName);
      more = registryMode ? params.RetrieveData(valueName, button) == 0 : NextKeyName(events, button, verbose);
    }
    events = eventsSearch;
  }
  return 0;
}
