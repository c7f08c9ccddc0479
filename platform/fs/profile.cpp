// Profile files, read whole and rewritten whole under a file lock, so
// processes that write one file in turn lose nothing.
#include "win/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_file.h"
#include "win/errors.h"
#include "win/strings.h"

namespace fs = std::filesystem;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

bool SameName(const std::string& a, const char* b) { return _stricmp(a.c_str(), b) == 0; }

struct Line {
  enum Kind { kOther, kSection, kEntry } kind = kOther;
  std::string text;  // as in the file, without its line end
  std::string name;  // section or key, trimmed
  std::string value; // after '=', trimmed
  bool hasEquals = false;
};

// One pass over the lines: section headers, the entries inside sections,
// and everything else (comments, blanks, lines before the first section).
std::vector<Line> Parse(const std::string& content) {
  std::vector<Line> lines;
  bool inSection = false;
  for (size_t start = 0; start < content.size();) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    Line line;
    line.text = content.substr(start, end - start);
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    start = end + 1;
    const std::string trimmed = Trim(line.text);
    if (!trimmed.empty() && trimmed[0] == '[') {
      const size_t close = trimmed.find(']');
      line.kind = Line::kSection;
      line.name = Trim(std::string_view(trimmed).substr(1, close == std::string::npos ? std::string::npos : close - 1));
      inSection = true;
    } else if (inSection && !trimmed.empty() && trimmed[0] != ';') {
      line.kind = Line::kEntry;
      const size_t eq = trimmed.find('=');
      line.hasEquals = eq != std::string::npos;
      line.name = Trim(std::string_view(trimmed).substr(0, eq));
      if (line.hasEquals) line.value = Trim(std::string_view(trimmed).substr(eq + 1));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Calls fn(index) for each entry of the sections named `section` (sections
// of one name count as one), in file order, until fn returns true.
template <class Fn>
void ForEachEntry(const std::vector<Line>& lines, const char* section, Fn fn) {
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == Line::kSection) inside = SameName(lines[i].name, section);
    else if (inside && lines[i].kind == Line::kEntry && fn(i)) return;
  }
}

bool HasSection(const std::vector<Line>& lines, const char* section) {
  for (const auto& l : lines) {
    if (l.kind == Line::kSection && SameName(l.name, section)) return true;
  }
  return false;
}

std::string Unquote(const std::string& v) {
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
  return v;
}

// A bare file name lives in the Windows folder.
std::optional<fs::path> ProfilePath(LPCSTR path, DWORD* error) {
  if (!path) {
    *error = ERROR_INVALID_PARAMETER;
    return std::nullopt;
  }
  std::string win(path);
  if (win.find_first_of("\\/:") == std::string::npos) win = "C:\\Windows\\" + win;
  return lumora::ResolveFilePath(win, error);
}

std::string ReadAll(int fd) {
  std::string content;
  char chunk[8192];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR);) {
    if (n > 0) content.append(chunk, static_cast<size_t>(n));
  }
  return content;
}

