// Reading a token list: a cursor with the script's keyword tests, and the
// integer expressions of scripts and #if lines (C operators and precedence).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "rc_common.h"

namespace lumora::rc {

class TokenCursor {
 public:
  explicit TokenCursor(const std::vector<Token>& tokens) : m_tokens(tokens) {}
  const Token& Peek(std::size_t ahead = 0) const;
  const Token& Take();
  bool AtEnd() const { return Peek().kind == TokKind::End; }
  bool IsPunct(std::string_view p, std::size_t ahead = 0) const;
  bool AcceptPunct(std::string_view p);
  void ExpectPunct(std::string_view p);
  // Keywords are matched in any case.
  bool IsKeyword(std::string_view upper, std::size_t ahead = 0) const;
  bool AcceptKeyword(std::string_view upper);
  // BEGIN or '{'; END or '}'.
  bool IsBegin() const { return IsPunct("{") || IsKeyword("BEGIN"); }
  bool IsEnd() const { return IsPunct("}") || IsKeyword("END"); }
  // True while a body's items go on; the end of the text before its END is
  // an error.
  bool BeforeEnd();
  void ExpectBegin();
  void ExpectEnd();
  [[noreturn]] void Fail(const std::string& message) const;

 private:
  const std::vector<Token>& m_tokens;
  std::size_t m_at = 0;
};

// An integer expression. *isLong tells whether a number in it had an L
// suffix. Identifiers are an error unless unknownIsZero (as on #if lines).
std::int64_t ParseExpression(TokenCursor& cur, bool* isLong = nullptr, bool unknownIsZero = false);
// A style: terms joined by '|', each one set, or with NOT cleared, over base.
std::uint32_t ParseStyle(TokenCursor& cur, std::uint32_t base);
// True when the next token can start an expression.
bool StartsExpression(const TokenCursor& cur);

}  // namespace lumora::rc
