/*
 * Turns script text into tokens on demand, with one position moving through the text. Next skips
 * blanks and comments, then chooses by the first character between numbers, strings, identifiers
 * and punctuators. RestOfLine reads raw text from the same position, so a caller can mix the two.
 * The line count has to follow every newline that is passed, in comments and continuations too,
 * because errors and tokens take their line from it. A separate flag remembers whether a line has
 * begun since the last token.
 */
#include "rc_lexer.h"

#include <cctype>

#include "lumora/cp1252.h"

namespace lumora::rc {
namespace {

// The cast is needed because isalpha is undefined for negative char values, which bytes above 0x7F
// may be.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr const char* kTwoCharPuncts[] = {"&&", "||", "==", "!=", "<=", ">=", "<<", ">>"};
constexpr const char* kOneCharPuncts = ",|(){}+-~&!*/%<>=^";

}  // namespace

// The result is the stored flag and not just what this call skipped, so it is also true at the
// start of the text and on a second call in a row. Newlines inside a block comment are counted but
// do not set it.
bool Lexer::SkipSpace() {
  while (!AtEnd()) {
    char c = m_text[m_at];
    if (c == '\n') {
      ++m_pos.line;
      m_newline = true;
      ++m_at;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++m_at;
    } else if (c == '/' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '/') {
      while (!AtEnd() && m_text[m_at] != '\n') ++m_at;
    } else if (c == '/' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '*') {
      std::size_t end = m_text.find("*/", m_at + 2);
      if (end == std::string::npos) throw CompileError(m_pos, "unterminated comment");
      for (std::size_t i = m_at; i < end; ++i) m_pos.line += m_text[i] == '\n';
      m_at = end + 2;
    } else {
      break;
    }
  }
  return m_newline;
}

std::string Lexer::RestOfLine() {
  std::string line;
  while (!AtEnd()) {
    char c = m_text[m_at];
    // compare shortens its range at the end of the text, so looking two or three characters ahead
    // needs no length check.
    if (c == '\\' && m_text.compare(m_at, 2, "\\\n") == 0) {
      m_at += 2;
      ++m_pos.line;
      continue;
    }
    if (c == '\\' && m_text.compare(m_at, 3, "\\\r\n") == 0) {
      m_at += 3;
      ++m_pos.line;
      continue;
    }
    // The newline is left in place, so the code below still counts it and ends the line.
    if (c == '/' && m_text.compare(m_at, 2, "//") == 0) {
      while (!AtEnd() && m_text[m_at] != '\n') ++m_at;
      continue;
    }
    if (c == '/' && m_text.compare(m_at, 2, "/*") == 0) {
      std::size_t end = m_text.find("*/", m_at + 2);
      if (end == std::string::npos) throw CompileError(m_pos, "unterminated comment");
      for (std::size_t i = m_at; i < end; ++i) m_pos.line += m_text[i] == '\n';
      m_at = end + 2;
      line += ' ';
      continue;
    }
    ++m_at;
    if (c == '\n') {
      ++m_pos.line;
      break;
    }
    if (c != '\r') line += c;
  }
  m_newline = true;
  return line;
}

Token Lexer::Next() {
  SkipSpace();
  Token tok;
  tok.pos = m_pos;
  if (AtEnd()) return tok;
  // Cleared only when a token follows; at the end of the text the flag keeps its value.
  m_newline = false;
  char c = m_text[m_at];
  if (std::isdigit(static_cast<unsigned char>(c))) return LexNumber();
  // Must come before the identifier test, which would otherwise take the L as a name and leave a
  // narrow string behind.
  if ((c == 'L' || c == 'l') && m_at + 1 < m_text.size() && m_text[m_at + 1] == '"') {
    m_at += 2;
    return LexString(true);
  }
  if (c == '"') {
    ++m_at;
    return LexString(false);
  }
  if (IsIdentStart(c)) {
    std::size_t start = m_at;
    while (!AtEnd() && IsIdentChar(m_text[m_at])) ++m_at;
    tok.kind = TokKind::Ident;
    tok.text = m_text.substr(start, m_at - start);
    return tok;
  }
  // Two-character marks are tried first, or "<<" would come out as two "<" tokens.
  for (const char* p : kTwoCharPuncts) {
    if (m_text.compare(m_at, 2, p) == 0) {
      m_at += 2;
      tok.kind = TokKind::Punct;
      tok.text = p;
      return tok;
    }
  }
  for (const char* p = kOneCharPuncts; *p; ++p) {
    if (c == *p) {
      ++m_at;
      tok.kind = TokKind::Punct;
      tok.text = std::string(1, c);
      return tok;
    }
  }
  throw CompileError(m_pos, std::string("unexpected character '") + c + "'");
}

// Reads decimal or 0x digits; a leading zero alone does not change the base, so 010 is ten. There
// is no sign here: "-5" is a punctuator and a number, joined later by the expression parser.
Token Lexer::LexNumber() {
  Token tok;
  tok.pos = m_pos;
  tok.kind = TokKind::Number;
  std::uint64_t v = 0;
  if (m_text.compare(m_at, 2, "0x") == 0 || m_text.compare(m_at, 2, "0X") == 0) {
    m_at += 2;
    if (AtEnd() || HexValue(m_text[m_at]) < 0) throw CompileError(m_pos, "bad hexadecimal number");
    while (!AtEnd() && HexValue(m_text[m_at]) >= 0) v = v * 16 + HexValue(m_text[m_at++]);
  } else {
    while (!AtEnd() && std::isdigit(static_cast<unsigned char>(m_text[m_at]))) v = v * 10 + (m_text[m_at++] - '0');
  }
  while (!AtEnd() && (m_text[m_at] == 'L' || m_text[m_at] == 'l' || m_text[m_at] == 'U' || m_text[m_at] == 'u')) {
    if (m_text[m_at] == 'L' || m_text[m_at] == 'l') tok.isLong = true;
    ++m_at;
  }
  // Rejects 12ab as a whole, where it would otherwise split into a number and a name.
  if (!AtEnd() && IsIdentChar(m_text[m_at])) throw CompileError(m_pos, "bad number");
  // Values are kept to 32 bits and are not negative: 0x100000001 becomes 1. Wrapping of the 64-bit
  // sum on longer input does not disturb these low bits.
  tok.value = static_cast<std::int64_t>(v & 0xFFFFFFFFu);
  return tok;
}

// Takes one character of the text and moves past all its bytes. ASCII bytes use the same path in
// both encodings.
char16_t Lexer::DecodeChar() {
  auto c = static_cast<unsigned char>(m_text[m_at++]);
  if (m_cp == CodePage::Cp1252 || c < 0x80) return Cp1252ToUnicode(c);
  // UTF-8: the Basic Multilingual Plane is all a resource text needs.
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  // A stray continuation byte has no start, and a four-byte sequence would not fit in one UTF-16
  // unit.
  if (extra < 0 || extra == 3) throw CompileError(m_pos, "bad UTF-8 in string");
  // The mask keeps the lead byte's payload. For C3 A9, extra is 1 and the mask 0x1F, leaving 3;
  // then 3 * 64 + 0x29 gives 0xE9.
  std::uint32_t cp = c & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if (AtEnd() || (static_cast<unsigned char>(m_text[m_at]) & 0xC0) != 0x80) throw CompileError(m_pos, "bad UTF-8 in string");
    cp = (cp << 6) | (static_cast<unsigned char>(m_text[m_at++]) & 0x3F);
  }
  return static_cast<char16_t>(cp);
}

