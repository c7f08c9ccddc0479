// Folder searches with Windows wildcards.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host_file.h"
#include "lumora/cp1252.h"
#include "lumora/handles.h"
#include "lumora/sysroot.h"
#include "win/errors.h"
#include "win/files.h"

namespace fs = std::filesystem;

namespace {

// Names compare as the file system compares them: ASCII and the 1252 Latin-1
// letters without regard to case.
unsigned char Fold(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  // Maps 0xE0-0xFE to 0xC0-0xDE, so 0xE9 becomes 0xC9. 0xF7 is the division sign and would turn
  // into the multiplication sign, so it stays as it is.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  return c;
}

// '*' is any run of characters, '?' any one.
bool Matches(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    // Tested before the literal comparison, so a '*' in the pattern is a wildcard whatever the
    // name holds. The star first stands for nothing; its place is noted for a later retry.
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || Fold(static_cast<unsigned char>(pattern[p])) ==
                                         Fold(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching resumes behind it. For
      // "a*c" and "abbc", the star grows over both b's before c fits. Earlier stars never need
      // another try, so there is no recursion.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// "*.*" is every name, and "name.*" also matches "name" without an extension.
bool MatchesWindows(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  if (Matches(pattern, name)) return true;
  // "readme.*" is tried again as "readme". The size check keeps a bare ".*" from shrinking to an
  // empty pattern.
  return pattern.size() > 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         Matches(pattern.substr(0, pattern.size() - 2), name);
}

FILETIME FileTimeOf(const timespec& ts) {
  // A FILETIME counts steps of 100 ns from 1601 and a timespec counts from 1970, so the seconds
  // are shifted before scaling. The division drops what is left below 100 ns: 250 ns add 2.
  const std::uint64_t v = (static_cast<std::uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull +
                          static_cast<std::uint64_t>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

WIN32_FIND_DATAA EntryOf(const std::string& ansiName, const struct stat& st) {
  WIN32_FIND_DATAA d{};
  d.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if ((st.st_mode & 0222) == 0) d.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  // The creation time is filled with the time of last modification.
  d.ftCreationTime = FileTimeOf(st.st_mtim);
  d.ftLastAccessTime = FileTimeOf(st.st_atim);
  d.ftLastWriteTime = FileTimeOf(st.st_mtim);
  if (!S_ISDIR(st.st_mode)) {
    d.nFileSizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_size) >> 32);
    d.nFileSizeLow = static_cast<DWORD>(st.st_size);
  }
  // copy adds no terminator. The structure starts zeroed and at most MAX_PATH - 1 characters go
  // in, so the name always ends in a zero; a longer one is cut.
  ansiName.copy(d.cFileName, MAX_PATH - 1);
  return d;
}

// Holds the complete result of a search, gathered by FindFirstFileA, and the index of the next
// entry to hand out. Later changes in the folder do not show up in a running search.
class FindObject final : public lumora::KernelObject {
 public:
  explicit FindObject(std::vector<WIN32_FIND_DATAA> entries) : m_entries(std::move(entries)) {}
  bool Next(WIN32_FIND_DATAA* out) {
    if (m_next >= m_entries.size()) return false;
    *out = m_entries[m_next++];
    return true;
  }

 private:
  std::vector<WIN32_FIND_DATAA> m_entries;
  size_t m_next = 0;
};

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string_view whole(pattern);
  // "C:\data\*.txt" splits into the folder "C:\data\" and the name "*.txt". The separator stays
  // with the folder, so that a root remains "C:\". A pattern without a separator searches the
  // current folder, and one that ends in a separator has an empty name and finds nothing.
  const size_t cut = whole.find_last_of("\\/");
  const std::string_view name = cut == std::string_view::npos ? whole : whole.substr(cut + 1);
  const std::string folderName = cut == std::string_view::npos ? "." : std::string(whole.substr(0, cut + 1));
  auto folder = lumora::HostPath(folderName);
  std::error_code ec;
  if (!folder || !fs::is_directory(*folder, ec)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<std::pair<std::string, WIN32_FIND_DATAA>> found;
  struct stat st{};
  if (!name.empty() && lumora::WindowsPath(*folder).size() > 3) {  // below a drive's root
    // directory_iterator leaves these two out, so they are added by hand. They stay out of the
    // sort below and thus come first, even before names starting with '!' or '-'.
    for (const char* dots : {".", ".."}) {
      if (MatchesWindows(name, dots) && stat((*folder / dots).c_str(), &st) == 0) {
        found.emplace_back(dots, EntryOf(dots, st));
      }
    }
  }
  std::vector<std::pair<std::string, WIN32_FIND_DATAA>> entries;
  for (fs::directory_iterator it(*folder, ec), end; !name.empty() && !ec && it != end; it.increment(ec)) {
    std::string ansi = lumora::Utf8ToCp1252(it->path().filename().string());
    // Names are matched in code page 1252, like the caller's pattern. An entry that stat cannot
    // reach, such as a link without a target, is left out.
    if (!MatchesWindows(name, ansi) || stat(it->path().c_str(), &st) != 0) continue;
    std::string key;
    // Sorting by the folded name makes the order ignore case: "apple" comes before "Banana", which
    // plain byte order would reverse.
    for (char c : ansi) key += static_cast<char>(Fold(static_cast<unsigned char>(c)));
    entries.emplace_back(key, EntryOf(ansi, st));
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  found.insert(found.end(), entries.begin(), entries.end());
  if (found.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<WIN32_FIND_DATAA> list;
  for (auto& [key, entry] : found) list.push_back(entry);
  auto search = std::make_shared<FindObject>(std::move(list));
  // Cannot fail, as an empty result has returned above. It uses up the first entry, so
  // FindNextFileA goes on with the second.
  search->Next(data);
  return lumora::InsertHandle(std::move(search));
}

BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
  auto search = lumora::LookupHandleAs<FindObject>(find);
  if (!search) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!search->Next(data)) {
    // The normal end of a search; callers tell it from a bad handle by this code.
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  // The type is checked before anything is removed, so a handle of another kind passed here by
  // mistake stays open.
  if (!lumora::LookupHandleAs<FindObject>(find) || !lumora::RemoveHandle(find)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
