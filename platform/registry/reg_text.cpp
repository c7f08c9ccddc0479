/*
 * Reads and writes registry keys as .reg text and converts the times and encodings this needs. On
 * the way in, Parser decodes the text to UTF-8, joins continued hex lists and adds each value to
 * the latest KeyBlock, stopping at the first error. On the way out, AppendKeyTree writes a key,
 * its time and its values before its subkeys, so that order attaches each value to the right key
 * when read back. Names are held in Windows-1252 and string data in UTF-16LE, while the text built
 * here is UTF-8. A value that cannot be written exactly in a plain form goes out as a hex list.
 */
#include "reg_text.h"

#include <array>
#include <cstdio>

#include "lumora/clock.h"
#include "lumora/cp1252.h"
#include "win/registry.h"

namespace lumora::reg {
namespace {

constexpr std::string_view kLastWriteTag = ";LastWrite=";
constexpr std::size_t kHexLineWidth = 76;  // regedit wraps its hex lists near 80 columns

// Root names a file may use, long and short, and the long name each stands for.
struct RootName {
  std::string_view name;
  std::string_view root;
};
constexpr std::array<RootName, 6> kRootNames = {{
    {kLocalMachine, kLocalMachine},
    {"HKLM", kLocalMachine},
    {kCurrentUser, kCurrentUser},
    {"HKCU", kCurrentUser},
    {kClassesRoot, kClassesRoot},
    {"HKCR", kClassesRoot},
}};

// "name"=hex(N): tags of the types regedit writes as hex lists.
constexpr std::string_view HexTag(DWORD type) {
  // An empty tag tells AppendValueLine to spell out the type number itself.
  switch (type) {
    case REG_BINARY: return "hex:";
    case REG_EXPAND_SZ: return "hex(2):";
    case REG_MULTI_SZ: return "hex(7):";
    default: return {};
  }
}

// A carriage return is stripped only at the end, which is what makes files with CRLF line ends
// readable.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Folds a to z only and does not depend on the locale, which is enough for the ASCII names in
// kRootNames.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ASCII text has the same bytes in UTF-8 and Windows-1252, so callers may skip the conversion when
// this is true.
bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The whole text as UTF-8 lines: a UTF-16LE file is converted, a UTF-8 mark dropped.
bool DecodeText(std::string_view text, std::string* utf8) {
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE) {
    std::u16string units;
    // The low byte comes first: 41 00 gives U+0041. An odd last byte is not read here and makes
    // the size test below fail.
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
      units += static_cast<char16_t>(static_cast<unsigned char>(text[i]) |
                                     (static_cast<unsigned char>(text[i + 1]) << 8));
    }
    return (text.size() % 2 == 0) && Utf16ToUtf8(units, utf8);
  }
  // The bytes are not checked as UTF-8 at this point. Names beyond ASCII and quoted data are
  // checked later, when they are converted.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  *utf8 = std::string(text);
  return true;
}

// A name or path from the file (UTF-8) as Windows-1252; false when it has a character 1252 lacks.
bool ToAnsiName(std::string_view utf8, std::string* ansi) {
  if (IsAscii(utf8)) {
    ansi->assign(utf8);
    return true;
  }
  std::u16string units;
  if (!Utf8ToUtf16(utf8, &units)) return false;
  ansi->clear();
  // The first character without a 1252 code ends the conversion, leaving the part done so far in
  // ansi, so callers must not use it after false.
  for (char16_t u : units) {
    int b = UnicodeToCp1252(u);
    if (b < 0) return false;
    *ansi += static_cast<char>(b);
  }
  return true;
}

std::vector<BYTE> Utf16Bytes(std::u16string_view units) {
  std::vector<BYTE> bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t u : units) {
    bytes.push_back(static_cast<BYTE>(u & 0xFF));
    bytes.push_back(static_cast<BYTE>(u >> 8));
  }
  return bytes;
}

