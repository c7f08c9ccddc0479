// Reads a driver INF as the button-string rewrite needs it: section names,
// a section's key names, the fields of an events line and the friendly-name
// key of an event-registration section.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "CLogger.h"

class CReadInf {
 public:
  CReadInf();
  CReadInf(const std::string& folder, const std::string& infName);
  CReadInf(const CReadInf& other);
  CReadInf& operator=(const CReadInf& other);
  virtual ~CReadInf() = default;

  // The next section whose name contains the walk's search text (the text
  // given when the walk began); false, and the walk over, at the end.
  bool FindNextSection(std::string& search, bool verbose);
  // The next key name of the section; "end" and false, the walk over, at the end.
  bool NextKeyName(const std::string& section, std::string& name, bool verbose);
  // Ends a key walk early, so the next NextKeyName starts again.
  void EndKeyWalk() { m_keyNames.clear(); }

  // The string keys of an events line's display text (field 1) and
  // launch-applications text (field 3), without their markers.
  bool GetStringValueName(const std::string& section, const std::string& key, std::string& out);
  bool GetAppValueName(const std::string& section, const std::string& key, std::string& out);
  // Field 2 (the event's GUID) as written.
  bool GetGuidValue(const std::string& section, const std::string& key, std::string& out);
  // The friendly name's string key on the section's line for the event.
  bool GetButLocValueName(const std::string& section, const std::string& key, std::string& out);
  // The C-string forms of the field readers: "Cannot find key in inf" and
  // false when the key is missing.
  bool GetStringValueName(const char* section, const char* key, char* out, size_t size);
  bool GetAppValueName(const char* section, const char* key, char* out, size_t size);
  bool GetGuidValue(const char* section, const char* key, char* out, size_t size);

  // The next hardware id of the [Models] section not returned before; null at
  // the end (restart reads the section again and forgets what was returned).
  const char* NextModel(bool restart);
  // The "{...}" of the first comment line with "GUID:" in the INF.
  bool ReadGuidComment(std::string& out);

  // The texts of each button straight from the INF's language section
  // (falling back to "Strings") into the software key below HKLM, under their
  // string-key names; the INF is the one the key's folder and INF-name values
  // name. The short form takes the maker's value and section names. 0 after a
  // run, 1 when the INF cannot be named. Nothing in the flows calls them.
  int ReadInf(const std::string& softwareKey, const std::string& langSectionValue, bool verbose);
  int ReadInf(const std::string& softwareKey, const std::string& folderValue, const std::string& infNameValue,
              const std::string& firstButtonValue, const std::string& eventsSearch, const std::string& evtRegSuffix,
              const std::string& langSectionValue, bool verbose);

  const std::string& GetFullPath() const { return m_strFullPath; }
  void RebuildPath() { m_strFullPath = m_strFolder + m_strInfName; }

  static constexpr const char* kNoKey = "Cannot find key in inf";

 private:
  bool Field(const std::string& section, const std::string& key, int index, bool dropMarkers, std::string& out);
  void Log(bool verbose, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int CopyInfTexts(const std::string& softwareKey, const std::string& folderValue, const std::string& infNameValue,
                   const std::string& firstButtonValue, const std::string& eventsSearch,
                   const std::string& evtRegSuffix, const std::string& langSectionValue, bool verbose);

  std::unique_ptr<CLogger> m_log;  // none in the flows that use this class
  std::string m_strFullPath;
  std::string m_strInfName;
  std::string m_strFolder;
  // The [Models] walk.
  std::vector<char> m_models;
  size_t m_modelPos = 0;
  std::deque<std::string> m_modelNames;  // stable, so a returned name stays valid
  // The section walk: the names as a double-NUL list and the position in it.
  std::vector<char> m_sectionNames;
  size_t m_sectionPos = 0;
  std::string m_strSearch;
  // The key walk.
  std::vector<char> m_keyNames;
  size_t m_keyPos = 0;
};
