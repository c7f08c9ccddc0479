// The regedit 5 text form of keys and values: what the hive files hold and
// what lumora-reg imports and exports. Files are UTF-8 (a UTF-16LE file with
// its byte-order mark, as regedit saves it, is read too).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "key_tree.h"
#include "win/types.h"

namespace lumora::reg {

inline constexpr std::string_view kRegHeader = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kLocalMachine = "HKEY_LOCAL_MACHINE";
inline constexpr std::string_view kCurrentUser = "HKEY_CURRENT_USER";
inline constexpr std::string_view kClassesRoot = "HKEY_CLASSES_ROOT";

struct ValueLine {
  std::string name;  // Windows-1252; "" for @
  bool remove = false;  // "name"=-
  DWORD type = 0;
  std::vector<BYTE> data;
};

// One "[key]" or "[-key]" line and the lines below it.
struct KeyBlock {
  std::string_view root;  // kLocalMachine, kCurrentUser or kClassesRoot
  std::vector<std::string> path;  // below the root, Windows-1252
  bool remove = false;
  bool hasLastWrite = false;  // a ";LastWrite=" line followed the key line
  FILETIME lastWrite{};
  std::vector<ValueLine> values;
  int line = 0;
};

// Parses regedit 5 text; on a fault returns false with error "source:line: what".
bool ParseRegText(std::string_view text, std::string_view source, std::vector<KeyBlock>* blocks,
                  std::string* error);

// The header line and a blank line, as every file starts.
std::string RegFileHeader();
// Appends key, named fullName ("HKEY_LOCAL_MACHINE\..."), and with `recursive` every key below it.
void AppendKeyText(const Key& key, const std::string& fullName, bool recursive, std::string* out);
// "name"=data as the file holds it.
std::string ValueLineText(const Value& value);
void AppendValueLine(const Value& value, std::string* out);
// A FILETIME as "2024-05-01T12:34:56.1234567Z" (UTC, exact to 100 ns), and back.
std::string FileTimeText(FILETIME ft);
void AppendFileTime(FILETIME ft, std::string* out);
bool ParseFileTime(std::string_view text, FILETIME* ft);

// UTF-16 <-> UTF-8 for string data; false on text that is not well formed.
bool Utf8ToUtf16(std::string_view utf8, std::u16string* out);
bool Utf16ToUtf8(std::u16string_view utf16, std::string* out);

}  // namespace lumora::reg
