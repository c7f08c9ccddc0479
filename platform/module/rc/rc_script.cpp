/*
 * Compiles a preprocessed script into a list of resources, each with a type, a name, a language
 * and its bytes. CompileScript runs the preprocessor over the whole script first, then
 * ScriptParser reads the tokens one statement at a time and passes each finished resource to Add,
 * which refuses duplicates. Strings take another path: they collect in m_strings and become
 * resources after the last statement, because one block may draw on several tables. The
 * preprocessor stays in use during parsing to find data files, and the files read by both go into
 * the result.
 */
#include "rc_script.h"

#include <array>
#include <fstream>
#include <map>
#include <sstream>

#include "../resource_format.h"
#include "lumora/cp1252.h"

namespace fs = std::filesystem;

namespace lumora::rc {
namespace {

// The numeric resource types Windows defines.
constexpr std::uint32_t kRtIcon = 3;
constexpr std::uint32_t kRtDialog = 5;
constexpr std::uint32_t kRtString = 6;
constexpr std::uint32_t kRtRcdata = 10;
constexpr std::uint32_t kRtGroupIcon = 14;
constexpr std::uint32_t kRtVersion = 16;

constexpr std::string_view kMemoryOptions[] = {"PRELOAD", "LOADONCALL", "FIXED", "MOVEABLE", "DISCARDABLE",
                                               "PURE", "IMPURE", "SHARED", "NONSHARED"};

// An empty text marks a key as numeric; BuildDirectory tests for that. Ids must fit in 16 bits.
ResKey IdKey(std::int64_t id, const Token& at) {
  if (id < 0 || id > 0xFFFF) throw CompileError(at.pos, "resource id out of range: " + std::to_string(id));
  return ResKey{static_cast<std::uint32_t>(id), {}};
}

// Folding here lets Add compare keys directly, so names that differ just in case count as
// duplicates.
ResKey TextKey(const std::u16string& text) {
  std::u16string upper;
  for (char16_t c : text) upper += res::FoldUnit(c);
  return ResKey{0, upper};
}

// Copies char by char without decoding, which is right for ASCII input alone.
std::u16string WidenAscii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class ScriptParser {
 public:
  ScriptParser(Preprocessor& pp, const std::vector<Token>& tokens) : m_pp(pp), m_cur(tokens) {}

  std::vector<Resource> Parse() {
    while (!m_cur.AtEnd()) Statement();
    // Has to wait for the last statement, since a later STRINGTABLE can still fill slots of an
    // earlier block.
    EmitStringTables();
    return std::move(m_resources);
  }

 private:
  void Statement() {
    const Token& first = m_cur.Peek();
    if (m_cur.AcceptKeyword("LANGUAGE")) {
      m_language = ParseLanguage(m_cur);
      return;
    }
    if (m_cur.AcceptKeyword("STRINGTABLE")) {
      StringTable(first);
      return;
    }
    ResKey name = ResourceName();
    const Token& typeTok = m_cur.Peek();
    // A copy, so that a LANGUAGE option inside a statement leaves the script's language unchanged
    // for the statements after it.
    std::uint16_t language = m_language;
    if (m_cur.AcceptKeyword("ICON")) {
      SkipMemoryOptions(m_cur);
      // The group is built with the ids its images are about to get, so the loop below must number
      // them from the same start and in the same order. After an icon with three images, ids 1 to
      // 3, the next one starts at 4.
      auto icon = SplitIconFile(ReadDataFile(), m_nextIconId, first.pos);
      for (auto& image : icon.images) Add({kRtIcon, {}}, {m_nextIconId++, {}}, language, std::move(image), first.pos);
      Add({kRtGroupIcon, {}}, name, language, std::move(icon.group), first.pos);
      return;
    }
    if (m_cur.AcceptKeyword("DIALOG") || m_cur.AcceptKeyword("DIALOGEX")) {
      // Tells the keywords apart by length, whatever their case: DIALOGEX has 8 letters, DIALOG 6.
      bool extended = typeTok.text.size() == 8;
      // Parsed into a local before Add is called, because ParseDialog takes language by reference
      // and may change it.
      auto data = ParseDialog(m_cur, extended, language);
      Add({kRtDialog, {}}, name, language, std::move(data), first.pos);
      return;
    }
    if (m_cur.AcceptKeyword("VERSIONINFO")) {
      auto data = ParseVersionInfo(m_cur, language);
      Add({kRtVersion, {}}, name, language, std::move(data), first.pos);
      return;
    }
    ResKey type;
    if (m_cur.AcceptKeyword("RCDATA")) {
      type = {kRtRcdata, {}};
    } else if (typeTok.kind == TokKind::Ident) {
      // Any other identifier, such as REGISTRY, is itself the name of a custom type.
      type = TextKey(WidenAscii(m_cur.Take().text));
    } else if (typeTok.kind == TokKind::Number) {
      type = IdKey(m_cur.Take().value, typeTok);
    } else {
      m_cur.Fail("expected a resource type");
    }
    Add(type, name, language, RawData(language), first.pos);
  }

  // A name is a number (macros are already numbers), an identifier or a
  // quoted text; texts are kept in upper case.
  ResKey ResourceName() {
    const Token& t = m_cur.Peek();
    if (t.kind == TokKind::Ident) return TextKey(WidenAscii(m_cur.Take().text));
    if (t.kind == TokKind::String) return TextKey(m_cur.Take().str);
    if (!StartsExpression(m_cur)) m_cur.Fail("expected a resource name");
    return IdKey(ParseExpression(m_cur), t);
  }

  // The bytes of the file a quoted name gives.
  std::string ReadDataFile() {
    const Token& t = m_cur.Peek();
    if (t.kind != TokKind::String) m_cur.Fail("expected a file name");
    std::string name = Cp1252ToUtf8(Narrow(ReadString(m_cur), t));
    // The search starts beside the file that holds the token, which may be an included script. A
    // name that comes from a macro carries the position of its use, so it is looked up from there.
    fs::path file = m_pp.Locate(name, t.pos.file, true, t.pos);
    // Kept for CompileResult::files, from which the build's dependency list is written.
    m_files.push_back(file);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw CompileError(t.pos, "cannot read \"" + name + "\"");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // RCDATA and custom types: a file, or inline data.
  std::vector<std::uint8_t> RawData(std::uint16_t& language) {
    SkipMemoryOptions(m_cur);
    // A string before BEGIN is a file name, and the file's bytes become the data unchanged.
    if (m_cur.Peek().kind == TokKind::String) {
      std::string s = ReadDataFile();
      return {s.begin(), s.end()};
    }
    while (ParseCommonOption(m_cur, language)) {
    }
    ByteWriter out;
    m_cur.ExpectBegin();
    while (m_cur.BeforeEnd()) {
      const Token& t = m_cur.Peek();
      if (t.kind == TokKind::String) {
        // The first literal decides for the whole run of adjacent ones: a narrow one followed by a
        // wide one is written as narrow. No NUL is added; a script that wants one has to write it.
        bool wide = t.wide;
        std::u16string s = ReadString(m_cur);
        if (wide) {
          for (char16_t c : s) out.U16(c);
        } else {
          for (char c : Narrow(s, t)) out.U8(static_cast<std::uint8_t>(c));
        }
      } else {
        bool isLong = false;
        auto v = static_cast<std::uint32_t>(ParseExpression(m_cur, &isLong));
        if (isLong) out.U32(v);
        else out.U16(static_cast<std::uint16_t>(v));
      }
      // Commas between items are optional.
      m_cur.AcceptPunct(",");
    }
    m_cur.ExpectEnd();
    return std::move(out.bytes);
  }

  // A narrow text in the ANSI code page.
  static std::string Narrow(const std::u16string& s, const Token& at) {
    std::string out;
    for (char16_t c : s) {
      int b = UnicodeToCp1252(c);
      // A character with no place in the code page stops the compile instead of being replaced by
      // another.
      if (b < 0) throw CompileError(at.pos, "character not in code page 1252");
      out += static_cast<char>(b);
    }
    return out;
  }

  void StringTable(const Token& first) {
    std::uint16_t language = m_language;
    SkipMemoryOptions(m_cur);
    while (ParseCommonOption(m_cur, language)) {
    }
    m_cur.ExpectBegin();
    // Looked up after the options, which may have changed the language. Tables of one language
    // share this map, so an id repeated in a later STRINGTABLE is caught too.
    auto& table = m_strings[language];
    while (m_cur.BeforeEnd()) {
      const Token& idTok = m_cur.Peek();
      std::int64_t id = ParseExpression(m_cur);
      if (id < 0 || id > 0xFFFF) throw CompileError(idTok.pos, "string id out of range");
      m_cur.AcceptPunct(",");
      if (m_cur.Peek().kind != TokKind::String) m_cur.Fail("expected a string");
      std::u16string text = ReadString(m_cur);
      // The length is later written as a 16-bit count.
      if (text.size() > 0xFFFF) throw CompileError(idTok.pos, "string too long");
      auto [it, fresh] = table.emplace(static_cast<std::uint16_t>(id), text);
      if (!fresh) throw CompileError(idTok.pos, "string id " + std::to_string(id) + " defined twice");
    }
    m_cur.ExpectEnd();
    // String resources have no single statement of their own, so all of them report the position
    // of the first STRINGTABLE.
    if (m_stringPos.file.empty()) m_stringPos = first.pos;
  }

  // Blocks of 16: block n + 1 holds ids 16n .. 16n + 15, each a count and
  // that many UTF-16 units.
  void EmitStringTables() {
    for (const auto& [language, table] : m_strings) {
      std::map<std::uint32_t, std::array<const std::u16string*, 16>> blocks;
      for (const auto& [id, text] : table) {
        // Id 100 goes to block 100 / 16 + 1 = 7, slot 100 % 16 = 4.
        auto& block = blocks.try_emplace(id / 16 + 1).first->second;  // all null at first
        // Points into m_strings, which must not change until the blocks are written.
        block[id % 16] = &text;
      }
      for (const auto& [blockId, entries] : blocks) {
        ByteWriter out;
        for (const std::u16string* text : entries) {
          // An unused slot still writes a zero count, because a reader finds slot n by stepping
          // over the n entries before it.
          out.U16(text ? static_cast<std::uint16_t>(text->size()) : 0);
          if (text) {
            for (char16_t c : *text) out.U16(c);
          }
        }
        Add({kRtString, {}}, {blockId, {}}, language, std::move(out.bytes), m_stringPos);
      }
    }
  }

  void Add(ResKey type, ResKey name, std::uint16_t language, std::vector<std::uint8_t> data, const SourcePos& pos) {
    for (const auto& r : m_resources) {
      // The same type and name may appear again under another language. RCDATA and the type number
      // 10 give equal keys, so they clash here.
      if (r.type == type && r.name == name && r.language == language) throw CompileError(pos, "resource defined twice");
    }
    m_resources.push_back({std::move(type), std::move(name), language, std::move(data), pos});
  }

 public:
  const std::vector<fs::path>& Files() const { return m_files; }

 private:
  std::vector<fs::path> m_files;  // data files read
  Preprocessor& m_pp;
  TokenCursor m_cur;
  std::uint16_t m_language = kDefaultLanguage;
  std::map<std::uint16_t, std::map<std::uint16_t, std::u16string>> m_strings;
  SourcePos m_stringPos;
  std::vector<Resource> m_resources;
  std::uint16_t m_nextIconId = 1;  // RT_ICON images are numbered through the script
};

}  // namespace

std::u16string ReadString(TokenCursor& cur) {
  if (cur.Peek().kind != TokKind::String) cur.Fail("expected a string");
  std::u16string s;
  while (cur.Peek().kind == TokKind::String) s += cur.Take().str;
  return s;
}

void SkipMemoryOptions(TokenCursor& cur) {
  // Repeats until a full pass accepts nothing, so the options may come in any order and more than
  // once.
  for (bool again = true; again;) {
    again = false;
    for (std::string_view opt : kMemoryOptions) {
      if (cur.AcceptKeyword(opt)) again = true;
    }
  }
}

std::uint16_t ParseLanguage(TokenCursor& cur) {
  const Token& at = cur.Peek();
  std::int64_t primary = ParseExpression(cur);
  cur.ExpectPunct(",");
  std::int64_t sub = ParseExpression(cur);
  if (primary < 0 || primary > 0x3FF || sub < 0 || sub > 0x3F) throw CompileError(at.pos, "bad language");
  // The primary language fills the low 10 bits and the sublanguage the 6 above them, hence the
  // limits: "LANGUAGE 9, 1" gives (1 << 10) | 9 = 0x0409, the default.
  return static_cast<std::uint16_t>((sub << 10) | primary);
}

bool ParseCommonOption(TokenCursor& cur, std::uint16_t& language) {
  if (cur.AcceptKeyword("LANGUAGE")) {
    language = ParseLanguage(cur);
    return true;
  }
  if (cur.AcceptKeyword("CHARACTERISTICS") || cur.AcceptKeyword("VERSION")) {
    // The value is parsed to move past it and then dropped.
    ParseExpression(cur);
    return true;
  }
  return false;
}

CompileResult CompileScript(const fs::path& script, const PreprocessOptions& options) {
  Preprocessor pp(options);
  std::vector<Token> tokens = pp.Run(script);
  ScriptParser parser(pp, tokens);
  CompileResult result;
  result.resources = parser.Parse();
  // Taken after Parse, because the parser's own list fills as it reads data files. The script
  // comes first, as the first file the preprocessor opened.
  result.files = pp.Files();
  result.files.insert(result.files.end(), parser.Files().begin(), parser.Files().end());
  return result;
}

}  // namespace lumora::rc
