// Scripts in the registry and records in the system root.
#include "standin/script.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "lumora/cp1252.h"
#include "lumora/sysroot.h"
#include "win/registry.h"

namespace standin {
namespace {

// Added to the rights at each open and create, so a 64-bit process does not land in the other
// registry view and miss what a 32-bit one wrote.
constexpr REGSAM kView = KEY_WOW64_32KEY;

// Owns one open script key for the length of a call. A failure shows only as a null get(), which
// callers test before they use the handle. Copying is off because two owners would close the same
// handle twice.
class Key {
 public:
  Key(std::string_view name, bool create, REGSAM sam) {
    const std::string path = ScriptKeyPath(name);
    // The setters create the key on first use; reads and deletions only open it, so they leave no
    // empty key behind.
    LSTATUS rc = create ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, sam | kView, nullptr,
                                          &m_h, nullptr)
                        : RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, sam | kView, &m_h);
    if (rc != ERROR_SUCCESS) m_h = nullptr;
  }
  ~Key() {
    if (m_h) RegCloseKey(m_h);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return m_h; }

 private:
  HKEY m_h = nullptr;
};

// The value's bytes when it has that type.
std::optional<std::string> Raw(std::string_view name, const char* value, DWORD wanted) {
  Key key(name, false, KEY_QUERY_VALUE);
  if (!key.get()) return std::nullopt;
  DWORD type = 0, size = 0;
  // Without a buffer the first query gives just the type and the size, so a value of another type
  // is refused before its bytes are read.
  if (RegQueryValueExA(key.get(), value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != wanted)
    return std::nullopt;
  std::string data(size, '\0');
  if (RegQueryValueExA(key.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // The second query writes back the size it copied, which can be smaller if the value changed in
  // between.
  data.resize(size);
  return data;
}

// Stores the bytes as given, so callers must add the NULs that REG_SZ and REG_MULTI_SZ need.
bool SetRaw(std::string_view name, const char* value, DWORD type, const std::string& data) {
  Key key(name, true, KEY_SET_VALUE);
  return key.get() && RegSetValueExA(key.get(), value, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                     static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
}

std::filesystem::path RecordFile(std::string_view name) {
  auto folder = lumora::HostPath("C:\\Windows\\Temp\\StandIns");
  // Opening or removing an empty path merely fails, so without a host folder records are dropped
  // and read back as none.
  if (!folder) return {};
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  return *folder / (std::string(name) + ".log");
}

// Tabs, line ends and the escape character itself become %XX.
std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    // A tab (0x09) becomes %09 and a percent sign (0x25) becomes %25. Escaping the percent sign
    // too lets Unescape tell an escape from text that only looks like one.
    if (c == '\t' || c == '\n' || c == '\r' || c == '%') {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      out += '%';
      out += kDigits[static_cast<unsigned char>(c) >> 4];
      out += kDigits[c & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // For "%09" the two hex digits stand at i + 1 and i + 2, and the loop's own step passes the
    // last of them. A percent sign with fewer than two characters after it is kept as it stands.
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string ScriptKeyPath(std::string_view name) { return "Software\\StandIns\\" + std::string(name); }

std::optional<DWORD> ScriptDword(std::string_view name, const char* value) {
  auto raw = Raw(name, value, REG_DWORD);
  if (!raw || raw->size() != 4) return std::nullopt;
  DWORD v = 0;
  // The lowest byte is stored first, so the loop starts at the highest: 03 00 00 00 gives 3. The
  // cast keeps a byte such as FF from widening to -1 and setting the upper bits.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>((*raw)[i]);
  return v;
}

std::optional<std::string> ScriptString(std::string_view name, const char* value) {
  auto raw = Raw(name, value, REG_SZ);
  if (!raw) return std::nullopt;
  // The stored size counts the terminator, so the text is cut at the first NUL; data without one
  // is kept whole.
  raw->resize(raw->find('\0') == std::string::npos ? raw->size() : raw->find('\0'));
  return raw;
}

std::optional<std::vector<std::string>> ScriptStrings(std::string_view name, const char* value) {
  auto raw = Raw(name, value, REG_MULTI_SZ);
  if (!raw) return std::nullopt;
  // Every string ends with its NUL; an empty one inside the list is kept.
  std::vector<std::string> out;
  std::size_t start = 0;
  std::string_view all(*raw);
  // Takes off the NUL that ends the list but leaves the one that ends the last string. For "a",
  // NUL, "b", NUL, NUL the loop then sees four bytes and gives "a" and "b"; with the fifth it
  // would add an empty string.
  if (all.size() >= 2 && all.substr(all.size() - 2) == std::string_view("\0\0", 2)) all.remove_suffix(1);
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string_view::npos) end = all.size();
    out.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::string> ScriptValueNames(std::string_view name) {
  std::vector<std::string> out;
  Key key(name, false, KEY_QUERY_VALUE);
  if (!key.get()) return out;
  char buf[260];
  for (DWORD i = 0;; ++i) {
    // Set again on each pass, because RegEnumValueA takes the buffer size in n and returns the
    // name's length there.
    DWORD n = sizeof buf;
    if (RegEnumValueA(key.get(), i, buf, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(buf, n);
  }
  return out;
}

bool SetScriptDword(std::string_view name, const char* value, DWORD data) {
  std::string bytes;
  // Lowest byte first, the order ScriptDword reads: 0x8000FFFF is stored as FF FF 00 80.
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((data >> (8 * i)) & 0xFF);
  return SetRaw(name, value, REG_DWORD, bytes);
}

bool SetScriptString(std::string_view name, const char* value, std::string_view data) {
  return SetRaw(name, value, REG_SZ, std::string(data) + '\0');
}

bool SetScriptStrings(std::string_view name, const char* value, const std::vector<std::string>& data) {
  std::string bytes;
  for (const std::string& s : data) bytes += s + '\0';
  bytes += '\0';
  return SetRaw(name, value, REG_MULTI_SZ, bytes);
}

bool ClearScriptValue(std::string_view name, const char* value) {
  Key key(name, false, KEY_SET_VALUE);
  return key.get() && RegDeleteValueA(key.get(), value) == ERROR_SUCCESS;
}

void Record(std::string_view name, const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + Escape(fields[i]);
  line += '\n';
  // One write of an O_APPEND file, so the lines of several processes never mix.
  int fd = open(RecordFile(name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line.data(), line.size());
  (void)ignored;
  close(fd);
}

std::vector<std::vector<std::string>> Records(std::string_view name) {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(RecordFile(name));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Splits before it unescapes, so an escaped tab stays inside its field. The part after the
    // last tab is added below, even when it is empty.
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(Unescape(std::string_view(line).substr(start, tab - start)));
    fields.push_back(Unescape(std::string_view(line).substr(start)));
    out.push_back(std::move(fields));
  }
  return out;
}

void ClearRecords(std::string_view name) {
  std::error_code ec;
  std::filesystem::remove(RecordFile(name), ec);
}

std::string Hex(DWORD value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(value));
  return buf;
}

std::string Narrow(const char16_t* text) {
  std::string out;
  // Null text gives an empty string. A surrogate pair becomes two question marks, since each half
  // is looked up alone.
  for (const char16_t* p = text; p && *p; ++p) {
    int c = lumora::UnicodeToCp1252(*p);
    out += c < 0 ? '?' : static_cast<char>(c);
  }
  return out;
}

std::u16string Widen(std::string_view text) {
  std::u16string out;
  for (char c : text) out += lumora::Cp1252ToUnicode(static_cast<unsigned char>(c));
  return out;
}

}  // namespace standin
