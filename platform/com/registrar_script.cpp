/*
 * Parses registrar script text into a tree of roots, keys and values, with value data already in
 * registry byte form. Next cuts one token at a time and expands its %NAME% parts; Run, ParseBlock
 * and ParseKeyBody descend recursively over those tokens, and ParseValue encodes the data. Errors
 * are sticky: the first one stores its message and sets m_failed, after which Next yields nothing
 * and each level returns failure.
 */
#include "registrar_script.h"

#include <cctype>
#include <charconv>
#include <strings.h>

namespace lumora::com {
namespace {

constexpr DWORD kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3, kRegDword = 4, kRegMultiSz = 7;

struct RootName {
  std::string_view name;
  ScriptRootKey root;
};
constexpr RootName kRoots[] = {
    {"HKCR", ScriptRootKey::kClassesRoot},  {"HKEY_CLASSES_ROOT", ScriptRootKey::kClassesRoot},
    {"HKCU", ScriptRootKey::kCurrentUser},  {"HKEY_CURRENT_USER", ScriptRootKey::kCurrentUser},
    {"HKLM", ScriptRootKey::kLocalMachine}, {"HKEY_LOCAL_MACHINE", ScriptRootKey::kLocalMachine},
};

bool EqualNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because the views need not end in NUL; strncasecmp then stays
  // within both.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

struct Token {
  std::string text;
  bool quoted = false;
  // Quoted text never matches a keyword or brace, so a key can be named 'Delete' or 'val' by
  // quoting it.
  bool Is(std::string_view word) const { return !quoted && EqualNoCase(text, word); }
};

class Parser {
 public:
  Parser(std::string_view script, const Replacements& replacements, std::string* error)
      : m_script(script), m_replacements(replacements), m_error(error) {}

  std::optional<std::vector<ScriptRoot>> Run() {
    std::vector<ScriptRoot> roots;
    Token t;
    while (Next(&t)) {
      ScriptRoot root;
      // A null values pointer marks the root level, where ParseBlock rejects named values.
      if (!RootOf(t, &root.root) || !Expect("{") || !ParseBlock(&root.keys, nullptr)) return Fail();
      roots.push_back(std::move(root));
    }
    // Next returns false both at the end of the script and on an error; m_failed tells them apart.
    if (m_failed) return Fail();
    return roots;
  }

 private:
  std::optional<std::vector<ScriptRoot>> Fail() {
    if (m_error && m_error->empty()) *m_error = "syntax error";
    return std::nullopt;
  }
  bool Error(std::string message) {
    // Only the first message is kept. Callers further up may report a follow-on error, such as a
    // missing brace, without hiding the cause.
    if (!m_failed && m_error) *m_error = std::move(message);
    m_failed = true;
    return false;
  }

  bool RootOf(const Token& t, ScriptRootKey* root) {
    for (const RootName& r : kRoots)
      if (t.Is(r.name)) {
        *root = r.root;
        return true;
      }
    return Error("unknown root key '" + t.text + "'");
  }

  // Keys (and, inside a key, named values) up to the closing brace.
  bool ParseBlock(std::vector<ScriptKey>* keys, std::vector<ScriptValue>* values) {
    Token t;
    while (Next(&t)) {
      if (t.Is("}")) return true;
      if (t.Is("val")) {
        if (!values) return Error("a named value outside a key");
        ScriptValue v;
        if (!Next(&t)) break;
        v.name = t.text;
        if (!Expect("=") || !ParseValue(&v)) return false;
        values->push_back(std::move(v));
        continue;
      }
      ScriptKey key;
      if (t.Is("ForceRemove"))
        key.flag = KeyFlag::kForceRemove;
      else if (t.Is("NoRemove"))
        key.flag = KeyFlag::kNoRemove;
      else if (t.Is("Delete"))
        key.flag = KeyFlag::kDelete;
      // After a flag word the next token is the key's name. Without a flag, t already holds the
      // name.
      if (key.flag != KeyFlag::kNone && !Next(&t)) break;
      if (!t.quoted && (t.text == "{" || t.text == "}" || t.text == "=")) return Error("a key without a name");
      key.name = t.text;
      if (!ParseKeyBody(&key)) return false;
      keys->push_back(std::move(key));
    }
    return Error("missing '}'");
  }

  // The optional default value and block after a key's name.
  bool ParseKeyBody(ScriptKey* key) {
    Token t;
    // Peek leaves the token in place, because a key with neither a default value nor a block is
    // followed by something that belongs to the enclosing block.
    if (Peek(&t) && t.Is("=")) {
      Next(&t);
      ScriptValue v;
      if (!ParseValue(&v)) return false;
      key->defaultValue = std::move(v);
    }
    if (Peek(&t) && t.Is("{")) {
      Next(&t);
      if (!ParseBlock(&key->keys, &key->values)) return false;
    }
    if (key->flag == KeyFlag::kDelete && (key->defaultValue || !key->keys.empty() || !key->values.empty()))
      return Error("'Delete " + key->name + "' cannot have values or subkeys");
    // A failed Peek looks the same as an absent '=' or '{', so a token error met there is caught
    // here.
    return !m_failed;
  }

  bool ParseValue(ScriptValue* v) {
    Token type, data;
    if (!Next(&type) || !Next(&data)) return Error("a value without type or data");
    if (type.quoted || type.text.size() != 1) return Error("unknown value type '" + type.text + "'");
    switch (std::tolower(static_cast<unsigned char>(type.text[0]))) {
      case 's':
        return Text(kRegSz, data.text, v);
      case 'e':
        return Text(kRegExpandSz, data.text, v);
      case 'm':
        return MultiText(data.text, v);
      case 'd':
        return Dword(data.text, v);
      case 'b':
        return Binary(data.text, v);
    }
    return Error("unknown value type '" + type.text + "'");
  }

