// A reader of INF files as device installation reads them: sections in file
// order, lines of an optional key and comma-separated fields, quoted fields,
// ";" comments, "\" line continuation and %strings% from [Strings].
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumora::devinstall {

struct InfLine {
  std::string key;                  // empty for a line without "="
  std::vector<std::string> fields;  // quotes removed, strings substituted
  int number = 0;                   // line in the file, from 1
};

class InfFile {
 public:
  // Parses the text; false with "line N: what" for malformed input.
  bool Parse(const std::string& text, std::string* error);
  bool Load(const std::string& hostPath, std::string* error);
  // The lines of a section (names compared without regard to case); null when missing.
  const std::vector<InfLine>* Section(const std::string& name) const;
  // The first field of the section's line with this key; empty when none.
  std::string Value(const std::string& section, const std::string& key) const;
  std::vector<std::string> SectionNames() const;

 private:
  struct SectionData {
    std::string name;
    std::vector<InfLine> lines;
  };
  std::vector<SectionData> sections_;
};

}  // namespace lumora::devinstall
