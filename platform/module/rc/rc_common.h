// Shared pieces of the resource compiler: tokens, errors, the compiled
// resources and a little-endian byte writer.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora::rc {

// Where a token or a statement came from, for messages.
struct SourcePos {
  std::string file;
  int line = 0;
};

// A fault in the script; the compiler reports it as "file:line: error: ...".
class CompileError : public std::runtime_error {
 public:
  CompileError(const SourcePos& pos, const std::string& message)
      : std::runtime_error(pos.file + ":" + std::to_string(pos.line) + ": error: " + message) {}
};

enum class TokKind { End, Number, String, Ident, Punct };

struct Token {
  TokKind kind = TokKind::End;
  std::string text;       // identifier or punctuator
  std::int64_t value = 0; // number
  bool isLong = false;    // number with an L suffix (a DWORD in data)
  std::u16string str;     // string literal, escapes resolved
  bool wide = false;      // L"..."
  SourcePos pos;
};

// A resource type or name: an integer id, or a text (upper case).
struct ResKey {
  std::uint32_t id = 0;
  std::u16string text;
  bool operator==(const ResKey&) const = default;
};

struct Resource {
  ResKey type;
  ResKey name;
  std::uint16_t language = 0;
  std::vector<std::uint8_t> data;
  SourcePos pos;
};

class ByteWriter {
 public:
  std::vector<std::uint8_t> bytes;
  void U8(std::uint8_t v) { bytes.push_back(v); }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v));
    U8(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  // UTF-16 text with its NUL.
  void Text(const std::u16string& s) {
    for (char16_t c : s) U16(c);
    U16(0);
  }
  void Align(std::size_t n) {
    while (bytes.size() % n) U8(0);
  }
  void PutU16At(std::size_t at, std::uint16_t v) {
    bytes[at] = static_cast<std::uint8_t>(v);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void PutU32At(std::size_t at, std::uint32_t v) {
    PutU16At(at, static_cast<std::uint16_t>(v));
    PutU16At(at + 2, static_cast<std::uint16_t>(v >> 16));
  }
  std::size_t Size() const { return bytes.size(); }
};


}  // namespace lumora::rc