  bool Text(DWORD type, const std::string& text, ScriptValue* v) {
    v->type = type;
    v->data.assign(text.begin(), text.end());
    // Registry strings are stored with their terminating NUL, and the data size counts it.
    v->data.push_back(0);
    return true;
  }
  bool MultiText(const std::string& text, ScriptValue* v) {
    v->type = kRegMultiSz;
    for (size_t i = 0; i < text.size(); ++i) {
      // Matches the two characters backslash and 0 and writes one NUL for them. The text a\0b
      // becomes 61 00 62 00 00: the last part's terminator, then the list's.
      if (text.compare(i, 2, "\\0") == 0) {
        v->data.push_back(0);
        ++i;
      } else {
        v->data.push_back(static_cast<BYTE>(text[i]));
      }
    }
    v->data.push_back(0);
    v->data.push_back(0);
    return true;
  }
  bool Dword(const std::string& text, ScriptValue* v) {
    // A bare "0x" has no digits after its prefix and is taken as decimal; parsing then stops at
    // the x and the end check rejects it.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    unsigned long long n = 0;
    auto [end, ec] = std::from_chars(first, last, n, hex ? 16 : 10);
    if (text.empty() || ec != std::errc() || end != last || n > 0xFFFFFFFFull)
      return Error("'" + text + "' is not a DWORD");
    v->type = kRegDword;
    // Stored low byte first: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i) v->data.push_back(static_cast<BYTE>(n >> (8 * i)));
    return true;
  }
  bool Binary(const std::string& text, ScriptValue* v) {
    if (text.size() % 2) return Error("binary data '" + text + "' has an odd number of digits");
    v->type = kRegBinary;
    for (size_t i = 0; i < text.size(); i += 2) {
      unsigned byte = 0;
      auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
      // Both tests are needed: "G1" fails in ec, while "1G" parses one digit and is caught by the
      // end position.
      if (ec != std::errc() || end != text.data() + i + 2) return Error("'" + text + "' is not binary data");
      v->data.push_back(static_cast<BYTE>(byte));
    }
    return true;
  }

  bool Expect(std::string_view word) {
    Token t;
    if (Next(&t) && t.Is(word)) return true;
    return Error("expected '" + std::string(word) + "'");
  }

  bool Peek(Token* t) {
    size_t saved = m_pos;
    bool ok = Next(t);
    // Only the position is restored. An error raised while looking ahead stays set.
    m_pos = saved;
    return ok;
  }

  bool Next(Token* t) {
    if (m_failed) return false;
    while (m_pos < m_script.size() && std::isspace(static_cast<unsigned char>(m_script[m_pos]))) ++m_pos;
    if (m_pos >= m_script.size()) return false;
    std::string raw;
    t->quoted = m_script[m_pos] == '\'';
    if (t->quoted) {
      ++m_pos;
      for (;;) {
        if (m_pos >= m_script.size()) return Error("unterminated quoted text");
        char c = m_script[m_pos++];
        if (c == '\'') {
          // A doubled quote stands for one quote and the text goes on: 'it''s' reads as it's. A
          // single quote ends the token.
          if (m_pos < m_script.size() && m_script[m_pos] == '\'') {
            ++m_pos;
          } else {
            break;
          }
        }
        raw.push_back(c);
      }
    } else if (m_script[m_pos] == '=') {
      raw = "=";
      ++m_pos;
    } else {
      // Only white space and '=' end an unquoted token. So a=b gives three tokens, but CLSID{ is
      // one, and braces must stand apart.
      while (m_pos < m_script.size() && !std::isspace(static_cast<unsigned char>(m_script[m_pos])) &&
             m_script[m_pos] != '=')
        raw.push_back(m_script[m_pos++]);
    }
    return Replace(raw, &t->text);
  }

  bool Replace(const std::string& raw, std::string* out) {
    out->clear();
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '%') {
        out->push_back(raw[i]);
        continue;
      }
      size_t close = raw.find('%', i + 1);
      if (close == std::string::npos) return Error("a lone '%' in '" + raw + "'");
      std::string_view name(raw.data() + i + 1, close - i - 1);
      // Two adjacent percent signs enclose an empty name, so "100%%" gives "100%".
      if (name.empty()) {
        out->push_back('%');
      } else {
        const std::string* value = Lookup(name);
        if (!value) return Error("no replacement for %" + std::string(name) + "%");
        *out += *value;
      }
      // Scanning resumes after the closing percent sign. The inserted value is not scanned again,
      // so percent signs within it stay as they are.
      i = close;
    }
    return true;
  }

  const std::string* Lookup(std::string_view name) const {
    for (const auto& [key, value] : m_replacements)
      if (EqualNoCase(key, name)) return &value;
    return nullptr;
  }

  // The script and the replacements are referred to, not copied, and must outlive the parser. The
  // resulting tree holds its own strings.
  std::string_view m_script;
  const Replacements& m_replacements;
  std::string* m_error;
  size_t m_pos = 0;
  bool m_failed = false;
};

}  // namespace

std::optional<std::vector<ScriptRoot>> ParseRegistrarScript(std::string_view script, const Replacements& replacements,
                                                            std::string* error) {
  // Cleared first because Fail adds its general message only when the string is empty; old text
  // would otherwise remain as the reason.
  if (error) error->clear();
  return Parser(script, replacements, error).Run();
}

}  // namespace lumora::com