void AppendQuoted(std::string_view utf8, std::string* out) {
  *out += '"';
  while (!utf8.empty()) {
    // Copies the run up to the next backslash or quote in one go, then that character with a
    // backslash before it. The text a\b is written as "a\\b", the form ParseQuoted undoes.
    std::size_t special = utf8.find_first_of("\\\"");
    *out += utf8.substr(0, special);
    if (special == std::string_view::npos) break;
    *out += '\\';
    *out += utf8[special];
    utf8.remove_prefix(special + 1);
  }
  *out += '"';
}

// A 1252 name as the file's UTF-8, without a copy for the usual ASCII name.
void AppendUtf8Name(std::string_view ansi, std::string* out) {
  if (IsAscii(ansi)) {
    *out += ansi;
  } else {
    *out += Cp1252ToUtf8(ansi);
  }
}

void AppendDigits(unsigned value, int width, std::string* out) {
  // Digits are collected from the last to the first and then written in reverse. The value 7 with
  // width 2 gives 07, and a value wider than the width is not cut: 12345 with width 4 stays 12345.
  // The buffer holds the 10 digits of the largest 32-bit value.
  char buf[12];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value || n < width);
  while (n) *out += buf[--n];
}

// A REG_SZ that regedit can write as "text": UTF-16 ending in its one NUL, with no
// other NUL and no line break.
bool AsQuotedString(const std::vector<BYTE>& data, std::string* utf8) {
  // Each false here sends the value to a hex list, which keeps its exact bytes. 41 00 00 00 is
  // written as "A", but 41 00 alone has no final NUL, and the quoted form could not show that.
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  std::u16string units;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  if (units.back() != 0) return false;
  units.pop_back();
  for (char16_t u : units) {
    if (u == 0 || u == '\r' || u == '\n') return false;
  }
  // An unpaired surrogate fails here and so ends up in a hex list as well.
  return Utf16ToUtf8(units, utf8);
}

// Makes one pass over the text. The last entry of blocks_ is the only context between lines: times
// and values go to it. Fail returns false so that callers can pass it straight up, and blocks
// finished before an error stay in the vector.
class Parser {
 public:
  Parser(std::string_view source, std::vector<KeyBlock>* blocks, std::string* error)
      : source_(source), blocks_(blocks), error_(error) {}

  bool Run(std::string_view text) {
    std::string utf8;
    if (!DecodeText(text, &utf8)) return Fail(1, "not UTF-8 or UTF-16 text");
    // The lines are views into utf8, so that string must stay alive and unchanged until the loop
    // below ends.
    std::vector<std::string_view> lines;
    std::string_view rest = utf8;
    while (!rest.empty()) {
      std::size_t nl = rest.find('\n');
      lines.push_back(rest.substr(0, nl));
      rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    }
    if (lines.empty() || Trim(lines[0]) != kRegHeader) {
      return Fail(1, "expected the header \"" + std::string(kRegHeader) + "\"");
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
      // Taken before continuation lines are joined, so an error in a long hex list names the line
      // where the value starts.
      int lineNo = static_cast<int>(i + 1);
      std::string logical(Trim(lines[i]));
      // A hex list goes on over lines ending in a backslash.
      while (!logical.empty() && logical.back() == '\\' && IsHexValueLine(logical)) {
        logical.pop_back();
        if (++i >= lines.size()) return Fail(lineNo, "the file ends inside a hex list");
        logical += Trim(lines[i]);
      }
      if (!ParseLine(logical, lineNo)) return false;
    }
    return true;
  }

 private:
  bool Fail(int line, const std::string& what) {
    *error_ = std::string(source_) + ":" + std::to_string(line) + ": " + what;
    return false;
  }

  // A value line that may go on: its data is a hex list (a string never ends in a bare backslash).
  static bool IsHexValueLine(std::string_view line) {
    return !line.empty() && (line[0] == '"' || line[0] == '@') && line.find("hex") != std::string_view::npos;
  }

  bool ParseLine(std::string_view line, int lineNo) {
    if (line.empty()) return true;
    // Must come before the test for ';', because the tag starts with one and the time would
    // otherwise be skipped as a comment.
    if (line.substr(0, kLastWriteTag.size()) == kLastWriteTag) return ParseLastWrite(line, lineNo);
    if (line[0] == ';') return true;
    if (line[0] == '[') return ParseKeyLine(line, lineNo);
    if (line[0] == '"' || line[0] == '@') return ParseValueLine(line, lineNo);
    return Fail(lineNo, "not a key, value or comment line");
  }

