// lumora events as the Still Image service's process: set-up finds its
// window and posts it the refresh; a stop of the service ends it and a start
// brings it back.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "command_run.h"
#include "lumora/clock.h"
#include "lumora/sti_service.h"
#include "win/kernel.h"
#include "win/user.h"
#include "win/winsvc.h"

namespace {

using lumoratest::Lumora;

// Waits up to 30 s of real time for a process of the test to get somewhere.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1500; ++i) {
    if (done()) return true;
    Sleep(20);
  }
  return done();
}

std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Stisvc {
  SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE svc = scm ? OpenServiceA(scm, "stisvc", SERVICE_ALL_ACCESS) : nullptr;
  ~Stisvc() {
    if (svc) CloseServiceHandle(svc);
    if (scm) CloseServiceHandle(scm);
  }
};

// At the end of a test: stops the service, which ends a monitor still
// running, and detaches the emulated scanner.
struct EndMonitorAndScanner {
  ~EndMonitorAndScanner() {
    Stisvc s;
    SERVICE_STATUS status{};
    ControlService(s.svc, SERVICE_CONTROL_STOP, &status);
    Lumora("emu detach");
  }
};

TEST(LumoraEvents, TheMonitorIsTheStillImageServicesProcessWithItsWindow) {
  const EndMonitorAndScanner end;
  ASSERT_EQ(Lumora("install").rc, 0);
  const auto log = lumora::test::TestRoot() / "events.log";
  ASSERT_EQ(std::system(("'" + std::string(LUMORA_PROGRAM) + "' events >'" + log.string() + "' 2>&1 &").c_str()), 0);

  HWND hwnd = nullptr;
  ASSERT_TRUE(Eventually([&] { return (hwnd = FindWindowA(lumora::kStiMonitorWindowClass, nullptr)) != nullptr; }))
      << FileText(log);
  const lumora::ServiceRecord record = lumora::GetServiceRecord("stisvc");
  EXPECT_EQ(record.setup.state, SERVICE_RUNNING);
  DWORD windowPid = 0;
  GetWindowThreadProcessId(hwnd, &windowPid);
  EXPECT_EQ(record.processId, static_cast<long>(windowPid));
  EXPECT_NE(record.setup.program.find("\" events --device 0000"), std::string::npos) << record.setup.program;

  // What set-up does after changing the event settings.
  ASSERT_TRUE(PostMessageA(hwnd, 1225, 2, 2));
  EXPECT_TRUE(Eventually([&] { return FileText(log).find("refresh requested (2, 2)") != std::string::npos; }))
      << FileText(log);

  // Restarting the service without the window: the stop ends the monitor,
  // the start runs it again.
  Stisvc s;
  ASSERT_NE(s.svc, nullptr);
  const auto startsBefore = lumora::GetServiceRecord("stisvc").starts;  // install restarts it too
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(s.svc, SERVICE_CONTROL_STOP, &status));
  EXPECT_TRUE(Eventually([] { return FindWindowA(lumora::kStiMonitorWindowClass, nullptr) == nullptr; }));
  ASSERT_TRUE(StartServiceA(s.svc, 0, nullptr));
  EXPECT_TRUE(Eventually([] { return FindWindowA(lumora::kStiMonitorWindowClass, nullptr) != nullptr; }));
  EXPECT_EQ(lumora::GetServiceRecord("stisvc").starts, startsBefore + 1);
}

TEST(LumoraEvents, ASecondMonitorRefusesWhileTheFirstRuns) {
  const EndMonitorAndScanner end;
  ASSERT_EQ(Lumora("install").rc, 0);
  const auto log = lumora::test::TestRoot() / "events.log";
  ASSERT_EQ(std::system(("'" + std::string(LUMORA_PROGRAM) + "' events >'" + log.string() + "' 2>&1 &").c_str()), 0);
  ASSERT_TRUE(Eventually([&] { return FileText(log).find("Ctrl-C ends") != std::string::npos; })) << FileText(log);
  const long first = lumora::GetServiceRecord("stisvc").processId;
  ASSERT_GT(first, 0);

  const auto second = Lumora("events");
  EXPECT_EQ(second.rc, 1);
  EXPECT_NE(second.out.find("already runs on this system root (process " + std::to_string(first) + ")"),
            std::string::npos)
      << second.out;
  EXPECT_EQ(lumora::GetServiceRecord("stisvc").processId, first);

  // Once the first has ended, the record names nobody and a monitor may start.
  ASSERT_EQ(kill(static_cast<pid_t>(first), SIGKILL), 0);
  EXPECT_TRUE(Eventually([] { return lumora::GetServiceRecord("stisvc").processId == 0; }));
}

TEST(LumoraEvents, ASetUpWithoutTheWindowRunsTheMonitorWithoutIt) {
  const EndMonitorAndScanner end;
  ASSERT_EQ(Lumora("install").rc, 0);
  lumora::ServiceSetup setup;
  setup.monitorWindow = false;
  lumora::SetServiceSetup("stisvc", setup);
  const auto log = lumora::test::TestRoot() / "events.log";
  ASSERT_EQ(std::system(("'" + std::string(LUMORA_PROGRAM) + "' events >'" + log.string() + "' 2>&1 &").c_str()), 0);
  ASSERT_TRUE(Eventually([&] { return FileText(log).find("Ctrl-C ends") != std::string::npos; })) << FileText(log);
  EXPECT_GT(lumora::GetServiceRecord("stisvc").processId, 0);
  EXPECT_EQ(FindWindowA(lumora::kStiMonitorWindowClass, nullptr), nullptr);

  // A disabled service has no monitor.
  Stisvc s;
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(s.svc, SERVICE_CONTROL_STOP, &status));
  setup.disabled = true;
  lumora::SetServiceSetup("stisvc", setup);
  const auto refused = Lumora("events");
  EXPECT_EQ(refused.rc, 1);
  EXPECT_NE(refused.out.find("stisvc"), std::string::npos) << refused.out;
}

}  // namespace
