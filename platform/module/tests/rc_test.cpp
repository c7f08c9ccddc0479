// The resource compiler's language: preprocessing, literals, and the
// messages for faulty scripts.
#include <gtest/gtest.h>

#include <filesystem>

#include "lumora/sysroot.h"
#include "sysroot_fixture.h"
#include "test_files.h"
#include "windows.h"

namespace lumora::test {
namespace {

// Compiles a script into a resource library and reads string 1 back.
std::string FirstString(const std::string& script, LANGID language = 0x0409) {
  // Each call writes its library under a new name, C:\rc1.dll, then C:\rc2.dll and so on, so no
  // case can read strings left by an earlier one.
  static int counter = 0;
  std::string path = "C:\\rc" + std::to_string(++counter) + ".dll";
  WriteResourceLibrary(path, script);
  HMODULE h = LoadLibraryA(path.c_str());
  // The ASSERTs in WriteResourceLibrary leave that helper alone, so a script that fails to compile
  // still gets here with no file written. The marker then shows up in the caller's comparison.
  if (!h) return "<no library>";
  // The language must be set before LoadStringA, which chooses the table by it. It is process-wide
  // state, so it goes back to US English before returning.
  SetUserDefaultLangID(language);
  // The result of LoadStringA is not looked at. The zero fill keeps the text terminated even if
  // nothing is written.
  char text[128] = {};
  LoadStringA(h, 1, text, sizeof text);
  SetUserDefaultLangID(0x0409);
  FreeLibrary(h);
  return text;
}

TEST(ResourceCompilerTest, PreprocessorAndLiterals) {
  // IDS_ONE becomes (0 + 1), the id FirstString asks for. The struct has no meaning in a script,
  // so the case passes only if the compiler skips it.
  WriteRootFile("ids.h", "#ifndef IDS_H\n#define IDS_H\n#define BASE 0\n#define IDS_ONE (BASE + 1)\nstruct X { int y; };\n#endif\n");
  struct Case {
    std::string script;
    std::string text;
  } cases[] = {
      {"#include \"ids.h\"\nSTRINGTABLE BEGIN IDS_ONE \"from a header\" END", "from a header"},
      {"#define GREETING \"macro\"\nSTRINGTABLE { 1, GREETING }", "macro"},
      {"#define V 2\n#if V > 1 && defined(V)\nSTRINGTABLE BEGIN 1 \"if\" END\n#elif 1\nbad\n#else\nbad\n#endif", "if"},
      {"#ifdef NOPE\nbad\n#elif !defined NOPE\nSTRINGTABLE BEGIN 1 \"elif\" END\n#endif", "elif"},
      {"/* block\ncomment */ STRINGTABLE // line comment\nBEGIN 1 \"a\\x41\\101\\n\\\\\" END", "aAA\n\\"},
      {"STRINGTABLE BEGIN 1 L\"wide \\x20AC\" END", "wide \x80"},
      {"#pragma code_page(65001)\nSTRINGTABLE BEGIN 1 \"caf\xc3\xa9\" END", "caf\xe9"},
      {"stringtable begin 1 \"lower-case keywords\" end", "lower-case keywords"},
      {"LANGUAGE LANG_FRENCH, SUBLANG_FRENCH\nSTRINGTABLE BEGIN 1 \"fr\" END\n"
       "STRINGTABLE LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US BEGIN 1 \"en\" END", "en"},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstString(c.script), c.text) << c.script;
  // Index 8 is the LANGUAGE script, so a row added before it must change this number. The loop got
  // "en" from the same script under 0x0409.
  EXPECT_EQ(FirstString(cases[8].script, 0x040c), "fr");
}

TEST(ResourceCompilerTest, FaultyScriptsNameTheLine) {
  // Icon files: another format, a directory longer than the file, an image
  // that runs past the end.
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes; a plain literal would become an empty std::string. The
  // header announces one image.
  std::string header = "\0\0\1\0\1\0"s;
  std::string entry = "\x10\x10\0\0\1\0\x20\0"s;  // 16 x 16, 32 bits
  WriteRootFile("bitmap.ico", "BM\0\0\0\0");
  // Six bytes that promise one directory entry and then end.
  WriteRootFile("short.ico", header);
  WriteRootFile("empty.ico", "\0\0\1\0\0\0"s);
  // The entry claims 8 bytes at offset 0x16, which is 22, just behind the 6-byte header and
  // 16-byte entry. Seven bytes follow, so the image would end at 30 in a file of 29.
  WriteRootFile("outside.ico", header + entry + "\x08\0\0\0\x16\0\0\0"s + "1234567");
  struct Case {
    const char* script;
    const char* message;
    int line;
  } cases[] = {
      {"STRINGTABLE\nBEGIN\n1 \"a\"\n1 \"b\"\nEND", "defined twice", 4},
      {"1 RCDATA \"missing.bin\"", "cannot find file", 1},
      {"\n#include \"nothere.h\"", "cannot find file", 2},
      {"#if 1\n1 RCDATA BEGIN 1 END", "#if without #endif", 2},
      {"#endif", "#endif without #if", 1},
      {"1 DIALOGEX 0, 0, 10, 10\nBEGIN\nWIDGET 1, 2\nEND", "expected a control", 3},
      {"STRINGTABLE BEGIN 1 \"open\nEND", "unterminated string", 1},
      {"1 VERSIONINFO\nBEGIN\nVALUE \"x\", 1, \"y\"\nEND", "texts or numbers", 3},
      {"#define F(x) x\n1 RCDATA BEGIN F(1) END", "macro with arguments", 2},
      {"1 RCDATA BEGIN NO_SUCH_NAME END", "unknown name", 1},
      {"1 RCDATA BEGIN 1 / 0 END", "division by zero", 1},
      {"70000 RCDATA BEGIN 1 END", "out of range", 1},
      {"1 DIALOG 0, 0, 99999, 1 BEGIN END", "coordinate out of range", 1},
      {"#error stop here", "#error stop here", 1},
      {"1 RCDATA BEGIN 1", "expected END", 1},
      {"1 ICON \"bitmap.ico\"", "not an icon file", 1},
      {"\n1 ICON \"short.ico\"", "icon file cut short", 2},
      {"1 ICON \"empty.ico\"", "icon file cut short", 1},
      {"1 ICON \"outside.ico\"", "icon image outside the file", 1},
      {"STRINGTABLE BEGIN 1 \"\xe2\x82\xac\" END", "", 0},  // valid: 1252 bytes, not UTF-8
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> bytes;
    std::string error;
    bool ok = CompileText(c.script, &bytes, &error);
    // An empty message marks a script that must compile; its line number is not used.
    if (!*c.message) {
      EXPECT_TRUE(ok) << c.script << ": " << error;
      continue;
    }
    ASSERT_FALSE(ok) << c.script;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.script << ": " << error;
    EXPECT_NE(error.find(".rc:" + std::to_string(c.line) + ":"), std::string::npos) << c.script << ": " << error;
  }
}

// Integer expressions at their edges: the quotient and negation that do not
// fit wrap as sums and products do, and nesting is bounded with a message
// instead of running the compiler out of stack.
TEST(ResourceCompilerTest, ExpressionsAtTheirLimits) {
  // The leading newline ends the #if line. If the condition is false, no string is defined and
  // FirstString cannot return "yes".
  const std::string yes = "\nSTRINGTABLE BEGIN 1 \"yes\" END\n#endif";
  // In 64 bits, 1 << 63 is the lowest value and has no positive counterpart, so dividing it by -1
  // or negating it gives the same value again. The fourth condition pins division to rounding
  // toward zero: -7 / 2 is -3.
  for (const char* condition : {"(1 << 63) / -1 == (1 << 63)", "(1 << 63) % -1 == 0", "-(1 << 63) == (1 << 63)",
                                "7 / -1 == -7 && -7 % -1 == 0 && -7 / 2 == -3", "- - -(1 << 63) == 1 << 63"}) {
    EXPECT_EQ(FirstString(std::string("#if ") + condition + yes), "yes") << condition;
  }
  // Depth 200 must pass and depth 10000 below must fail; the limit may lie anywhere between. An
  // even number of minus signs gives 1 again.
  EXPECT_EQ(FirstString("#if " + std::string(200, '(') + "1" + std::string(200, ')') + yes), "yes");
  EXPECT_EQ(FirstString("#if " + std::string(200, '-') + "1 == 1" + yes), "yes");

  struct Case {
    std::string script;
    int line;
  } cases[] = {
      {"#if " + std::string(10000, '(') + "1" + std::string(10000, ')') + yes, 1},
      {"#if " + std::string(10000, '-') + "1" + yes, 1},
      {"\n1 RCDATA BEGIN " + std::string(10000, '~') + "1 END", 2},
      {"\n\n1 RCDATA BEGIN " + std::string(5000, '(') + "-" + std::string(5000, '(') + "1 END", 3},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> bytes;
    std::string error;
    // The output is cut because a script here can be over 20000 characters long.
    ASSERT_FALSE(CompileText(c.script, &bytes, &error)) << c.script.substr(0, 40);
    EXPECT_NE(error.find("expression nested too deeply"), std::string::npos) << error.substr(0, 200);
    EXPECT_NE(error.find(".rc:" + std::to_string(c.line) + ":"), std::string::npos) << error.substr(0, 200);
  }
}

}  // namespace
}  // namespace lumora::test