  bool ParseLastWrite(std::string_view line, int lineNo) {
    if (blocks_->empty()) return Fail(lineNo, "a last-write time before any key");
    // The time belongs to the key line most recently read. A second time for the same key replaces
    // the first.
    KeyBlock& block = blocks_->back();
    if (!ParseFileTime(Trim(line.substr(kLastWriteTag.size())), &block.lastWrite)) {
      return Fail(lineNo, "bad last-write time (expected YYYY-MM-DDThh:mm:ss.fffffffZ)");
    }
    block.hasLastWrite = true;
    return true;
  }

  bool ParseKeyLine(std::string_view line, int lineNo) {
    if (line.back() != ']') return Fail(lineNo, "a key line must end with ']'");
    // A lone '[' has failed the test above, so the line has at least two characters and the
    // subtraction cannot wrap.
    std::string_view inner = line.substr(1, line.size() - 2);
    KeyBlock block;
    block.line = lineNo;
    if (!inner.empty() && inner[0] == '-') {
      block.remove = true;
      inner.remove_prefix(1);
    }
    std::string ansi;
    if (!ToAnsiName(inner, &ansi)) return Fail(lineNo, "a key name with characters outside Windows-1252");
    std::vector<std::string> parts = SplitKeyPath(ansi);
    if (parts.empty()) return Fail(lineNo, "an empty key name");
    // Short and long names both end up as the long one: hklm\Software gives the root kLocalMachine
    // and the path {Software}. HKEY_CLASSES_ROOT stays a root of its own here and is not turned
    // into Software\Classes.
    for (const auto& root : kRootNames) {
      if (EqualsNoCase(parts[0], root.name)) block.root = root.root;
    }
    if (block.root.empty()) return Fail(lineNo, "unknown root key \"" + parts[0] + "\"");
    if (block.remove && parts.size() == 1) return Fail(lineNo, "a root key cannot be removed");
    block.path.assign(parts.begin() + 1, parts.end());
    blocks_->push_back(std::move(block));
    return true;
  }

  // A quoted string at the start of text: its contents unescaped, and how many characters it took.
  bool ParseQuoted(std::string_view text, int lineNo, std::string* out, std::size_t* used) {
    out->clear();
    // Starts after the opening quote. The count in used takes in both quotes, so "ab"= gives 4 and
    // the caller goes on at the equals sign.
    for (std::size_t i = 1; i < text.size(); ++i) {
      char c = text[i];
      if (c == '"') {
        *used = i + 1;
        return true;
      }
      if (c == '\\') {
        if (++i >= text.size()) break;
        if (text[i] != '\\' && text[i] != '"') {
          return Fail(lineNo, std::string("unknown escape \\") + text[i] + " in a string (write \\\\ for a backslash)");
        }
        c = text[i];
      }
      *out += c;
    }
    return Fail(lineNo, "a string without its closing quote");
  }

  bool ParseValueLine(std::string_view line, int lineNo) {
    if (blocks_->empty()) return Fail(lineNo, "a value before any key");
    ValueLine value;
    // Right for '@', which is one character long and leaves the name empty. ParseQuoted replaces
    // it for a quoted name.
    std::size_t pos = 1;
    if (line[0] == '"') {
      std::string utf8;
      if (!ParseQuoted(line, lineNo, &utf8, &pos)) return false;
      if (!ToAnsiName(utf8, &value.name)) return Fail(lineNo, "a value name with characters outside Windows-1252");
    }
    std::string_view rest = Trim(line.substr(pos));
    if (rest.empty() || rest[0] != '=') return Fail(lineNo, "expected '=' after the value name");
    rest = Trim(rest.substr(1));
    if (!ParseData(rest, lineNo, &value)) return false;
    if (blocks_->back().remove) return Fail(lineNo, "a value under a removed key");
    // Added only once the whole line has parsed, so a bad line leaves no half-filled value in the
    // block.
    blocks_->back().values.push_back(std::move(value));
    return true;
  }