// Expects the position just after the opening quote, with any L prefix already passed.
Token Lexer::LexString(bool wide) {
  Token tok;
  tok.pos = m_pos;
  tok.kind = TokKind::String;
  tok.wide = wide;
  // An escape gives a code unit of the string: a byte of the code page in a
  // narrow string, a UTF-16 unit in a wide one.
  auto unit = [&](std::uint32_t v) {
    // The same escape can differ by kind: "\x80" goes through the code page and gives the euro
    // sign U+20AC, while L"\x80" gives U+0080. This holds in a UTF-8 script too.
    tok.str += wide ? static_cast<char16_t>(v) : Cp1252ToUnicode(static_cast<unsigned char>(v));
  };
  for (;;) {
    if (AtEnd() || m_text[m_at] == '\n') throw CompileError(tok.pos, "unterminated string");
    char c = m_text[m_at];
    if (c == '"') {
      ++m_at;
      // A doubled quote stands for one quote, so "a""b" is a single string. Two separate strings
      // need something between them.
      if (!AtEnd() && m_text[m_at] == '"') {
        ++m_at;
        tok.str += u'"';
        continue;
      }
      return tok;
    }
    if (c != '\\') {
      tok.str += DecodeChar();
      continue;
    }
    ++m_at;
    if (AtEnd()) throw CompileError(tok.pos, "unterminated string");
    char e = m_text[m_at++];
    switch (e) {
      case 'n': tok.str += u'\n'; break;
      case 't': tok.str += u'\t'; break;
      case 'r': tok.str += u'\r'; break;
      case 'a': tok.str += u'\a'; break;
      case 'b': tok.str += u'\b'; break;
      case 'f': tok.str += u'\f'; break;
      case 'v': tok.str += u'\v'; break;
      case '\\': tok.str += u'\\'; break;
      case '"': tok.str += u'"'; break;
      case '\'': tok.str += u'\''; break;
      case 'x':
      case 'X': {
        std::uint32_t v = 0;
        int digits = 0;
        // The digit limit matches the size of one unit, so a narrow "\x414" is the letter A
        // followed by the character 4.
        while (digits < (wide ? 4 : 2) && !AtEnd() && HexValue(m_text[m_at]) >= 0) {
          v = v * 16 + HexValue(m_text[m_at++]);
          ++digits;
        }
        if (!digits) throw CompileError(tok.pos, "bad \\x escape");
        unit(v);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          std::uint32_t v = e - '0';
          // At most three octal digits in all: \101 is 65, the letter A. \0 puts a NUL into the
          // string without ending it.
          for (int i = 0; i < 2 && !AtEnd() && m_text[m_at] >= '0' && m_text[m_at] <= '7'; ++i) v = v * 8 + (m_text[m_at++] - '0');
          unit(v);
        } else {
          throw CompileError(tok.pos, std::string("unknown escape \\") + e);
        }
    }
  }
}

}  // namespace lumora::rc
