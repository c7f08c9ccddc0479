// The whole chain on the emulated scanner: a button pressed, the driver's
// event, the Still Image monitor of lumora events, the launcher, and the
// program it starts.
#include <gtest/gtest.h>

#include <functional>

#include "CopyProgramStandIn.h"
#include "PagewiseStandIn.h"
#include "ScanManagerStandIn.h"
#include "command_run.h"
#include "lumora/process_start.h"
#include "lumora/sysroot.h"
#include "standin/install.h"
#include "standin/script.h"
#include "win/registry.h"
#include "win/winsvc.h"
#include "windows.h"

namespace {

using lumoratest::Lumora;

constexpr char kMapKey[] = "Software\\Orvane\\Lumora\\{67C6A295-6E94-42B2-97A4-80EAEDACFEEE}\\KeyMapping\\map";

// Waits up to 30 s of real time for the processes of the chain.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1500; ++i) {
    if (done()) return true;
    Sleep(20);
  }
  return done();
}

std::vector<std::string> StartsOf(const std::string& program) {
  std::vector<std::string> lines;
  for (const lumora::ProcessStart& s : lumora::RecordedProcessStarts())
    if (s.program == program) lines.push_back(s.commandLine);
  return lines;
}

TEST(ButtonChain, APressedButtonStartsItsProgramThroughTheMonitorAndTheLauncher) {
  struct Stop {
    ~Stop() {
      SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
      SC_HANDLE svc = scm ? OpenServiceA(scm, "stisvc", SERVICE_ALL_ACCESS) : nullptr;
      SERVICE_STATUS status{};
      if (svc) ControlService(svc, SERVICE_CONTROL_STOP, &status), CloseServiceHandle(svc);
      if (scm) CloseServiceHandle(scm);
      Lumora("emu detach");
    }
  } stop;
  lumora::ServiceSetup sti;
  sti.state = SERVICE_STOPPED;  // the install's restart of it does not wait its real time
  lumora::SetServiceSetup("stisvc", sti);
  ASSERT_EQ(Lumora("install").rc, 0);
  ASSERT_EQ(standin::InstallComServer(scnmgr::kModuleName, KQSCNMGR_MODULE_FILE), S_OK);
  pagewise::Parts parts;
  parts.enumerator = parts.installerRecord = false;
  ASSERT_TRUE(pagewise::Install(PAGEWISE_BINARY, "", parts));
  const std::string panelProgram = "C:\\Program Files\\Orvane\\Lumora\\btnpanel.exe";
  ASSERT_TRUE(lumora::InstallProgram(panelProgram, KQCOPY_BINARY));  // a recording program in its place
  HKEY map = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, kMapKey, &map), ERROR_SUCCESS);
  const std::string profile = "Letters to file";
  RegSetValueExA(map, "7", 0, REG_SZ, reinterpret_cast<const BYTE*>(profile.c_str()),
                 static_cast<DWORD>(profile.size() + 1));
  RegCloseKey(map);

  const auto log = lumora::test::TestRoot() / "events.log";
  ASSERT_EQ(std::system(("'" + std::string(LUMORA_PROGRAM) + "' events >'" + log.string() + "' 2>&1 &").c_str()), 0);
  ASSERT_TRUE(Eventually([] { return lumora::GetServiceRecord("stisvc").processId > 0; }));
  ASSERT_EQ(Lumora("emu panel 7").rc, 0);

  // The scan button: the document-scan application with the profile of the panel's number.
  ASSERT_EQ(Lumora("emu press 0").rc, 0);
  Lumora("emu release 0");
  ASSERT_TRUE(Eventually([] { return !StartsOf(pagewise::kProgramPath).empty(); }));
  EXPECT_EQ(StartsOf(pagewise::kProgramPath),
            std::vector<std::string>{"\"" + std::string(pagewise::kProgramPath) +
                                     "\" -a SCAN -p \"Letters to file\" -s \"0000\""});
  // The copy button and the panel button.
  ASSERT_EQ(Lumora("emu press 1").rc, 0);
  Lumora("emu release 1");
  ASSERT_TRUE(Eventually([] { return !StartsOf(copyprog::kProgramPath).empty(); }));
  ASSERT_EQ(Lumora("emu press 2").rc, 0);
  Lumora("emu release 2");
  ASSERT_TRUE(Eventually([&] { return !StartsOf(panelProgram).empty(); }));
  EXPECT_EQ(StartsOf(copyprog::kProgramPath),
            std::vector<std::string>{"\"" + std::string(copyprog::kProgramPath) + "\" -p"});
  EXPECT_EQ(StartsOf(panelProgram), std::vector<std::string>{"\"" + panelProgram + "\""});
}

}  // namespace