  bool ParseData(std::string_view data, int lineNo, ValueLine* value) {
    // "name"=- asks for the value to be removed and carries neither type nor data.
    if (data == "-") {
      value->remove = true;
      return true;
    }
    if (!data.empty() && data[0] == '"') {
      std::string utf8;
      std::size_t used = 0;
      if (!ParseQuoted(data, lineNo, &utf8, &used)) return false;
      if (!Trim(data.substr(used)).empty()) return Fail(lineNo, "text after the closing quote");
      std::u16string units;
      if (!Utf8ToUtf16(utf8, &units)) return Fail(lineNo, "a string that is not UTF-8");
      // The quoted form leaves out the final NUL that AsQuotedString took off, so it is put back:
      // "A" becomes 41 00 00 00.
      units += u'\0';
      value->type = REG_SZ;
      value->data = Utf16Bytes(units);
      return true;
    }
    if (data.substr(0, 6) == "dword:") {
      std::string_view digits = data.substr(6);
      // Exactly eight digits fill a DWORD, so the shifts below cannot lose any. dword:0000002a
      // gives 42, stored as 2a 00 00 00.
      if (digits.size() != 8) return Fail(lineNo, "dword: needs 8 hex digits");
      DWORD v = 0;
      for (char c : digits) {
        int d = HexDigit(c);
        if (d < 0) return Fail(lineNo, "dword: needs 8 hex digits");
        v = (v << 4) | static_cast<DWORD>(d);
      }
      value->type = REG_DWORD;
      value->data = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                     static_cast<BYTE>(v >> 24)};
      return true;
    }
    if (data.substr(0, 3) == "hex") return ParseHex(data.substr(3), lineNo, value);
    return Fail(lineNo, "value data must be \"string\", dword:, hex: or hex(type):");
  }

  // After "hex": ":" or "(type):", then bytes as two hex digits separated by commas.
  bool ParseHex(std::string_view s, int lineNo, ValueLine* value) {
    value->type = REG_BINARY;
    if (!s.empty() && s[0] == '(') {
      std::size_t close = s.find(')');
      // close is also the number of type digits plus one: 1 means empty parentheses, and above 9
      // means more than the eight digits a DWORD can hold.
      if (close == std::string_view::npos || close == 1 || close > 9) return Fail(lineNo, "bad hex(type)");
      DWORD type = 0;
      for (char c : s.substr(1, close - 1)) {
        int d = HexDigit(c);
        if (d < 0) return Fail(lineNo, "bad hex(type)");
        type = (type << 4) | static_cast<DWORD>(d);
      }
      value->type = type;
      s.remove_prefix(close + 1);
    }
    if (s.empty() || s[0] != ':') return Fail(lineNo, "expected ':' after hex");
    s.remove_prefix(1);
    std::size_t i = 0;
    // An empty list is valid and gives no bytes. Blanks may stand around a byte but not between
    // its two digits, and a comma must be followed by another byte.
    while (true) {
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      if (i >= s.size()) break;
      int hi = HexDigit(s[i]);
      // Becomes -1 when the text ends after one digit, so a half byte is refused without reading
      // past the end.
      int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
      if (hi < 0 || lo < 0) return Fail(lineNo, "hex bytes must be pairs of hex digits separated by commas");
      value->data.push_back(static_cast<BYTE>(hi * 16 + lo));
      i += 2;
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      if (i >= s.size()) break;
      if (s[i] != ',') return Fail(lineNo, "hex bytes must be pairs of hex digits separated by commas");
      if (++i >= s.size()) return Fail(lineNo, "a hex list ending in a comma");
    }
    return true;
  }

  std::string_view source_;
  std::vector<KeyBlock>* blocks_;
  std::string* error_;
};

