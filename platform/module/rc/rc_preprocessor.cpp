/*
 * Turns a script and the files it includes into one flat list of tokens with macros already
 * replaced. ProcessFile walks a file with a lexer: lines that begin with # go to Directive, which
 * calls ProcessFile again for an #include, and other tokens pass through Expand into m_out. Nested
 * files share the macro tables, the stack of open conditionals and the output list, so a
 * definition in a header holds for whatever follows the #include. Run moves the list out and
 * resets nothing else, so an object serves one Run; Locate stays usable after it.
 */
#include "rc_preprocessor.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "rc_builtins.h"
#include "rc_expr.h"

namespace fs = std::filesystem;

namespace lumora::rc {
namespace {

// The script itself is depth 0, so 32 levels of #include may lie below it. A file that includes
// itself without a guard ends here with an error.
constexpr int kMaxIncludeDepth = 32;
// Past this depth a name is passed on unexpanded; it is not an error.
constexpr int kMaxExpansionDepth = 64;

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Drops the closing End token, so macro bodies can be spliced into other token lists. Evaluate
// adds an End of its own.
std::vector<Token> LexAll(const std::string& text, const SourcePos& pos, CodePage cp) {
  Lexer lex(text, pos, cp);
  std::vector<Token> out;
  for (Token t = lex.Next(); t.kind != TokKind::End; t = lex.Next()) out.push_back(std::move(t));
  return out;
}

// Compares the lower-cased last path component, so the directory and the case in the #include
// don't matter; entries of kSystemHeaders must be in lower case to match.
bool IsSystemHeader(const std::string& name) {
  std::string base = Lower(fs::path(name).filename().string());
  return std::find(std::begin(kSystemHeaders), std::end(kSystemHeaders), base) != std::end(kSystemHeaders);
}

}  // namespace

Preprocessor::Preprocessor(PreprocessOptions options) : m_options(std::move(options)) {
  for (const auto& b : kBuiltinNames) {
    Token t;
    t.kind = TokKind::Number;
    t.value = b.value;
    m_macros[std::string(b.name)] = {t};
  }
  // Comes after the built-in names, so a -D of the same name replaces the built-in value.
  for (const auto& [name, value] : m_options.defines) m_macros[name] = LexAll(value, {"<command line>", 0}, CodePage::Cp1252);
}

std::vector<Token> Preprocessor::Run(const fs::path& script) {
  ProcessFile(script, false, 0);
  Token end;
  end.pos = {script.string(), 0};
  // End takes the position of the last token, so an error about a script that stops too early
  // points at its last text.
  if (!m_out.empty()) end.pos = m_out.back().pos;
  m_out.push_back(end);
  return std::move(m_out);
}

// The <...> form skips the including file's directory, and an absolute path is tried as it stands,
// with no search. The error_code overloads make a path that can't be examined count as not found
// instead of throwing.
fs::path Preprocessor::Locate(const std::string& name, const fs::path& fromFile, bool quoted, const SourcePos& pos) {
  std::error_code ec;
  fs::path given(name);
  if (given.is_absolute()) {
    if (fs::is_regular_file(given, ec)) return given;
  } else {
    if (quoted && fs::is_regular_file(fromFile.parent_path() / given, ec)) return fromFile.parent_path() / given;
    for (const auto& dir : m_options.includeDirs) {
      if (fs::is_regular_file(dir / given, ec)) return dir / given;
    }
  }
  throw CompileError(pos, "cannot find file \"" + name + "\"");
}

void Preprocessor::ProcessFile(const fs::path& file, bool directivesOnly, int depth) {
  if (depth > kMaxIncludeDepth) throw CompileError({file.string(), 0}, "#include nested too deeply");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw CompileError({file.string(), 0}, "cannot open file");
  std::ostringstream text;
  text << in.rdbuf();
  m_files.push_back(file);
  // An #include adds to this deque while the outer file is still being lexed. A deque's push_back
  // leaves references to its elements valid, which content relies on; a vector's would not.
  m_fileTexts.push_back(text.str());
  const std::string& content = m_fileTexts.back();

  // m_conds also holds the conditionals of the including files, so the check at the end compares
  // with the depth on entry, not with zero.
  std::size_t condDepth = m_conds.size();
  Lexer lex(content, {file.string(), 1}, CodePage::Cp1252);
  for (;;) {
    bool lineStart = lex.SkipSpace();
    if (lex.AtEnd()) break;
    if (lineStart && lex.Peek() == '#') {
      SourcePos pos{file.string(), lex.Line()};
      lex.Advance();
      Directive(lex.RestOfLine(), pos, file, lex, depth);
      continue;
    }
    if (!Active() || directivesOnly) {
      // Skipped text is dropped by the line and never split into tokens, so C declarations in a
      // header need not make sense to the resource lexer.
      lex.RestOfLine();
      continue;
    }
    std::set<std::string> expanding;
    Expand(lex.Next(), m_out, expanding, 0);
  }
  if (m_conds.size() != condDepth) throw CompileError({file.string(), lex.Line()}, "#if without #endif");
}

// Replaces a name by its body, recursively. active holds the names being expanded on the current
// path: with A defined as B and B as A, a use of A goes to B, then to A again, which is active and
// is output as it is.
void Preprocessor::Expand(const Token& tok, std::vector<Token>& out, std::set<std::string>& active, int depth) {
  if (tok.kind != TokKind::Ident) {
    out.push_back(tok);
    return;
  }
  // A macro with parameters may be defined, as C headers do; it is an error just where text that
  // is read uses it.
  if (m_functionMacros.count(tok.text)) throw CompileError(tok.pos, "macro with arguments '" + tok.text + "' is not supported");
  auto it = m_macros.find(tok.text);
  if (it == m_macros.end() || active.count(tok.text) || depth > kMaxExpansionDepth) {
    out.push_back(tok);
    return;
  }
  active.insert(tok.text);
  for (Token body : it->second) {
    body.pos = tok.pos;  // messages point at the use
    Expand(body, out, active, depth + 1);
  }
  // Removed on the way out, so that a body naming the same macro twice has both uses expanded.
  active.erase(tok.text);
}

void Preprocessor::Directive(const std::string& line, const SourcePos& pos, const fs::path& file, Lexer& lex,
                             int depth) {
  std::string text = Trim(line);
  std::size_t nameEnd = 0;
  while (nameEnd < text.size() && (std::isalnum(static_cast<unsigned char>(text[nameEnd])) || text[nameEnd] == '_')) ++nameEnd;
  std::string name = text.substr(0, nameEnd);
  std::string rest = Trim(text.substr(nameEnd));

  // Conditionals are followed even in skipped text.
  if (name == "if" || name == "ifdef" || name == "ifndef") {
    bool outer = Active();
    bool value = false;
    if (outer) {
      if (name == "if") value = Evaluate(rest, pos, CodePage::Cp1252);
      else value = (m_macros.count(rest) || m_functionMacros.count(rest)) == (name == "ifdef");
    }
    // In skipped text the condition is not evaluated, and outerActive is false, which keeps the
    // later #elif and #else branches off as well.
    m_conds.push_back({outer && value, outer && value, outer, false});
    return;
  }
  if (name == "elif" || name == "else" || name == "endif") {
    if (m_conds.empty()) throw CompileError(pos, "#" + name + " without #if");
    Cond& c = m_conds.back();
    if (name == "endif") {
      m_conds.pop_back();
      return;
    }
    if (c.sawElse) throw CompileError(pos, "#" + name + " after #else");
    if (name == "else") {
      c.sawElse = true;
      c.active = c.outerActive && !c.taken;
    } else {
      // The order of the tests matters: once a branch was taken, the expression is not evaluated,
      // so a fault in it raises no error.
      c.active = c.outerActive && !c.taken && Evaluate(rest, pos, CodePage::Cp1252);
    }
    c.taken |= c.active;
    return;
  }
  // Ends here for a lone # and for any directive in skipped text, even an unknown one.
  if (!Active() || name.empty()) return;

  if (name == "include") {
    bool quoted = !rest.empty() && rest[0] == '"';
    char close = quoted ? '"' : '>';
    // Starts at 1 to pass the opening quote. For "a.h" in quotes the closing one is at 4, and the
    // target is the 3 characters from 1.
    std::size_t end = rest.find(close, 1);
    if (rest.size() < 3 || (rest[0] != '"' && rest[0] != '<') || end == std::string::npos) {
      throw CompileError(pos, "bad #include");
    }
    std::string target = rest.substr(1, end - 1);
    if (!quoted && IsSystemHeader(target)) return;  // the built-in names stand for it
    fs::path found = Locate(target, file, quoted, pos);
    std::string ext = Lower(found.extension().string());
    // The flag depends on the found file's extension alone and is not inherited: a .rc file
    // included from a .h still contributes its statements.
    ProcessFile(found, ext == ".h" || ext == ".hpp" || ext == ".c", depth + 1);
  } else if (name == "define") {
    Define(rest, pos, CodePage::Cp1252);
  } else if (name == "undef") {
    m_macros.erase(rest);
    m_functionMacros.erase(rest);
  } else if (name == "pragma") {
    std::string lower = Lower(rest);
    if (lower.rfind("code_page", 0) == 0) {
      // Applies to this file's lexer from here on; each included file starts again in code page
      // 1252.
      if (lower.find("65001") != std::string::npos) lex.SetCodePage(CodePage::Utf8);
      else if (lower.find("1252") != std::string::npos || lower.find("default") != std::string::npos) lex.SetCodePage(CodePage::Cp1252);
      else throw CompileError(pos, "unsupported code page");
    }
  } else if (name == "error") {
    throw CompileError(pos, "#error " + rest);
  } else if (name != "line") {
    throw CompileError(pos, "unknown directive #" + name);
  }
}

void Preprocessor::Define(const std::string& rest, const SourcePos& pos, CodePage cp) {
  std::size_t end = 0;
  while (end < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[end])) || rest[end] == '_')) ++end;
  std::string name = rest.substr(0, end);
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) throw CompileError(pos, "bad #define");
  // The parenthesis must touch the name: "F(x)" is a macro with parameters, "F (1)" an ordinary
  // one whose body is ( 1 ). A name is kept in one of the two tables at a time.
  if (end < rest.size() && rest[end] == '(') {
    m_functionMacros.insert(name);
    m_macros.erase(name);
    return;
  }
  m_functionMacros.erase(name);
  // The body is stored unexpanded, so a use sees the definitions in force at that point, not those
  // at the #define.
  m_macros[name] = LexAll(rest.substr(end), pos, cp);
}

