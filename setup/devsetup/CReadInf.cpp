/*
 * Answers questions about a driver INF through two kinds of reads: the profile API for section
 * names, key names and the fields of a line, and a raw line reader for lines that need not be
 * key=value pairs. The section, key and model walks each keep a NUL-separated list and a position
 * in the object, so successive calls depend on that state. An empty section or key list means that
 * no walk is under way, and the next call loads it afresh. The section and key walks have separate
 * buffers, so a key walk can run inside a section walk, and field reads disturb neither.
 */
#include "CReadInf.h"

#include <cstdarg>
#include <cstring>

#include "windows.h"
#include "win/crt.h"

namespace {

// When a name list does not fit, the profile API returns the buffer size less two and drops the
// rest, so these sizes bound what a walk can see.
constexpr DWORD kSectionListSize = 1040;
constexpr DWORD kKeyListSize = 260;
constexpr DWORD kValueSize = 260;

std::string Trim(const std::string& text) {
  const size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(" \t") - b + 1);
}

// The cast matters because std::isalnum is undefined for negative values, which a plain char can
// hold for non-ASCII bytes.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The word stands in the line as a whole name, not inside a longer one.
bool ContainsName(const std::string& line, const std::string& word) {
  // A hit inside a longer name only moves the search on by one character: "Button1" is refused in
  // "Button10" because a '0' follows it, but a later "Button1," on the same line still counts.
  for (size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + 1)) {
    const bool before = at == 0 || !IsNameChar(line[at - 1]);
    const bool after = at + word.size() >= line.size() || !IsNameChar(line[at + word.size()]);
    if (before && after) return true;
  }
  return false;
}

// The INF's lines as a text file gives them, without their line ends.
class InfLines {
 public:
  // _SH_DENYNO lets others read and write the INF while it is open here. A failed open leaves a
  // null handle, and Next then reports the end at once.
  explicit InfLines(const std::string& path) : m_file(_fsopen(path.c_str(), "r", _SH_DENYNO)) {}
  ~InfLines() {
    if (m_file) std::fclose(m_file);
  }
  InfLines(const InfLines&) = delete;
  InfLines& operator=(const InfLines&) = delete;
  bool Next(std::string& line) {
    line.clear();
    if (!m_file) return false;
    char chunk[512];
    // A line longer than the chunk arrives in pieces, which are joined until one ends in a newline
    // or the file ends.
    while (std::fgets(chunk, sizeof chunk, m_file)) {
      line += chunk;
      if (!line.empty() && line.back() == '\n') break;
    }
    // This test comes before the line end is stripped, so a blank line returns true with empty
    // text and only the end of the file returns false.
    if (line.empty()) return false;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
  }

 private:
  FILE* m_file;
};

// Cuts the text to size - 1 characters and always ends it with a NUL. The result is passed through
// unchanged, so a cut text still reports the reader's success.
bool CopyOut(const std::string& text, bool ok, char* out, size_t size) {
  if (out && size) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return ok;
}

}  // namespace

CReadInf::CReadInf() = default;

CReadInf::CReadInf(const std::string& folder, const std::string& infName)
    : m_strFullPath(folder + infName), m_strInfName(infName), m_strFolder(folder) {}

CReadInf::CReadInf(const CReadInf& other) { *this = other; }

CReadInf& CReadInf::operator=(const CReadInf& other) {
  if (this == &other) return *this;
  // The copy reads the same file and models; its walks and log are its own.
  m_strFullPath = other.m_strFullPath;
  m_strInfName = other.m_strInfName;
  m_strFolder = other.m_strFolder;
  m_models = other.m_models;
  // Unlike the other two walks, the model walk carries over: NextModel(false) on the copy goes on
  // from the same place and still skips the ids already returned.
  m_modelPos = other.m_modelPos;
  m_modelNames = other.m_modelNames;
  m_sectionNames.clear();
  m_keyNames.clear();
  return *this;
}

// Does nothing without a log, whatever verbose says. The formatted line is cut at 1023 characters
// and handed on through "%s", so a percent sign in an INF text is not taken as a format.
void CReadInf::Log(bool verbose, const char* format, ...) {
  if (!verbose || !m_log) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  m_log->Printf("%s", line);
}