void AppendHexList(std::string_view prefix, const std::vector<BYTE>& data, std::string* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Measured from the prefix, so the value name already in out does not count towards the width.
  std::size_t lineStart = out->size();
  *out += prefix;
  for (std::size_t i = 0; i < data.size(); ++i) {
    *out += kDigits[data[i] >> 4];
    *out += kDigits[data[i] & 15];
    // Leaves before the comma, since ParseHex refuses a list that ends in one.
    if (i + 1 == data.size()) break;
    *out += ',';
    // Breaks only after a comma, so a byte is not split. With the prefix hex: the first line ends
    // after 25 bytes, as 4 + 25 * 3 = 79 is the first length above 76.
    if (out->size() - lineStart > kHexLineWidth) {
      *out += "\\\n  ";
      // Goes back by two so that the indent counts as part of the new line.
      lineStart = out->size() - 2;
    }
  }
}

}  // namespace

bool ParseRegText(std::string_view text, std::string_view source, std::vector<KeyBlock>* blocks, std::string* error) {
  // Results of an earlier call are dropped. After a failure the vector holds the keys read before
  // the bad line, so the return value must be checked first.
  blocks->clear();
  return Parser(source, blocks, error).Run(text);
}

std::string RegFileHeader() { return std::string(kRegHeader) + "\n\n"; }

std::string ValueLineText(const Value& value) {
  std::string line;
  AppendValueLine(value, &line);
  return line;
}

void AppendValueLine(const Value& value, std::string* out) {
  std::string& line = *out;
  // The unnamed value is written as @, which the parser reads back as an empty name.
  if (value.name.empty()) {
    line += '@';
  } else if (IsAscii(value.name)) {
    AppendQuoted(value.name, &line);
  } else {
    AppendQuoted(Cp1252ToUtf8(value.name), &line);
  }
  line += '=';
  std::string utf8;
  // The short forms are used only when they lose nothing. A REG_SZ that cannot be quoted has no
  // tag in HexTag and goes out as hex(1):, and a REG_DWORD that is not four bytes long as hex(4):.
  if (value.type == REG_SZ && AsQuotedString(value.data, &utf8)) {
    AppendQuoted(utf8, &line);
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    char buf[16];
    // The stored bytes are little-endian, so 2a 00 00 00 prints as 0000002a. The top byte is made
    // a DWORD before the shift because a BYTE is promoted to int, where a set high bit would land
    // in the sign.
    std::snprintf(buf, sizeof buf, "dword:%08x",
                  value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (static_cast<DWORD>(value.data[3]) << 24));
    line += buf;
  } else if (std::string_view tag = HexTag(value.type); !tag.empty()) {
    AppendHexList(tag, value.data, &line);
  } else {
    char typed[24];
    // The type is printed in hex without padding, as ParseHex reads it: type 11 gives hex(b):.
    std::snprintf(typed, sizeof typed, "hex(%x):", value.type);
    AppendHexList(typed, value.data, &line);
  }
}

namespace {

// nameUtf8 holds the key's full name; each subkey appends its part and takes it off again.
void AppendKeyTree(const Key& key, std::string* nameUtf8, bool recursive, std::string* out) {
  *out += '[';
  *out += *nameUtf8;
  *out += "]\n";
  *out += kLastWriteTag;
  AppendFileTime(key.LastWrite(), out);
  *out += '\n';
  for (const Value& value : key.Values()) {
    AppendValueLine(value, out);
    *out += '\n';
  }
  *out += '\n';
  if (!recursive) return;
  for (const auto& sub : key.Subkeys()) {
    // One buffer serves the whole walk, so the length is noted here and restored after the
    // subkey's tree is written. Otherwise the next sibling would appear below this one.
    std::size_t keep = nameUtf8->size();
    *nameUtf8 += '\\';
    AppendUtf8Name(sub->Name(), nameUtf8);
    AppendKeyTree(*sub, nameUtf8, true, out);
    nameUtf8->resize(keep);
  }
}

}  // namespace

void AppendKeyText(const Key& key, const std::string& fullName, bool recursive, std::string* out) {
  std::string name;
  // Converted once here; below this key only the added part of each name needs converting.
  AppendUtf8Name(fullName, &name);
  AppendKeyTree(key, &name, recursive, out);
}

std::string FileTimeText(FILETIME ft) {
  std::string text;
  AppendFileTime(ft, &text);
  return text;
}

