// The tokens of a resource script line by line: numbers, identifiers,
// string literals (with the script's escapes) and punctuators.
#pragma once

#include <string>

#include "rc_common.h"

namespace lumora::rc {

// The script's text encoding: Windows-1252 unless "#pragma code_page(65001)".
enum class CodePage { Cp1252, Utf8 };

class Lexer {
 public:
  Lexer(const std::string& text, SourcePos pos, CodePage cp) : m_text(text), m_pos(std::move(pos)), m_cp(cp) {}
  // The next token of the text (End at its end). Newlines are skipped and
  // counted; comments are skipped.
  Token Next();
  // Skips blanks and comments; true when the next character starts a new line.
  bool SkipSpace();
  bool AtEnd() const { return m_at >= m_text.size(); }
  char Peek() const { return AtEnd() ? '\0' : m_text[m_at]; }
  void Advance() { ++m_at; m_newline = false; }
  // The rest of the current line (after '\' continuations), consumed with its newline.
  std::string RestOfLine();
  int Line() const { return m_pos.line; }
  void SetCodePage(CodePage cp) { m_cp = cp; }

 private:
  Token LexNumber();
  Token LexString(bool wide);
  char16_t DecodeChar();

  const std::string& m_text;
  SourcePos m_pos;
  CodePage m_cp;
  std::size_t m_at = 0;
  bool m_newline = true;
};

}  // namespace lumora::rc
