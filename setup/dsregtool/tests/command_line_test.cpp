// The command line: the tokeniser, the function names, the argument rules,
// the exit codes and what each line leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CQORFMain.h"
#include "twain_tree.h"

namespace {

using dsregtool_test::TwainTree;

// Each call makes its own CQORFMain, so neither the position nor the cut flag of one line carries
// over to the next. SetCommandLine keeps just the pointer, so the string must outlive the loop;
// the caller's reference guarantees that here. GetNextToken is given no size, so the buffer must
// have kArgSize bytes.
std::vector<std::string> Tokens(const std::string& line) {
  CQORFMain program;
  program.SetCommandLine(line.c_str());
  std::vector<std::string> out;
  char token[CQORFMain::kArgSize];
  while (program.GetNextToken(token)) out.emplace_back(token);
  return out;
}

TEST(Tokeniser, BlanksQuotesAndLongArguments) {
  struct Case {
    std::string line;
    std::vector<std::string> tokens;
  };
  // A token holds at most 259 characters, because kArgSize is 260 and one byte goes to the
  // terminating null. The last row counts the single blank too: 200 y, 1 blank and 58 z make 259.
  // The rest of a cut argument is dropped and does not come back as a further token, so 300 x give
  // one token of 259.
  const Case kCases[] = {
      {"", {}},
      {"a b", {"a", "b"}},
      {"  a    b  ", {"a", "b"}},
      {"a\tb c", {"a\tb", "c"}},                // tabs are no separators
      {"\"a  b\" c", {"a b", "c"}},             // blanks inside quotes become one
      {"\"a\" \"\" \" z", {"a", "", "", "z"}},  // "" and a lone quote are empty
      {"\"one two three\" x", {"one two three", "x"}},
      {"\"never closed  x", {"never closed x"}},
      {"a\"b\" \"c\"d", {"a\"b\"", "c\"d"}},  // only a leading quote opens
      {"\"x \" y", {"x ", "y"}},
      {"AddDS " + std::string(300, 'x'), {"AddDS", std::string(259, 'x')}},
      {"\"" + std::string(200, 'y') + " " + std::string(200, 'z') + "\"", {std::string(200, 'y') + " " + std::string(58, 'z')}},
  };
  for (const Case& c : kCases) EXPECT_EQ(Tokens(c.line), c.tokens) << c.line;
}

// Two matching letters are enough, so "AdX" is AddDS, but they must be the first two: "XAddDS"
// gives 0. A single letter such as "A" is too short to decide and gives 0 as well.
TEST(Tokeniser, FunctionCodesByTheirFirstTwoLetters) {
  struct Case {
    const char* name;
    int code;
  };
  constexpr Case kCases[] = {
      {"AddDS", kFunctionAddDS},       {"addds", kFunctionAddDS},      {"ADD", kFunctionAddDS},
      {"AdX", kFunctionAddDS},         {"RemoveDS", kFunctionRemoveDS}, {"re", kFunctionRemoveDS},
      {"MA", kFunctionMAddDS},         {"mAddDS", kFunctionMAddDS},    {"mr", kFunctionMRemoveDS},
      {"MRemoveDS", kFunctionMRemoveDS}, {"A", 0},                     {"/H", 0},
      {"XAddDS", 0},                   {"", 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(GetFunctionCode(c.name), c.code) << c.name;
}

// Whole command lines with their exit codes and the log they leave (its
// first lines after "Start Log"; empty: no log at all).
class CommandLines : public TwainTree {};

// No scanner is registered here, so exit code 0 means that the arguments were accepted, not that a
// data source was changed.
TEST_F(CommandLines, ExitCodesAndWhatEachFunctionLogs) {
  struct Case {
    const char* line;
    int exitCode;
    const char* log;  // "_add_ds.log", "_remove_ds.log" or nullptr for none
    const char* head;
  };
  // The logging rows rule out a plain number conversion: that would read "0123" as 123 and "yes"
  // as 0, yet the first turns the log off and the second leaves it on. MAddDS and MRemoveDS fall
  // back to kqql_, DeviceData and InstallCLSID without arguments, but one or two of the three are
  // refused. In the last row the lone quote is an empty token, so three arguments arrive and the
  // empty first one is refused.
  const Case kCases[] = {
      {"/H", 1, nullptr, ""},
      {"Nothing here", 1, nullptr, ""},
      {"addds {G} kqql_ DeviceData InstallCLSID Params", 0, "_add_ds.log",
       "Hardware Identifier:\t{G}\nData source prefix:\tkqql_\nCheck Key:\tDeviceData\nCheck Value:\tInstallCLSID\n"
       "Params Key:\tParams\n"},
      {"ADD {G} kqql_ DeviceData InstallCLSID Params", 0, "_add_ds.log", "Hardware Identifier:\t{G}\n"},
      {"AdX {G} kqql_ DeviceData InstallCLSID Params", 0, "_add_ds.log", "Hardware Identifier:\t{G}\n"},
      {"RemoveDS {G} kqql_ DeviceData InstallCLSID Params", 0, "_remove_ds.log", "Hardware Identifier:\t{G}\n"},
      {"AddDS \"a  b\" kqql_ DeviceData InstallCLSID \"Soft Key\"", 0, "_add_ds.log",
       "Hardware Identifier:\ta b\nData source prefix:\tkqql_\nCheck Key:\tDeviceData\nCheck Value:\tInstallCLSID\n"
       "Params Key:\tSoft Key\n"},
      {"AddDS {G} kqql_ DeviceData InstallCLSID", 1, nullptr, ""},
      {"AddDS {G} kqql_ DeviceData InstallCLSID Params 0", 0, nullptr, ""},
      {"AddDS {G} kqql_ DeviceData InstallCLSID Params 0123", 0, nullptr, ""},
      {"AddDS {G} kqql_ DeviceData InstallCLSID Params 1", 0, "_add_ds.log", "Hardware Identifier:\t{G}\n"},
      {"AddDS {G} kqql_ DeviceData InstallCLSID Params yes", 0, "_add_ds.log", "Hardware Identifier:\t{G}\n"},
      {"MA", 0, "_add_ds.log",
       "In function MAddTwainDS\nbAdd = 1\nData source prefix:\tkqql_\nCheck Key:\tDeviceData\n"
       "Check Value:\tInstallCLSID\n"},
      {"MRemoveDS", 0, "_remove_ds.log", "In function MAddTwainDS\nbAdd = 0\nData source prefix:\tkqql_\n"},
      {"MAddDS my_ Keys Value", 0, "_add_ds.log",
       "In function MAddTwainDS\nbAdd = 1\nData source prefix:\tmy_\nCheck Key:\tKeys\nCheck Value:\tValue\n"},
      {"MAddDS my_ Keys Value 0", 0, nullptr, ""},
      {"MAddDS kqql_", 1, nullptr, ""},
      {"MAddDS kqql_ DeviceData", 1, nullptr, ""},
      {"MAddDS \" DeviceData InstallCLSID", 1, nullptr, ""},  // an empty prefix
  };
  // Refused lines must end with the exit code alone, since a box would hold up an unattended
  // installer. This includes "/H", which is taken for an unknown function and not for the help
  // request "/h".
  const size_t boxes = lumora::RecordedMessageBoxes().size();
  for (const Case& c : kCases) {
    // The framework calls SetUp once per test, so the loop repeats it for each row. Otherwise a
    // log left by an earlier row would satisfy or spoil the checks of a later one.
    SetUp();
    EXPECT_EQ(DsRegToolMain(c.line), c.exitCode) << c.line;
    // Both names are checked in every row, so a function that writes to the other function's log
    // fails too.
    for (const char* name : {"_add_ds.log", "_remove_ds.log"}) {
      const bool expected = c.log && std::string(c.log) == name;
      EXPECT_EQ(LogExists(name), expected) << c.line << " " << name;
      if (expected) {
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // prefix test; what follows the head is not compared.
        EXPECT_EQ(Log(name).rfind(std::string("Start Log\n") + c.head, 0), 0u) << c.line << "\n" << Log(name);
      }
    }
    EXPECT_TRUE(Tree().empty()) << c.line;
  }
  EXPECT_EQ(lumora::RecordedMessageBoxes().size(), boxes);
}

TEST_F(CommandLines, AnArgumentTooLongToKeepRefusesTheLine) {
  // 260 characters are the shortest argument that no longer fits beside its terminating null.
  const std::string longArg(260, 'k');
  // The overlong argument takes a different place from row to row, from the GUID to the params
  // key. Inside quotes the whole text counts: "Device " and 260 k make 267 characters. Working on
  // with a cut prefix or key would address another folder or registry key than the one named,
  // hence the refusal.
  const std::string lines[] = {
      "AddDS {G} kqql_ DeviceData InstallCLSID " + longArg,
      "AddDS " + std::string(1024, 'g') + " kqql_ DeviceData InstallCLSID Params",
      "RemoveDS {G} kqql_ \"Device " + longArg + "\" InstallCLSID Params",
      "MAddDS kqql_ " + longArg + " InstallCLSID",
      "MAddDS " + std::string(1500, 'p') + " DeviceData InstallCLSID",
  };
  for (const std::string& line : lines) {
    SetUp();
    EXPECT_EQ(DsRegToolMain(line.c_str()), 1) << line.size();
    EXPECT_FALSE(LogExists("_add_ds.log") || LogExists("_remove_ds.log")) << line.size();
    EXPECT_TRUE(Tree().empty());
  }
  // 259 characters still fit.
  SetUp();
  // This is the other side of the limit: the same line with one character less in the last
  // argument is accepted.
  EXPECT_EQ(DsRegToolMain(("AddDS {G} kqql_ DeviceData InstallCLSID " + std::string(259, 'k')).c_str()), 0);
}

TEST_F(CommandLines, HelpRequestsAndAnEmptyLineShowTheUsageBox) {
  const char* kUsage =
      "Syntax: dsregtool.exe <Function to call> <GUID> <FilePrefix> <CheckKey> <CheckKeyValue> <DeviceSWRegKey> "
      "<0|1>\n\n\t\tFunctions available\n\t\t\t\tMAddDS\n\t\t\t\tAddDS\n\t\t\t\tRemoveDS\n\n\t\tLong file names "
      "should be enclosed in quotes\n\n\t\t<0|1> parameter indicates logging and is optional.  Default is logging on "
      "(1).";
  const size_t before = lumora::RecordedMessageBoxes().size();
  // A help request counts as success and returns 0, unlike an unknown function, which returns 1.
  for (const char* line : {"", "/?", "/h", "-?", "-h"}) EXPECT_EQ(DsRegToolMain(line), 0) << line;
  const auto boxes = lumora::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), before + 5);
  // The recorded boxes pile up over the whole test process, so the check starts at the count taken
  // before these five lines.
  for (size_t i = before; i < boxes.size(); ++i) {
    const auto& box = boxes[i];
    EXPECT_EQ(box.caption, "Usage");
    EXPECT_EQ(box.text, kUsage);
    EXPECT_EQ(box.type, MB_OK);
  }
  EXPECT_FALSE(LogExists("_add_ds.log"));
}

// A prefix names a folder directly below twain_32: one that would reach
// beyond it is refused like any other bad argument.
TEST_F(CommandLines, PrefixesThatLeaveTwain32AreRefused) {
  // The scanner matches {G} and has a NuvaroCLSID, so a line that was wrongly accepted would find
  // a device to work on.
  const std::string scanner = AddScanner({{"InstallCLSID", "{G}"}, {"NuvaroCLSID", "{N}"}});
  Put("kqtwainsrc", "generic");
  // This file lies outside twain_32, in the folder the prefix "..\kqql_" leads to:
  // twain_32\..\kqql_0000 is C:\Windows\kqql_0000.
  Put("../kqql_" + scanner + "/kqql_" + scanner);  // C:\Windows\kqql_0000\kqql_0000
  const std::vector<std::string> before = Tree();
  // Both kinds of slash count as separators, and two dots in a row are refused even inside a name,
  // as in "x..y". A single dot is allowed, as "my.prefix_" below shows.
  for (const char* prefix : {"..\\kqql_", "../kqql_", "a\\b", "a/b", "C:kq", "..", "x..y", "\\"}) {
    for (const std::string& line :
         {std::string("AddDS {G} ") + prefix + " DeviceData InstallCLSID Params",
          std::string("RemoveDS {G} ") + prefix + " DeviceData InstallCLSID Params",
          std::string("MAddDS ") + prefix + " DeviceData InstallCLSID", std::string("MRemoveDS ") + prefix + " DeviceData InstallCLSID"}) {
      EXPECT_EQ(DsRegToolMain(line.c_str()), 1) << line;
    }
  }
  EXPECT_EQ(Tree(), before);
  // Tree() sees nothing above twain_32, so the outside file needs a check of its own.
  EXPECT_TRUE(std::filesystem::exists(Twain() / ".." / ("kqql_" + scanner) / ("kqql_" + scanner)));
  EXPECT_FALSE(LogExists("_add_ds.log"));
  EXPECT_FALSE(LogExists("_remove_ds.log"));
  EXPECT_TRUE(IsPlainFilePrefix("kqql_"));
  EXPECT_TRUE(IsPlainFilePrefix("my.prefix_"));
}

}  // namespace