void AppendFileTime(FILETIME ft, std::string* out) {
  std::uint64_t v = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // A FILETIME counts 100 ns steps from 1601, so 10000000 steps make a second, and 11644473600
  // seconds separate 1601 from 1970. A count of 116444736000000000 gives 0 seconds, the start of
  // 1970.
  auto secs = static_cast<std::int64_t>(v / 10000000) - 11644473600LL;
  SYSTEMTIME st = clock::FromSeconds(secs, 0);
  AppendDigits(st.wYear, 4, out);
  *out += '-';
  AppendDigits(st.wMonth, 2, out);
  *out += '-';
  AppendDigits(st.wDay, 2, out);
  *out += 'T';
  AppendDigits(st.wHour, 2, out);
  *out += ':';
  AppendDigits(st.wMinute, 2, out);
  *out += ':';
  AppendDigits(st.wSecond, 2, out);
  *out += '.';
  // Taken from the raw count, because the milliseconds of a SYSTEMTIME would lose the last four
  // digits. All seven are needed to read back the same FILETIME.
  AppendDigits(static_cast<unsigned>(v % 10000000), 7, out);
  *out += 'Z';
}

bool ParseFileTime(std::string_view text, FILETIME* ft) {
  // Each field: its digits (the year may have up to 5) and the character after it.
  struct Field {
    unsigned minDigits, maxDigits;
    char after;
  };
  constexpr Field kFields[] = {{4, 5, '-'}, {2, 2, '-'}, {2, 2, 'T'}, {2, 2, ':'}, {2, 2, ':'}, {2, 2, '.'}, {7, 7, 'Z'}};
  unsigned v[7] = {};
  std::size_t pos = 0;
  for (std::size_t f = 0; f < 7; ++f) {
    unsigned digits = 0;
    // Stopping at maxDigits also keeps the sum small enough for an unsigned. A digit too many is
    // then met where the separator should be and fails the test below.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < kFields[f].maxDigits) {
      v[f] = v[f] * 10 + static_cast<unsigned>(text[pos++] - '0');
      ++digits;
    }
    if (digits < kFields[f].minDigits || pos >= text.size() || text[pos++] != kFields[f].after) return false;
  }
  // Nothing may follow the final Z.
  if (pos != text.size()) return false;
  // Years before 1601 would give a negative count, which a FILETIME cannot hold.
  if (v[0] < 1601 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59 || v[5] > 59) return false;
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(v[0]);
  st.wMonth = static_cast<WORD>(v[1]);
  st.wDay = static_cast<WORD>(v[2]);
  st.wHour = static_cast<WORD>(v[3]);
  st.wMinute = static_cast<WORD>(v[4]);
  st.wSecond = static_cast<WORD>(v[5]);
  // The reverse of AppendFileTime. The seven digits of the fraction are already 100 ns steps and
  // are added unscaled.
  std::uint64_t t = static_cast<std::uint64_t>(clock::ToSeconds(st) + 11644473600LL) * 10000000ull + v[6];
  ft->dwLowDateTime = static_cast<DWORD>(t);
  ft->dwHighDateTime = static_cast<DWORD>(t >> 32);
  return true;
}

bool Utf8ToUtf16(std::string_view utf8, std::u16string* out) {
  out->clear();
  for (std::size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    // The lead byte tells the length. A continuation byte in this place, or a byte from 0xF8 up,
    // gives 0 and is refused, as is a sequence cut off by the end of the text.
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > utf8.size()) return false;
    // The mask keeps the payload of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. E2 82 AC gives 2, then 0x82, then 0x20AC.
    std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(utf8[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest code point for each length, which rules out overlong forms: C0 80 decodes to 0,
    // below the 0x80 that two bytes require.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
      cp -= 0x10000;
      *out += static_cast<char16_t>(0xD800 + (cp >> 10));
      *out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return true;
}

bool Utf16ToUtf8(std::u16string_view utf16, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    std::uint32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate must be followed at once by a low one. Failure leaves the text converted
      // so far in out.
      if (i + 1 >= utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF) return false;
      // Also steps over the low surrogate. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return true;
}

}  // namespace lumora::reg
