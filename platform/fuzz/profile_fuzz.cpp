// libFuzzer target: the profile functions over a fuzzed INI/INF file. Three
// bytes choose the buffer sizes, the rest is the file. Every list form and
// single read goes into a heap block of exactly the size passed, so a write
// past it is caught, and a list or value cut short must be the start of the
// whole one with the terminators Windows gives.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "win/profile.h"

namespace {

using lumora::fuzz::Check;

constexpr const char* kFile = "C:\\Windows\\fuzz.ini";

using Reader = std::function<DWORD(LPSTR, DWORD)>;

// The whole of a list, read into a buffer that holds any list of the file.
std::string WholeList(const Reader& read, std::size_t fileSize) {
  const DWORD size = static_cast<DWORD>(2 * fileSize + 16);
  std::string buf(size, '\0');
  const DWORD n = read(buf.data(), size);
  Check(n + 2 <= size, "a list of the file fits the big buffer");
  return buf.substr(0, n + 1);  // the items and the list's last NUL
}

// A list read at `size`: the whole list when it fits, else its first
// size - 2 bytes and two NULs, with size - 2 returned.
void CheckList(const Reader& read, DWORD size, const std::string& whole) {
  auto buf = std::make_unique<char[]>(size);
  const DWORD n = read(buf.get(), size);
  if (size < 2) {
    Check(n == 0 && (size == 0 || buf[0] == '\0'), "a list in a buffer of 0 or 1 byte");
    return;
  }
  if (whole.size() <= size) {
    Check(n == whole.size() - 1, "a list that fits returns its length");
    Check(std::memcmp(buf.get(), whole.data(), whole.size()) == 0, "a list that fits is copied whole");
    Check(n == 0 ? buf[1] == '\0' : buf[n - 1] == '\0', "a list ends in two NULs");
    return;
  }
  Check(n == size - 2, "a list cut short returns size - 2");
  Check(std::memcmp(buf.get(), whole.data(), size - 2) == 0, "a list cut short is the start of the whole list");
  Check(buf[size - 2] == '\0' && buf[size - 1] == '\0', "a list cut short ends in two NULs");
}

void CheckValue(const char* section, const char* key, const char* def, DWORD size, std::size_t fileSize) {
  std::string whole(fileSize + 64, '\0');
  const DWORD w = GetPrivateProfileStringA(section, key, def, whole.data(), static_cast<DWORD>(whole.size()), kFile);
  Check(w < whole.size(), "a value fits the big buffer");
  auto buf = std::make_unique<char[]>(size);
  const DWORD n = GetPrivateProfileStringA(section, key, def, buf.get(), size, kFile);
  if (size == 0) {
    Check(n == 0, "a value in no buffer");
    return;
  }
  Check(n == std::min<DWORD>(w, size - 1), "a value is cut at size - 1");
  Check(std::memcmp(buf.get(), whole.data(), n) == 0 && buf[n] == '\0', "a value cut short is its start");
}

// The names of a list, at most `limit` of them.
std::vector<std::string> Names(const std::string& list, std::size_t limit) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size() && list[at] && names.size() < limit; at += names.back().size() + 1) {
    names.emplace_back(list.c_str() + at);
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lumora::fuzz::CFuzzInput input(data, size);
  // Small and odd sizes, one around a typical section, and the 4-byte probe.
  const DWORD sizes[] = {static_cast<DWORD>(input.Byte() % 24), static_cast<DWORD>(input.Byte() % 64 + 1),
                         static_cast<DWORD>(input.Byte() * 5 % 1041), 4};
  const std::string_view file = input.Rest();
  lumora::fuzz::WriteRootFile("drive_c/Windows/fuzz.ini", file);

  const Reader sectionNames = [](LPSTR b, DWORD n) { return GetPrivateProfileStringA(nullptr, nullptr, "", b, n, kFile); };
  const std::string sections = WholeList(sectionNames, file.size());
  for (DWORD s : sizes) CheckList(sectionNames, s, sections);

  // Each call parses the whole file again, so the reads are few: the lists
  // of the first sections (the first one's lines with the 4-byte probe),
  // the values of their first keys, and one missing key's default.
  const std::vector<std::string> names = Names(sections, 3);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const char* section = names[i].c_str();
    const Reader keyNames = [&](LPSTR b, DWORD n) { return GetPrivateProfileStringA(section, nullptr, "", b, n, kFile); };
    const Reader lines = [&](LPSTR b, DWORD n) { return GetPrivateProfileSectionA(section, b, n, kFile); };
    const std::string keys = WholeList(keyNames, file.size());
    CheckList(keyNames, sizes[i % 4], keys);
    CheckList(lines, sizes[(i + 3) % 4], WholeList(lines, file.size()));
    const std::vector<std::string> first = Names(keys, 2);
    for (std::size_t k = 0; k < first.size(); ++k) CheckValue(section, first[k].c_str(), "", sizes[(i + k + 1) % 4], file.size());
    if (i == 0) {
      CheckValue(section, "\x01missing", " dflt \t", sizes[2], file.size());
      GetPrivateProfileIntA(section, first.empty() ? "k" : first[0].c_str(), -1, kFile);
    }
  }
  return 0;
}
