// VERSIONINFO compiles to the VS_VERSIONINFO tree as Windows lays it out:
// every block is WORD wLength, WORD wValueLength, WORD wType (1 text,
// 0 binary), its key in UTF-16 with a NUL, padding to a DWORD, its value,
// and its children, each starting on a DWORD. The root's key is
// "VS_VERSION_INFO" and its value the 52-byte VS_FIXEDFILEINFO.
#include <memory>

#include "rc_script.h"

namespace lumora::rc {
namespace {

constexpr std::uint32_t kSignature = 0xFEEF04BD;
constexpr std::uint32_t kStrucVersion = 0x00010000;

struct Block {
  std::u16string key;
  bool text = false;
  std::vector<std::uint8_t> value;
  std::uint16_t valueLength = 0;  // characters for text, bytes for binary
  std::vector<Block> children;
};

void Write(ByteWriter& out, const Block& b, const Token& at) {
  out.Align(4);
  std::size_t start = out.Size();
  out.U16(0);
  out.U16(b.valueLength);
  out.U16(b.text ? 1 : 0);
  out.Text(b.key);
  out.Align(4);
  out.bytes.insert(out.bytes.end(), b.value.begin(), b.value.end());
  for (const Block& child : b.children) Write(out, child, at);
  std::size_t length = out.Size() - start;
  if (length > 0xFFFF) throw CompileError(at.pos, "version information too large");
  out.PutU16At(start, static_cast<std::uint16_t>(length));
}

// VALUE "key", values: texts make a text value (with its NUL), numbers a
// binary one (WORDs, or DWORDs with an L suffix).
Block ParseValue(TokenCursor& cur) {
  Block b;
  const Token at = cur.Peek();
  b.key = ReadString(cur);
  ByteWriter value;
  bool sawText = false, sawNumber = false;
  std::u16string text;
  while (cur.AcceptPunct(",")) {
    if (cur.Peek().kind == TokKind::String) {
      text += ReadString(cur);
      sawText = true;
    } else {
      bool isLong = false;
      auto v = static_cast<std::uint32_t>(ParseExpression(cur, &isLong));
      if (isLong) value.U32(v);
      else value.U16(static_cast<std::uint16_t>(v));
      sawNumber = true;
    }
  }
  if (sawText && sawNumber) throw CompileError(at.pos, "a VALUE holds texts or numbers, not both");
  if (sawText) {
    b.text = true;
    value.Text(text);
    b.valueLength = static_cast<std::uint16_t>(text.size() + 1);
  } else {
    b.valueLength = static_cast<std::uint16_t>(value.Size());
  }
  b.value = std::move(value.bytes);
  return b;
}

std::vector<Block> ParseChildren(TokenCursor& cur, int depth) {
  if (depth > 8) cur.Fail("blocks nested too deeply");
  std::vector<Block> children;
  cur.ExpectBegin();
  while (cur.BeforeEnd()) {
    if (cur.AcceptKeyword("BLOCK")) {
      Block b;
      b.key = ReadString(cur);
      b.text = true;
      b.children = ParseChildren(cur, depth + 1);
      children.push_back(std::move(b));
    } else if (cur.AcceptKeyword("VALUE")) {
      children.push_back(ParseValue(cur));
    } else {
      cur.Fail("expected BLOCK or VALUE");
    }
  }
  cur.ExpectEnd();
  return children;
}

// "a, b, c, d" as the two DWORDs a.b and c.d.
void ParseQuad(TokenCursor& cur, std::uint32_t& ms, std::uint32_t& ls) {
  std::uint32_t part[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    if (i && !cur.AcceptPunct(",")) break;
    part[i] = static_cast<std::uint32_t>(ParseExpression(cur)) & 0xFFFF;
  }
  ms = (part[0] << 16) | part[1];
  ls = (part[2] << 16) | part[3];
}

}  // namespace

std::vector<std::uint8_t> ParseVersionInfo(TokenCursor& cur, std::uint16_t& language) {
  const Token at = cur.Peek();
  std::uint32_t fixed[13] = {kSignature, kStrucVersion};
  SkipMemoryOptions(cur);
  while (!cur.IsBegin()) {
    if (cur.AcceptKeyword("FILEVERSION")) ParseQuad(cur, fixed[2], fixed[3]);
    else if (cur.AcceptKeyword("PRODUCTVERSION")) ParseQuad(cur, fixed[4], fixed[5]);
    else if (cur.AcceptKeyword("FILEFLAGSMASK")) fixed[6] = static_cast<std::uint32_t>(ParseExpression(cur));
    else if (cur.AcceptKeyword("FILEFLAGS")) fixed[7] = static_cast<std::uint32_t>(ParseExpression(cur));
    else if (cur.AcceptKeyword("FILEOS")) fixed[8] = static_cast<std::uint32_t>(ParseExpression(cur));
    else if (cur.AcceptKeyword("FILETYPE")) fixed[9] = static_cast<std::uint32_t>(ParseExpression(cur));
    else if (cur.AcceptKeyword("FILESUBTYPE")) fixed[10] = static_cast<std::uint32_t>(ParseExpression(cur));
    else if (!ParseCommonOption(cur, language)) cur.Fail("expected a VERSIONINFO statement or BEGIN");
  }
  Block root;
  root.key = u"VS_VERSION_INFO";
  ByteWriter value;
  for (std::uint32_t v : fixed) value.U32(v);
  root.value = std::move(value.bytes);
  root.valueLength = 52;
  root.children = ParseChildren(cur, 0);
  ByteWriter out;
  Write(out, root, at);
  return std::move(out.bytes);
}

}  // namespace lumora::rc
