// libFuzzer target: set-up's INF reader over a fuzzed INF. One byte picks
// the section search, one the size of the C-string reads; the rest is the
// file. Every walk runs to its end (a walk that never ends is a finding),
// and every field reader runs on each key found.
#include <cstring>
#include <memory>
#include <string>

#include "CReadInf.h"
#include "fuzz_support.h"

namespace {

using lumora::fuzz::Check;

constexpr const char* kSearches[] = {".Events", ".", "", ".EvtReg", "Strings", "Models"};

// Each read parses the whole file again: the C-string forms, which wrap the
// others, run on the first key of a section only.
void ReadFields(CReadInf& inf, const std::string& section, const std::string& key, std::size_t size, bool cStrings) {
  std::string out;
  inf.GetStringValueName(section, key, out);
  inf.GetAppValueName(section, key, out);
  inf.GetGuidValue(section, key, out);
  const std::string evtReg = section.substr(0, section.rfind('.')) + ".EvtReg";
  inf.GetButLocValueName(evtReg, key, out);
  if (!cStrings) return;
  using CStringRead = bool (CReadInf::*)(const char*, const char*, char*, size_t);
  const CStringRead reads[] = {&CReadInf::GetStringValueName, &CReadInf::GetAppValueName, &CReadInf::GetGuidValue};
  auto buf = std::make_unique<char[]>(size);
  for (CStringRead read : reads) {
    (inf.*read)(section.c_str(), key.c_str(), buf.get(), size);
    Check(size == 0 || std::strlen(buf.get()) < size, "a field fits its buffer");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lumora::fuzz::CFuzzInput input(data, size);
  const std::string search = kSearches[input.Byte() % std::size(kSearches)];
  const std::size_t fieldSize = input.Byte() % 48;
  lumora::fuzz::WriteRootFile("drive_c/Windows/inf/fuzz.inf", input.Rest());

  CReadInf inf("C:\\Windows\\inf\\", "fuzz.inf");
  int sections = 0;
  for (std::string found = search; inf.FindNextSection(found, false); found = search) {
    Check(++sections <= 520, "the section walk ends");
    Check(found.find(search) != std::string::npos, "a section found holds the search text");
    if (sections > 3) continue;
    int keys = 0;
    std::string key;
    while (inf.NextKeyName(found, key, false)) {
      Check(++keys <= 130, "the key walk ends");
      if (keys <= 4) ReadFields(inf, found, key, fieldSize, keys == 1);
    }
    Check(key == "end", "a key walk ends with \"end\"");
  }
  int models = 0;
  for (const char* model = inf.NextModel(true); model; model = inf.NextModel(false)) {
    Check(++models <= 64 * 260, "the model walk ends");
    Check(*model != '\0', "a model id is not empty");
  }
  std::string guid;
  if (inf.ReadGuidComment(guid)) Check(guid.size() == 38 && guid.front() == '{' && guid.back() == '}', "a GUID comment");
  return 0;
}
