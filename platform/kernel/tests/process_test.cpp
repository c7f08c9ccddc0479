// Starting programs: the Windows command-line rules, what the child sees,
// exit codes, failures and the record of starts.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "lumora/sysroot.h"
#include "windows.h"

namespace {

using kernel_test::CloseProcess;
using kernel_test::kChildPath;
using kernel_test::StartChild;
using Args = std::vector<std::string>;

struct ParseCase {
  const char* line;
  Args args;
};

// In the fifth line, three backslashes before a quote give one backslash and a literal quote
// (a\"b), two give one backslash and let the quote open a quoted part (c\d e), and two before a
// plain letter stay two (f\\g). Inside quotes a doubled quote is one literal quote, as in x"y. A
// line that starts with a space has an empty program name.
const ParseCase kParseCases[] = {
    {R"("C:\Program Files\KQ\app.exe" -a SCAN -p "My Profile" -s "3")",
     {R"(C:\Program Files\KQ\app.exe)", "-a", "SCAN", "-p", "My Profile", "-s", "3"}},
    {R"(D:\setup.exe )", {R"(D:\setup.exe)"}},
    {R"(D:\kqsw\setup.exe  /r0)", {R"(D:\kqsw\setup.exe)", "/r0"}},
    {R"( -n"<id>" -aSETTINGS  -fFP_BUTTONS)", {"", "-n<id>", "-aSETTINGS", "-fFP_BUTTONS"}},
    {R"(p a\\\"b c\\"d e" f\\g)", {"p", R"(a\"b)", R"(c\d e)", R"(f\\g)"}},
    {R"(p "C:\dir\\" "x""y" "" a\)", {"p", R"(C:\dir\)", R"(x"y)", "", R"(a\)"}},
    {"p\ta\t\t\"b\tc\"", {"p", "a", "b\tc"}},
    {R"("C:\a b"c\d e)", {R"(C:\a bc\d)", "e"}},  // the program name knows no escapes
};

TEST(CommandLine, WindowsRulesForQuotesAndBackslashes) {
  for (const auto& c : kParseCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(lumora::ParseCommandLine(c.line), c.args);
    // The program name has no escapes, so one containing a quote could not be written back. The
    // line with the empty name is checked by parsing alone.
    if (c.args[0].find('"') == std::string::npos && !c.args[0].empty()) {
      EXPECT_EQ(lumora::ParseCommandLine(lumora::JoinCommandLine(c.args)), c.args);
    }
  }
}

// Call this only after the child has ended, since the child writes the file while it runs.
// Repeated keys collect in order, which rebuilds argv; a missing file gives an empty map.
std::map<std::string, Args> ReadChildReport(DWORD pid) {
  std::ifstream in(lumora::SystemRoot() / ("child-" + std::to_string(pid) + ".txt"));
  std::map<std::string, Args> out;
  for (std::string line; std::getline(in, line);) {
    // Splits at the first '=', so an argument that contains one itself stays whole.
    auto eq = line.find('=');
    out[line.substr(0, eq)].push_back(line.substr(eq + 1));
  }
  return out;
}

// The exit text "-1" must come back as 0xFFFFFFFF, which shows that all 32 bits of the code
// survive and not just the low 8 of a POSIX exit status.
struct StartCase {
  const char* app;   // null: the program is the command line's first token
  const char* line;
  Args argv;         // what the child's main receives
  const char* exit;  // what the child passes to ExitProcess
  DWORD code;
};

TEST(Processes, CommandLineReachesArgvExactly) {
  // The second line starts with a space, so argv[0] is empty although app names the program. The
  // third has no line: the app path serves as the command line and, being unquoted, splits at its
  // two spaces into three arguments.
  const StartCase cases[] = {
      {nullptr, R"("C:\Program Files\Lumora Test\child.exe" -a SCAN -p "My \"Profile\"" -s "C:\dir\\" t\\)",
       {R"(C:\Program Files\Lumora Test\child.exe)", "-a", "SCAN", "-p", R"(My "Profile")", "-s", R"(C:\dir\)",
        R"(t\\)"},
       "-1", 0xFFFFFFFF},
      {kChildPath, R"( -a CONFIGURE -p "<profile>")", {"", "-a", "CONFIGURE", "-p", "<profile>"}, "1", 1},
      {kChildPath, nullptr, {R"(C:\Program)", R"(Files\Lumora)", R"(Test\child.exe)"}, "0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line ? c.line : c.app);
    kernel_test::InstallChild();
    // A mutable copy, because CreateProcessA takes a non-const buffer; a null line is still passed
    // on as null.
    std::string line = c.line ? c.line : "";
    std::string env = kernel_test::EnvironmentBlock(
        {"KCHILD_MODE=argv", std::string("KCHILD_EXIT=") + c.exit, "KCHILD_EXTRA=passed on"});
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_FORCEONFEEDBACK;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(c.app, c.line ? line.data() : nullptr, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                               env.data(), "c:\\windows", &si, &pi))
        << GetLastError();
    EXPECT_EQ(WaitForInputIdle(pi.hProcess, INFINITE), 0u);
    HANDLE both[] = {pi.hProcess, pi.hThread};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, c.code);
    auto report = ReadChildReport(pi.dwProcessId);
    EXPECT_EQ(report["argv"], c.argv);
    EXPECT_EQ(report["cmdline"], Args{c.line ? c.line : c.app});
    // The folder was passed in lower case; the child reports it in the spelling of the system
    // root.
    EXPECT_EQ(report["cwd"], Args{"C:\\Windows"});
    // The block built above holds KCHILD_ variables only, so the root reaches the child through
    // CreateProcess itself.
    EXPECT_EQ(report["root"], Args{lumora::SystemRoot().string()});
    EXPECT_EQ(report["extra"], Args{"passed on"});
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
}

TEST(Processes, FailuresAndTheRecordOfStarts) {
  kernel_test::InstallChild();
  // The record covers the whole process, so starts made by earlier tests are counted here and cut
  // off below.
  std::size_t earlier = lumora::RecordedProcessStarts().size();
  struct Case {
    const char* app;
    const char* line;
    const char* folder;
    DWORD error;
  };
  const Case cases[] = {
      {nullptr, "D:\\setup.exe ", "D:\\", ERROR_FILE_NOT_FOUND},
      {nullptr, "C:\\Windows\\missing.exe /x", nullptr, ERROR_FILE_NOT_FOUND},
      {"C:\\Windows", " -a", nullptr, ERROR_ACCESS_DENIED},
      {kChildPath, " -a", "C:\\No Such Folder", ERROR_DIRECTORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    PROCESS_INFORMATION pi{};
    STARTUPINFOA si{};
    // Clears the error so that a value left by the previous case cannot satisfy the check.
    SetLastError(0);
    EXPECT_FALSE(CreateProcessA(c.app, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, c.folder,
                                &si, &pi));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(pi.hProcess, nullptr);
  }
  // A stand-in registered at the outside program's path starts in its place;
  // a name without extension finds the .exe.
  lumora::InstallProgram("C:\\Windows\\setup.exe", KERNEL_CHILD_BINARY);
  // No branch of the child handles the mode "none", so it returns at once.
  auto pi = StartChild("C:\\Windows\\setup /r0", {"KCHILD_MODE=none"});
  ASSERT_NE(pi.hProcess, nullptr);
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseProcess(pi);

  auto starts = lumora::RecordedProcessStarts();
  starts.erase(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(earlier));
  // Failed starts are recorded too: four cases plus the one that succeeded make five.
  ASSERT_EQ(starts.size(), std::size(cases) + 1);
  EXPECT_EQ(starts[0].program, "D:\\setup.exe");
  EXPECT_EQ(starts[0].commandLine, "D:\\setup.exe ");
  EXPECT_EQ(starts[0].flags, CREATE_NEW_CONSOLE);
  EXPECT_EQ(starts[0].folder, "D:\\");
  EXPECT_EQ(starts[0].result, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(starts[2].program, "C:\\Windows");
  // The record keeps the name as it was given, without the .exe that the search added.
  EXPECT_EQ(starts.back().program, "C:\\Windows\\setup");
  EXPECT_EQ(starts.back().commandLine, "C:\\Windows\\setup /r0");
  EXPECT_EQ(starts.back().result, 0u);
}

// The sleeping child only pauses, with an alarm after 60 seconds as a backstop, so the code 42 can
// come only from TerminateProcess.
TEST(Processes, TerminateEndsTheProcessWithItsCode) {
  auto pi = StartChild("\"C:\\Program Files\\Lumora Test\\child.exe\"", {"KCHILD_MODE=sleep"});
  ASSERT_NE(pi.hProcess, nullptr);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_TRUE(TerminateProcess(pi.hProcess, 42));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 42u);
  // The handle is still open but the process has ended, so a second terminate is refused.
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
}

}  // namespace