bool CReadInf::FindNextSection(std::string& search, bool verbose) {
  if (m_sectionNames.empty()) {
    m_sectionNames.assign(kSectionListSize, '\0');
    // A null section name makes the API return all section names, each ended by a NUL.
    const DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "****", m_sectionNames.data(), kSectionListSize,
                                             m_strFullPath.c_str());
    if (n == kSectionListSize - 2) Log(verbose, "m_pSectionNames buffer size exceeded");
    m_sectionPos = 0;
    // The search text is kept here because the caller's string is overwritten with each match;
    // what later calls pass in is ignored until the walk ends.
    m_strSearch = search;
  }
  while (m_sectionPos < m_sectionNames.size() && m_sectionNames[m_sectionPos]) {
    const std::string name(&m_sectionNames[m_sectionPos]);
    m_sectionPos += name.size() + 1;
    if (name.find(m_strSearch) != std::string::npos) {
      search = name;
      return true;
    }
  }
  Log(verbose, "Reached end of buffer, searchstring = %s, inf = %s", m_strSearch.c_str(), m_strFullPath.c_str());
  m_sectionNames.clear();
  return false;
}

bool CReadInf::NextKeyName(const std::string& section, std::string& name, bool verbose) {
  if (m_keyNames.empty()) {
    m_keyNames.assign(kKeyListSize, '\0');
    // A null key name asks for the section's key names. The section argument counts only when a
    // walk starts, so changing sections midway needs EndKeyWalk first.
    const DWORD n = GetPrivateProfileStringA(section.c_str(), nullptr, section.c_str(), m_keyNames.data(),
                                             kKeyListSize, m_strFullPath.c_str());
    if (n == kKeyListSize - 2) Log(verbose, "The buffer is not large enough to hold all the key names in the inf!!");
    m_keyPos = 0;
    if (!m_keyNames[0]) {
      Log(verbose, "Failed to retrieve Key Names for inf, strSectionName = %s", section.c_str());
      m_keyNames.clear();
      name = "end";
      return false;
    }
  }
  if (m_keyPos < m_keyNames.size() && m_keyNames[m_keyPos]) {
    name = &m_keyNames[m_keyPos];
    m_keyPos += name.size() + 1;
    return true;
  }
  name = "end";
  m_keyNames.clear();
  return false;
}

bool CReadInf::Field(const std::string& section, const std::string& key, int index, bool dropMarkers,
                     std::string& out) {
  char value[kValueSize] = {};
  GetPrivateProfileStringA(section.c_str(), key.c_str(), kNoKey, value, kValueSize, m_strFullPath.c_str());
  if (std::strcmp(value, kNoKey) == 0) {
    out = kNoKey;
    return false;
  }
  // Fields as a tokenizer splits them: a run of commas is one separator.
  std::vector<std::string> fields;
  for (const char* p = value; *p;) {
    while (*p == ',') ++p;
    if (!*p) break;
    const char* end = std::strchr(p, ',');
    if (!end) end = p + std::strlen(p);
    fields.emplace_back(p, end);
    p = end;
  }
  // Too few fields give an empty text, unlike the kNoKey text of a missing key. Because comma runs
  // collapse, "%A%,,%B%" has two fields and index 2 fails.
  if (index >= static_cast<int>(fields.size())) {
    out.clear();
    return false;
  }
  std::string field = fields[index];
  if (dropMarkers) {
    // Blanks go first, so "a = %A%, %B%" gives B, not "%B".
    field = Trim(field);
    // The first and last characters go, whatever they are: "%Scan%" becomes "Scan". A field of two
    // characters or fewer becomes empty but still counts as found.
    field = field.size() > 2 ? field.substr(1, field.size() - 2) : std::string();
  }
  out = field;
  return true;
}

bool CReadInf::GetStringValueName(const std::string& section, const std::string& key, std::string& out) {
  return Field(section, key, 0, true, out);
}

bool CReadInf::GetAppValueName(const std::string& section, const std::string& key, std::string& out) {
  return Field(section, key, 2, true, out);
}

bool CReadInf::GetGuidValue(const std::string& section, const std::string& key, std::string& out) {
  return Field(section, key, 1, false, out);
}

