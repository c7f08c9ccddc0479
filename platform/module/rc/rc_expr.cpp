/*
 * Walks a token list and evaluates integer expressions from it. The cursor only moves forward,
 * through Take and the Accept and Expect calls built on it, and the parser shares the caller's
 * cursor, so reading resumes right after the last token an expression used. ParseExpression
 * evaluates a whole expression with one parser, while ParseStyle makes a new one for every term.
 * Errors leave as CompileError through Fail, which describes the current token, so checks call it
 * before taking the token at fault.
 */
#include "rc_expr.h"

#include <cctype>

namespace lumora::rc {
namespace {

// The second argument must already be upper case. The cast matters because toupper is undefined
// for negative char values.
bool EqualsUpper(const std::string& text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) return false;
  }
  return true;
}

// Evaluates while it parses, without building a tree. An instance serves one expression, or one
// term of a style, since isLong and the depth build up in it.
class ExprParser {
 public:
  ExprParser(TokenCursor& cur, bool unknownIsZero) : m_cur(cur), m_unknownIsZero(unknownIsZero) {}
  // Becomes true once any number read has the suffix, wherever it stands in the expression.
  bool isLong = false;

  // Binary levels from the loosest; each entry lists its operators.
  std::int64_t Level(int level) {
    static constexpr std::string_view kLevels[][4] = {
        {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="}, {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
    constexpr int kCount = sizeof(kLevels) / sizeof(kLevels[0]);
    if (level == kCount) return Unary();
    std::int64_t v = Level(level + 1);
    for (;;) {
      std::string_view op;
      for (std::string_view candidate : kLevels[level]) {
        // Rows shorter than four are filled with empty views, which must not match. The lexer
        // delivers "<<" as one token, so "<" cannot match half of it.
        if (!candidate.empty() && m_cur.IsPunct(candidate)) op = candidate;
      }
      if (op.empty()) return v;
      m_cur.Take();
      std::int64_t r = Level(level + 1);
      v = Apply(op, v, r);
    }
  }

 private:
  std::int64_t Apply(std::string_view op, std::int64_t a, std::int64_t b) {
    if (op == "||") return a || b;
    if (op == "&&") return a && b;
    if (op == "|") return a | b;
    if (op == "^") return a ^ b;
    if (op == "&") return a & b;
    if (op == "==") return a == b;
    if (op == "!=") return a != b;
    if (op == "<") return a < b;
    if (op == ">") return a > b;
    if (op == "<=") return a <= b;
    if (op == ">=") return a >= b;
    // Shifting by a negative count or by 64 or more is undefined in C++, so those give 0. The
    // shift itself is done unsigned to avoid signed overflow; +, - and * do the same.
    if (op == "<<") return (b < 0 || b > 63) ? 0 : static_cast<std::int64_t>(static_cast<std::uint64_t>(a) << b);
    if (op == ">>") return (b < 0 || b > 63) ? 0 : a >> b;
    if (op == "+") return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
    if (op == "-") return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
    if (op == "*") return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
    // Only / and % get this far, and zero must be ruled out before either is computed.
    if (b == 0) m_cur.Fail("division by zero");
    // The one quotient that does not fit wraps, as the other operators do.
    if (b == -1) return op == "/" ? Negate(a) : 0;
    return op == "/" ? a / b : a % b;
  }

  static std::int64_t Negate(std::int64_t v) {
    return static_cast<std::int64_t>(std::uint64_t{0} - static_cast<std::uint64_t>(v));
  }

  // Each parenthesis and unary operator recurses; the bound keeps a hostile
  // script from running the compiler out of stack.
  std::int64_t Unary() {
    // The depth counts open nesting, not length: a long sum returns to the same depth after each
    // operand. It is not restored when an error is thrown, as the parser is then abandoned.
    if (++m_depth > kMaxDepth) m_cur.Fail("expression nested too deeply");
    const std::int64_t v = Operand();
    --m_depth;
    return v;
  }

  std::int64_t Operand() {
    // The operand of a sign is again a Unary, so signs can be chained as in -~1 and bind tighter
    // than any binary operator.
    if (m_cur.AcceptPunct("-")) return Negate(Unary());
    if (m_cur.AcceptPunct("+")) return Unary();
    if (m_cur.AcceptPunct("~")) return ~Unary();
    if (m_cur.AcceptPunct("!")) return !Unary();
    if (m_cur.AcceptPunct("(")) {
      std::int64_t v = Level(0);
      m_cur.ExpectPunct(")");
      return v;
    }
    const Token& t = m_cur.Peek();
    if (t.kind == TokKind::Number) {
      // The reference stays valid after Take, because it points into the token list and not into
      // the cursor.
      isLong |= t.isLong;
      m_cur.Take();
      return t.value;
    }
    if (t.kind == TokKind::Ident && m_unknownIsZero) {
      m_cur.Take();
      return 0;
    }
    if (t.kind == TokKind::Ident) m_cur.Fail("unknown name '" + t.text + "'");
    m_cur.Fail("expected a number");
  }

  static constexpr int kMaxDepth = 256;

  TokenCursor& m_cur;
  bool m_unknownIsZero;
  int m_depth = 0;
};

}  // namespace

// Looking past the end is allowed and gives the End token again, so callers may look ahead without
// checking the length.
const Token& TokenCursor::Peek(std::size_t ahead) const {
  static const Token kEnd;
  std::size_t i = m_at + ahead;
  if (i < m_tokens.size()) return m_tokens[i];
  // The preprocessor ends every list with an End token that knows the place.
  return m_tokens.empty() ? kEnd : m_tokens.back();
}

const Token& TokenCursor::Take() {
  const Token& t = Peek();
  // Stops at the list's size, so repeated calls at the end keep returning End.
  if (m_at < m_tokens.size()) ++m_at;
  return t;
}

bool TokenCursor::IsPunct(std::string_view p, std::size_t ahead) const {
  const Token& t = Peek(ahead);
  return t.kind == TokKind::Punct && t.text == p;
}

bool TokenCursor::AcceptPunct(std::string_view p) {
  if (!IsPunct(p)) return false;
  Take();
  return true;
}

void TokenCursor::ExpectPunct(std::string_view p) {
  if (!AcceptPunct(p)) Fail("expected '" + std::string(p) + "'");
}

bool TokenCursor::IsKeyword(std::string_view upper, std::size_t ahead) const {
  const Token& t = Peek(ahead);
  return t.kind == TokKind::Ident && EqualsUpper(t.text, upper);
}

bool TokenCursor::AcceptKeyword(std::string_view upper) {
  if (!IsKeyword(upper)) return false;
  Take();
  return true;
}

// A loop on this ends either at END or with an error, so a body that is never closed cannot loop
// forever on the End token. The END itself is left for ExpectEnd.
bool TokenCursor::BeforeEnd() {
  if (IsEnd()) return false;
  if (AtEnd()) Fail("expected END");
  return true;
}

void TokenCursor::ExpectBegin() {
  if (!IsBegin()) Fail("expected BEGIN");
  Take();
}

void TokenCursor::ExpectEnd() {
  if (!IsEnd()) Fail("expected END");
  Take();
}

// The position and the "at" part come from the next unread token, giving for example "expected ','
// (at 'FOO')".
void TokenCursor::Fail(const std::string& message) const {
  const Token& t = Peek();
  std::string near = t.kind == TokKind::End ? "end of file" : t.kind == TokKind::String ? "a string" : t.kind == TokKind::Number ? std::to_string(t.value) : "'" + t.text + "'";
  throw CompileError(t.pos, message + " (at " + near + ")");
}

std::int64_t ParseExpression(TokenCursor& cur, bool* isLong, bool unknownIsZero) {
  ExprParser p(cur, unknownIsZero);
  std::int64_t v = p.Level(0);
  if (isLong) *isLong = p.isLong;
  return v;
}

std::uint32_t ParseStyle(TokenCursor& cur, std::uint32_t base) {
  std::uint32_t style = base;
  do {
    bool negate = cur.AcceptKeyword("NOT");
    // A term binds tighter than '|': it is read at the '^' level.
    ExprParser p(cur, false);
    // Level 3 stops at '|', which leaves the bar to this loop and limits NOT to one term. Over a
    // base of 0x50010000, "NOT 0x10000 | 0x2" gives 0x50000002. Terms apply from left to right, so
    // a later one can undo an earlier one.
    auto v = static_cast<std::uint32_t>(p.Level(3));
    style = negate ? (style & ~v) : (style | v);
  } while (cur.AcceptPunct("|"));
  return style;
}

bool StartsExpression(const TokenCursor& cur) {
  const Token& t = cur.Peek();
  return t.kind == TokKind::Number || cur.IsPunct("(") || cur.IsPunct("-") || cur.IsPunct("~") || cur.IsPunct("+");
}

}  // namespace lumora::rc