bool Preprocessor::Evaluate(const std::string& expr, const SourcePos& pos, CodePage cp) {
  std::vector<Token> raw = LexAll(expr, pos, cp);
  std::vector<Token> expanded;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // defined must take its operand before expansion, or the name would already have become its
    // value. With FOO defined as 3, "defined(FOO) && FOO > 2" becomes "1 && 3 > 2".
    if (raw[i].kind == TokKind::Ident && raw[i].text == "defined") {
      bool paren = i + 1 < raw.size() && raw[i + 1].kind == TokKind::Punct && raw[i + 1].text == "(";
      std::size_t at = i + (paren ? 2 : 1);
      if (at >= raw.size() || raw[at].kind != TokKind::Ident) throw CompileError(pos, "bad defined()");
      Token v;
      v.kind = TokKind::Number;
      v.value = m_macros.count(raw[at].text) || m_functionMacros.count(raw[at].text);
      v.pos = pos;
      expanded.push_back(v);
      i = at;
      if (paren) {
        if (i + 1 >= raw.size() || raw[i + 1].text != ")") throw CompileError(pos, "bad defined()");
        ++i;
      }
      continue;
    }
    std::set<std::string> active;
    Expand(raw[i], expanded, active, 0);
  }
  Token end;
  end.pos = pos;
  expanded.push_back(end);
  TokenCursor cur(expanded);
  std::int64_t v = ParseExpression(cur, nullptr, true);
  // Tokens left after a complete expression are an error, not ignored.
  if (!cur.AtEnd()) cur.Fail("bad #if expression");
  return v != 0;
}

}  // namespace lumora::rc