// The file's text, empty when it cannot be read.
std::string ReadProfile(LPCSTR path) {
  DWORD error = 0;
  auto host = ProfilePath(path, &error);
  if (!host) return {};
  int fd = open(host->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  flock(fd, LOCK_SH);
  std::string content = ReadAll(fd);
  close(fd);
  return content;
}

DWORD CopyValue(const std::string& value, LPSTR buf, DWORD size) {
  if (size == 0) return 0;
  const size_t n = value.size() < size ? value.size() : size - 1;
  value.copy(buf, n);
  buf[n] = '\0';
  return static_cast<DWORD>(n);
}

// Items each ending in a NUL, and one NUL more; a list that does not fit is
// cut with its two NULs in the last bytes and returns size - 2.
DWORD CopyList(const std::vector<std::string>& items, LPSTR buf, DWORD size) {
  if (size == 0) return 0;
  if (size == 1) {
    buf[0] = '\0';
    return 0;
  }
  size_t pos = 0;
  for (const auto& item : items) {
    if (pos + item.size() + 2 > size) {
      // Filled to size - 1 already, nothing of this item fits: the earlier
      // items keep their NULs and the list ends there.
      const size_t room = pos + 2 <= size ? size - 2 - pos : 0;
      item.copy(buf + pos, room);
      buf[size - 2] = '\0';
      buf[size - 1] = '\0';
      return size - 2;
    }
    item.copy(buf + pos, item.size());
    pos += item.size();
    buf[pos++] = '\0';
  }
  buf[pos] = '\0';
  if (pos == 0) buf[1] = '\0';
  return static_cast<DWORD>(pos);
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, DWORD size, LPCSTR path) {
  if (!buf || size == 0) return 0;
  const std::vector<Line> lines = Parse(ReadProfile(path));
  std::vector<std::string> items;
  if (!section) {
    for (const auto& l : lines) {
      if (l.kind != Line::kSection) continue;
      bool seen = false;
      for (const auto& s : items) seen = seen || _stricmp(s.c_str(), l.name.c_str()) == 0;
      if (!seen) items.push_back(l.name);
    }
    return CopyList(items, buf, size);
  }
  if (!key) {
    ForEachEntry(lines, section, [&](size_t i) {
      items.push_back(lines[i].name);
      return false;
    });
    return CopyList(items, buf, size);
  }
  const std::string wanted = Trim(key);
  const Line* found = nullptr;
  ForEachEntry(lines, section, [&](size_t i) {
    if (SameName(lines[i].name, wanted.c_str())) found = &lines[i];
    return found != nullptr;
  });
  if (found) return CopyValue(Unquote(found->value), buf, size);
  std::string fallback = def ? def : "";
  while (!fallback.empty() && IsBlank(fallback.back())) fallback.pop_back();
  return CopyValue(fallback, buf, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT def, LPCSTR path) {
  char buf[64];
  // The default text marks a missing key, since no number reads as it.
  if (GetPrivateProfileStringA(section, key, "\x01", buf, sizeof buf, path) == 1 && buf[0] == '\x01') {
    return static_cast<UINT>(def);
  }
  return static_cast<UINT>(std::strtol(buf, nullptr, 10));
}

DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buf, DWORD size, LPCSTR path) {
  if (!buf || !section) return 0;
  const std::vector<Line> lines = Parse(ReadProfile(path));
  std::vector<std::string> items;
  ForEachEntry(lines, section, [&](size_t i) {
    items.push_back(lines[i].hasEquals ? lines[i].name + "=" + lines[i].value : lines[i].name);
    return false;
  });
  return CopyList(items, buf, size);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR path) {
  if (!section) {
    // All three null asks for a flush of the cache, which there is not.
    SetLastError(key || value ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS);
    return key || value ? FALSE : TRUE;
  }
  DWORD error = 0;
  auto host = ProfilePath(path, &error);
  if (!host) {
    SetLastError(error);
    return FALSE;
  }
  if (lumora::IsReadOnly(*host)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  int fd = open(host->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : lumora::Win32ErrorOf(errno));
    return FALSE;
  }
  flock(fd, LOCK_EX);
  const std::string content = ReadAll(fd);
  std::vector<Line> lines = Parse(content);

  auto entryLine = [&] {
    Line l;
    l.kind = Line::kEntry;
    l.text = std::string(key) + "=" + value;
    return l;
  };
  if (!key) {
    // The section goes with everything up to the next section.
    std::vector<Line> kept;
    bool dropping = false;
    for (auto& l : lines) {
      if (l.kind == Line::kSection) dropping = SameName(l.name, section);
      if (!dropping) kept.push_back(std::move(l));
    }
    lines = std::move(kept);
  } else {
    const std::string wanted = Trim(key);
    size_t match = lines.size(), lastEntry = lines.size();
    ForEachEntry(lines, section, [&](size_t i) {
      lastEntry = i;
      if (SameName(lines[i].name, wanted.c_str())) match = i;
      return match != lines.size();
    });
    if (match != lines.size()) {
      if (value) lines[match] = entryLine();
      else lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(match));
    } else if (value && HasSection(lines, section)) {
      if (lastEntry == lines.size()) {
        for (size_t i = 0; i < lines.size(); ++i) {
          if (lines[i].kind == Line::kSection && SameName(lines[i].name, section)) {
            lastEntry = i;
            break;
          }
        }
      }
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastEntry) + 1, entryLine());
    } else if (value) {
      Line header;
      header.kind = Line::kSection;
      header.text = std::string("[") + section + "]";
      lines.push_back(header);
      lines.push_back(entryLine());
    }
  }

  std::string out;
  for (const auto& l : lines) out += l.text + "\r\n";
  bool ok = true;
  if (out != content) {
    ok = ftruncate(fd, 0) == 0;
    for (size_t off = 0; ok && off < out.size();) {
      ssize_t w = pwrite(fd, out.data() + off, out.size() - off, static_cast<off_t>(off));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) off += static_cast<size_t>(w);
    }
  }
  const int err = errno;
  close(fd);
  if (!ok) {
    SetLastError(lumora::Win32ErrorOf(err));
    return FALSE;
  }
  return TRUE;
}
