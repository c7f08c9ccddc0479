/*
 * Parses the text description of a type library in one pass, line by line. Each line is split into
 * words, and the first word decides how many must follow and which of them are GUIDs or a version.
 * The first error ends the parse with nullopt and, if the caller gave a string, a message with the
 * line number; no partial result is handed out.
 */
#include "typelib_description.h"

#include <charconv>

#include "com_text.h"

namespace lumora::com {
namespace {

// Splits a line into words; "quoted text" is one word without its quotes.
bool Words(std::string_view line, std::vector<std::string>* words) {
  size_t i = 0;
  while (i < line.size()) {
    // CR counts as a blank, so lines that end in CR LF need no handling of their own.
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
    } else if (line[i] == '"') {
      size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      // The quotes mark a word even when nothing is between them, so "" adds an empty word and
      // still counts towards the line's length.
      words->emplace_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      // A quote ends a bare word too: ab"c d" gives the two words ab and c d.
      size_t end = line.find_first_of(" \t\r\"", i);
      if (end == std::string_view::npos) end = line.size();
      words->emplace_back(line.substr(i, end - i));
      i = end;
    }
  }
  return true;
}

bool Guid(const std::string& text, GUID* out) { return ParseGuid(AnsiToWide(text), out); }

bool Version(const std::string& text, WORD* major, WORD* minor) {
  size_t dot = text.find('.');
  if (dot == std::string::npos) return false;
  const char* end = text.data() + text.size();
  // from_chars reads decimal and fails on an empty part or a number too big for a WORD, such as
  // 65536. Comparing the end pointers also refuses leftovers, as in "1.0x" or "1.0.2".
  auto a = std::from_chars(text.data(), text.data() + dot, *major);
  auto b = std::from_chars(text.data() + dot + 1, end, *minor);
  return a.ec == std::errc() && a.ptr == text.data() + dot && b.ec == std::errc() && b.ptr == end;
}

}  // namespace

std::optional<TypeLibDescription> ParseTypeLibDescription(std::string_view text, std::string* error) {
  TypeLibDescription lib;
  bool haveLibrary = false;
  int lineNo = 0;
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return std::nullopt;
  };
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Moves on before the line is examined, so the continue statements below can't repeat a line.
    // Without a newline the rest is the last line.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++lineNo;
    std::vector<std::string> w;
    if (!Words(line, &w)) return fail("unterminated quoted text");
    if (w.empty() || w[0][0] == '#') continue;
    if (w[0] == "library") {
      if (haveLibrary) return fail("a second library");
      // Five words: the keyword, name, LIBID, version and help text. The count is tested first so
      // that w[2] and w[3] exist.
      if (w.size() != 5 || !Guid(w[2], &lib.libid) || !Version(w[3], &lib.major, &lib.minor))
        return fail("expected: library NAME {LIBID} MAJOR.MINOR \"HELP\"");
      lib.name = w[1];
      lib.helpString = w[4];
      haveLibrary = true;
      continue;
    }
    if (!haveLibrary) return fail("the library line must come first");
    TypeLibMember m;
    m.kind = w[0];
    // Tested before w[1] is used as the name; each kind below then asks for its exact number of
    // words.
    bool ok = w.size() >= 2;
    if (m.kind == "coclass")
      ok = ok && w.size() == 4 && Guid(w[2], &m.guid);
    else if (m.kind == "interface")
      ok = ok && w.size() == 3 && Guid(w[2], &m.guid);
    else if (m.kind == "record")
      ok = ok && w.size() == 2;
    else
      return fail("unknown declaration '" + m.kind + "'");
    if (!ok) return fail("malformed " + m.kind);
    m.name = w[1];
    // Only a coclass gets this far with four words, so w[3] is its help text.
    if (w.size() == 4) m.helpString = w[3];
    lib.members.push_back(std::move(m));
  }
  if (!haveLibrary) return fail("no library line");
  return lib;
}

}  // namespace lumora::com
