// The resource script preprocessor: #include, object-like #define and
// #undef, #if/#ifdef/#ifndef/#elif/#else/#endif, #pragma code_page. Files
// named *.h or *.c contribute only their directives, as resource headers do.
#pragma once

#include <filesystem>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rc_common.h"
#include "rc_lexer.h"

namespace lumora::rc {

struct PreprocessOptions {
  std::vector<std::filesystem::path> includeDirs;
  std::map<std::string, std::string> defines;  // -D NAME=VALUE
};

class Preprocessor {
 public:
  explicit Preprocessor(PreprocessOptions options);
  // The tokens of the script with macros expanded; the list ends with End.
  std::vector<Token> Run(const std::filesystem::path& script);
  // Every file read (for the build's dependency list).
  const std::vector<std::filesystem::path>& Files() const { return m_files; }
  // Finds a file named by the script: beside the file that names it, then
  // on the include path.
  std::filesystem::path Locate(const std::string& name, const std::filesystem::path& fromFile, bool quoted,
                               const SourcePos& pos);

 private:
  struct Cond {
    bool active;       // this branch's text is read
    bool taken;        // some branch of this #if was active
    bool outerActive;  // the text around the #if is read
    bool sawElse;
  };

  void ProcessFile(const std::filesystem::path& file, bool directivesOnly, int depth);
  void Directive(const std::string& line, const SourcePos& pos, const std::filesystem::path& file, Lexer& lex,
                 int depth);
  bool Evaluate(const std::string& expr, const SourcePos& pos, CodePage cp);
  void Define(const std::string& rest, const SourcePos& pos, CodePage cp);
  void Expand(const Token& tok, std::vector<Token>& out, std::set<std::string>& active, int depth);
  bool Active() const { return m_conds.empty() || m_conds.back().active; }

  PreprocessOptions m_options;
  std::map<std::string, std::vector<Token>> m_macros;
  std::set<std::string> m_functionMacros;
  std::vector<Cond> m_conds;
  std::vector<Token> m_out;
  std::vector<std::filesystem::path> m_files;
  std::deque<std::string> m_fileTexts;  // kept alive (and in place) for the lexers
};

}  // namespace lumora::rc