bool CReadInf::GetStringValueName(const char* section, const char* key, char* out, size_t size) {
  std::string text;
  const bool ok = GetStringValueName(std::string(section ? section : ""), std::string(key ? key : ""), text);
  return CopyOut(text, ok, out, size);
}

bool CReadInf::GetAppValueName(const char* section, const char* key, char* out, size_t size) {
  std::string text;
  const bool ok = GetAppValueName(std::string(section ? section : ""), std::string(key ? key : ""), text);
  return CopyOut(text, ok, out, size);
}

bool CReadInf::GetGuidValue(const char* section, const char* key, char* out, size_t size) {
  std::string text;
  const bool ok = GetGuidValue(std::string(section ? section : ""), std::string(key ? key : ""), text);
  return CopyOut(text, ok, out, size);
}

// Takes the first line that has "FriendlyName" and the key as a whole name, and returns the text
// between its first two percent signs: "HKR,Button1,FriendlyName,,%Btn1%" gives "Btn1". An empty
// key accepts the first friendly-name line with a percent sign.
bool CReadInf::GetButLocValueName(const std::string& section, const std::string& key, std::string& out) {
  if (m_strFullPath.empty()) return false;
  InfLines file(m_strFullPath);
  std::string line;
  bool inSection = false;
  while (file.Next(line)) {
    if (!line.empty() && line[0] == '[') {
      // Only the first section whose header contains the text is searched; the next header ends
      // the search.
      if (inSection) return false;
      inSection = line.find(section) != std::string::npos;
      continue;
    }
    if (!inSection || line.find("FriendlyName") == std::string::npos) continue;
    if (!key.empty() && !ContainsName(line, key)) continue;
    const size_t first = line.find('%');
    if (first == std::string::npos) continue;
    const size_t next = line.find('%', first + 1);
    out = line.substr(first + 1, next == std::string::npos ? std::string::npos : next - first - 1);
    return true;
  }
  return false;
}

const char* CReadInf::NextModel(bool restart) {
  if (restart) {
    // Read again while the section fills the buffer to two bytes short of its end.
    for (DWORD factor = 1, size = 260;; size = 260 * ++factor) {
      m_models.assign(size, '\0');
      const DWORD n = GetPrivateProfileSectionA("Models", m_models.data(), size, m_strFullPath.c_str());
      // The size grows by 260 bytes a try, 260, 520, 780 and so on, and the limit stops it after
      // the 65th at 16900 bytes.
      if (n != size - 2 || factor > 64) break;
    }
    m_modelPos = 0;
    // This frees the strings behind the pointers returned so far, so a caller must not use them
    // after a restart.
    m_modelNames.clear();
  }
  while (m_modelPos < m_models.size() && m_models[m_modelPos]) {
    const std::string line(&m_models[m_modelPos]);
    m_modelPos += line.size() + 1;
    const size_t comma = line.find(',');
    const size_t semicolon = line.find(';');
    // A line without a comma, or whose comma stands behind a semicolon, has no id to offer.
    if (comma == std::string::npos || (semicolon != std::string::npos && semicolon < comma)) continue;
    const size_t start = line.find_first_not_of(' ', comma + 1);
    if (start == std::string::npos) continue;
    const size_t end = line.find_first_of(" \t\r\n;", start);
    // The id runs to the first blank or semicolon: "%Dev%=Inst, USB\X ;note" gives "USB\X".
    const std::string id = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (id.empty()) continue;
    bool seen = false;
    for (const std::string& known : m_modelNames) seen |= _stricmp(known.c_str(), id.c_str()) == 0;
    if (seen) continue;
    m_modelNames.push_back(id);
    return m_modelNames.back().c_str();
  }
  return nullptr;
}

bool CReadInf::ReadGuidComment(std::string& out) {
  out.clear();
  InfLines file(m_strFullPath);
  std::string line;
  while (file.Next(line)) {
    if (line.size() <= 4 || line[0] != ';' || line.find("GUID:") == std::string::npos) continue;
    const size_t open = line.find('{');
    if (open == std::string::npos) continue;
    const size_t close = line.find('}', open);
    // A GUID's 36 characters and its two braces make 38; a comment with braces of another length
    // is passed over and the search goes on.
    if (close != std::string::npos && close - open + 1 == 38) {
      out = line.substr(open, 38);
      return true;
    }
  }
  return false;
}
