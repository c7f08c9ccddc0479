/*
 * Turns INF text into named sections of keyed, comma-separated lines and answers lookups on them.
 * Parse works in two passes: the first joins continued lines, finds the section headers and splits
 * the other lines into raw fields; the second collects the [Strings] entries and only then expands
 * %name%, because that section may stand after the lines that use it. Load reads a file and hands
 * its text to Parse. Lines reach their sections only in the second pass, so after a failed Parse
 * the sections found so far are empty.
 */
#include "inf_file.h"

#include <fstream>
#include <map>
#include <sstream>
#include <strings.h>

namespace lumora::devinstall {
namespace {

std::string Trim(const std::string& s) {
  // The carriage return counts as blank because Load opens the file in binary mode and getline
  // removes only the line feed.
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// One logical line split into its key and raw fields: "=" and "," count only
// outside quotes, and a ";" outside quotes starts a comment.
struct RawLine {
  std::string key;
  bool hasKey = false;
  std::vector<std::string> fields;
  std::vector<bool> quoted;
};

// Walks the line once, one character at a time. wasQuoted marks a field that had a quoted part: it
// is stored untrimmed and Parse later leaves its percent signs alone.
bool Split(const std::string& line, RawLine* out, std::string* what) {
  std::string cur;
  bool inQuote = false, wasQuoted = false;
  auto finish = [&] {
    out->fields.push_back(wasQuoted ? cur : Trim(cur));
    out->quoted.push_back(wasQuoted);
    cur.clear();
    wasQuoted = false;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (inQuote) {
      // A doubled quote inside quotes stands for one quote character: "say ""hi""" becomes say
      // "hi".
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cur += '"', ++i;
      } else if (c == '"') {
        inQuote = false;
      } else {
        cur += c;
      }
    } else if (c == '"') {
      // Drops the blanks before an opening quote but keeps other text there, so ab "c" becomes
      // abc.
      if (!Trim(cur).empty()) cur = Trim(cur);
      else cur.clear();
      inQuote = wasQuoted = true;
    } else if (c == ';') {
      // Only the first "=" ahead of any comma ends a key: x=y=z has key x and the one field y=z,
      // while a,b=c has no key and the fields a and b=c.
      break;
    } else if (c == '=' && !out->hasKey && out->fields.empty()) {
      out->key = wasQuoted ? cur : Trim(cur);
      out->hasKey = true;
      cur.clear();
      wasQuoted = false;
    } else if (c == ',') {
      // Text between a closing quote and the next comma falls through every branch and is dropped.
      finish();
    } else if (!wasQuoted) {
      cur += c;
    }
  }
  if (inQuote) {
    *what = "unterminated quote";
    return false;
  }
  // The last field has no comma to end it. An empty one still counts after "=" or a comma: "Key ="
  // gives one empty field, and "a," gives two.
  if (!Trim(cur).empty() || wasQuoted || !out->fields.empty() || out->hasKey) finish();
  return true;
}

// Replaces %name% by the string of that name ("%%" is a percent sign); an
// unknown name stays as written.
std::string Substitute(const std::string& s, const std::map<std::string, std::string>& strings) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::size_t end = s[i] == '%' ? s.find('%', i + 1) : std::string::npos;
    if (end == std::string::npos) {
      out += s[i];
      continue;
    }
    std::string name = s.substr(i + 1, end - i - 1);
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = strings.find(lower);
    // An empty name comes from "%%", so 100%% becomes 100%. The inserted text is not scanned
    // again, so a string that mentions another %name% is not expanded further.
    out += name.empty() ? "%" : it != strings.end() ? it->second : s.substr(i, end - i + 1);
    i = end;
  }
  return out;
}

}  // namespace

bool InfFile::Parse(const std::string& text, std::string* error) {
  sections_.clear();
  struct Pending {
    // An index rather than a pointer, because sections_ may move its elements while later headers
    // are still being added.
    int section;
    RawLine raw;
    int number;
  };
  std::vector<Pending> pending;
  std::istringstream in(text);
  std::string physical, logical;
  int number = 0, startNumber = 0, current = -1;
  while (std::getline(in, physical)) {
    ++number;
    // Joined lines are reported, in errors and in InfLine::number, by the physical line they start
    // on.
    if (logical.empty()) startNumber = number;
    std::string t = Trim(physical);
    // A backslash that ends a line (outside a comment) joins the next one.
    if (!t.empty() && t.back() == '\\' && t.find(';') == std::string::npos) {
      logical += t.substr(0, t.size() - 1);
      continue;
    }
    logical += t;
    std::string line = Trim(logical);
    logical.clear();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      auto close = line.find(']');
      if (close == std::string::npos) {
        *error = "line " + std::to_string(startNumber) + ": section name without ']'";
        return false;
      }
      std::string name = Trim(line.substr(1, close - 1));
      current = -1;
      for (std::size_t i = 0; i < sections_.size(); ++i)
        if (SameName(sections_[i].name, name)) current = static_cast<int>(i);
      if (current < 0) {
        sections_.push_back({name, {}});
        current = static_cast<int>(sections_.size()) - 1;
      }
      continue;
    }
    if (current < 0) {
      *error = "line " + std::to_string(startNumber) + ": text before the first section";
      return false;
    }
    RawLine raw;
    std::string what;
    if (!Split(line, &raw, &what)) {
      *error = "line " + std::to_string(startNumber) + ": " + what;
      return false;
    }
    pending.push_back({current, std::move(raw), startNumber});
  }
  std::map<std::string, std::string> strings;
  for (const Pending& p : pending) {
    if (!SameName(sections_[p.section].name, "Strings") || !p.raw.hasKey) continue;
    std::string lower;
    for (char c : p.raw.key) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The last entry wins when a name is defined twice. Keys are lowercased here to match the
    // lookup in Substitute.
    strings[lower] = p.raw.fields.empty() ? "" : p.raw.fields[0];
  }
  for (const Pending& p : pending) {
    InfLine line;
    line.number = p.number;
    line.key = Substitute(p.raw.key, strings);
    for (std::size_t i = 0; i < p.raw.fields.size(); ++i)
      line.fields.push_back(p.raw.quoted[i] ? p.raw.fields[i] : Substitute(p.raw.fields[i], strings));
    sections_[p.section].lines.push_back(std::move(line));
  }
  return true;
}

bool InfFile::Load(const std::string& hostPath, std::string* error) {
  std::ifstream f(hostPath, std::ios::binary);
  if (!f) {
    *error = "cannot read " + hostPath;
    return false;
  }
  std::stringstream s;
  s << f.rdbuf();
  return Parse(s.str(), error);
}

// The pointer leads into sections_, so another Parse or the end of the InfFile invalidates it.
const std::vector<InfLine>* InfFile::Section(const std::string& name) const {
  for (const auto& s : sections_)
    if (SameName(s.name, name)) return &s.lines;
  return nullptr;
}

std::string InfFile::Value(const std::string& section, const std::string& key) const {
  // A line whose key matches but has no fields is passed over. The caller cannot tell an empty
  // first field from a missing key or section.
  if (const auto* lines = Section(section))
    for (const InfLine& l : *lines)
      if (SameName(l.key, key) && !l.fields.empty()) return l.fields[0];
  return {};
}

std::vector<std::string> InfFile::SectionNames() const {
  std::vector<std::string> names;
  for (const auto& s : sections_) names.push_back(s.name);
  return names;
}

}  // namespace lumora::devinstall
