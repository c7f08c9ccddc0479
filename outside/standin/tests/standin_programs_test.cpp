// The program stand-ins record how they were started; HTML Help records its
// calls.
#include <gtest/gtest.h>

#include <string>

#include "CopyProgramStandIn.h"
#include "PanelConfigStandIn.h"
#include "htmlhelp.h"
#include "lumora/sysroot.h"
#include "standin/script.h"
#include "sysroot_fixture.h"
#include "win/process.h"
#include "win/registry.h"

namespace {

// Starts a command line, waits for its end; the exit code.
DWORD RunToEnd(std::string line) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessA may write to the command line buffer, so the function works on its own copy of
  // the line. With no application name given, the program is taken from the quoted first part.
  EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      << GetLastError();
  EXPECT_EQ(WaitForInputIdle(pi.hProcess, INFINITE), 0u);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  // Read after the wait, since a running process would give STILL_ACTIVE, and before its handle is
  // closed.
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

TEST(ProgramStandIns, RecordTheirCommandLinesAndEndWithTheScriptedCode) {
  ASSERT_TRUE(copyprog::Install(KQCOPY_PROGRAM));
  ASSERT_TRUE(kqpanelcfg::Install(KQPANELCFG_PROGRAM));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Vistrel\\", 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key),
            ERROR_SUCCESS);
  char dir[260] = {};
  // One byte less than the zero-filled buffer, so dir ends with a NUL even if the stored value has
  // none.
  DWORD size = sizeof dir - 1;
  EXPECT_EQ(RegQueryValueExA(key, "ProgramDir", nullptr, nullptr, reinterpret_cast<BYTE*>(dir), &size), ERROR_SUCCESS);
  RegCloseKey(key);

  const std::string copyLine = std::string("\"") + copyprog::kProgramPath + "\" -p";
  EXPECT_EQ(RunToEnd(copyLine), 0u);
  const std::string panelLine =
      std::string("\"") + dir + "\\kqpanelcfg.exe\" -n\"USB\\VID_F3A1&PID_5130\\0001\" -aSETTINGS  -fFP_BUTTONS";
  // Only this program gets a scripted code: the run above shows the default of 0, the next one the
  // 3. The double space and the inner quotes in panelLine show that the record keeps the line
  // unchanged.
  standin::SetScriptDword(kqpanelcfg::kRecord, "ExitCode", 3);
  EXPECT_EQ(RunToEnd(panelLine), 3u);

  EXPECT_EQ(standin::Records(copyprog::kRecord), (std::vector<std::vector<std::string>>{{"start", copyLine}}));
  EXPECT_EQ(standin::Records(kqpanelcfg::kRecord), (std::vector<std::vector<std::string>>{{"start", panelLine}}));
}

TEST(HtmlHelpStandIn, RecordsInitialisationTheTableOfContentsAndTheEnd) {
  // The four bytes are enough here because the test depends on the file being present: this one
  // gives a non-null window, missing.chm gives null.
  lumora::test::WriteRootFile("drive_c/Program Files/Orvane/Lumora/QL_pvu.chm", "ITSF");
  DWORD cookie = 0;
  EXPECT_EQ(HtmlHelpA(nullptr, nullptr, HH_INITIALIZE, reinterpret_cast<DWORD_PTR>(&cookie)), nullptr);
  EXPECT_NE(cookie, 0u);
  EXPECT_NE(HtmlHelpA(nullptr, "C:\\Program Files\\Orvane\\Lumora\\QL_pvu.chm", HH_DISPLAY_TOC, 0), nullptr);
  EXPECT_EQ(HtmlHelpA(nullptr, "C:\\Program Files\\Orvane\\Lumora\\missing.chm", HH_DISPLAY_TOC, 0), nullptr);
  EXPECT_EQ(HtmlHelpA(nullptr, nullptr, HH_UNINITIALIZE, cookie), nullptr);

  // The cookie is recorded in decimal, and the same value must appear on the first and the last
  // line.
  const std::string c = std::to_string(cookie);
  EXPECT_EQ(standin::Records("HtmlHelp"),
            (std::vector<std::vector<std::string>>{
                {"HH_INITIALIZE", c},
                {"HH_DISPLAY_TOC", "C:\\Program Files\\Orvane\\Lumora\\QL_pvu.chm", "shown"},
                {"HH_DISPLAY_TOC", "C:\\Program Files\\Orvane\\Lumora\\missing.chm", "missing"},
                {"HH_UNINITIALIZE", c}}));
}

}  // namespace
