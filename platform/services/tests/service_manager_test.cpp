/*
 * Drives the service control calls against the "stisvc" service and checks the states, errors and
 * counts they leave. Most tests store a setup with SetServiceSetup, act through the handles that
 * Service opens, and read the result from QueryServiceStatus or GetServiceRecord. Because the
 * calls read the stored state each time, a setup can be replaced while a handle is open. Stops
 * that take time run on the test clock, and the tests of programs and attaching use real process
 * ids.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lumora/process_start.h"

#include "windows.h"

namespace {

// Opens the manager and the service with full rights and closes both at the end. svc stays null
// when the service can't be opened, so tests that need it check it or rely on a stored setup.
struct Service {
  SC_HANDLE scm = nullptr;
  SC_HANDLE svc = nullptr;
  Service() {
    scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (scm) svc = OpenServiceA(scm, "stisvc", SERVICE_ALL_ACCESS);
  }
  ~Service() {
    if (svc) CloseServiceHandle(svc);
    if (scm) CloseServiceHandle(scm);
  }
  // Asking for the state also completes a stop whose time has come.
  DWORD State() const {
    SERVICE_STATUS status{};
    EXPECT_TRUE(QueryServiceStatus(svc, &status));
    return status.dwCurrentState;
  }
};

TEST(ServiceManager, OnlyAnAdministratorOpensItForWriting) {
  struct Case {
    bool admin;
    DWORD access;
    bool opens;
  };
  // GENERIC_WRITE and GENERIC_EXECUTE lie outside what a user may ask for, so this mask opens for
  // an administrator only.
  constexpr DWORD kAll = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE;
  for (const Case c : {Case{true, kAll, true}, Case{false, kAll, false}, Case{false, SC_MANAGER_ALL_ACCESS, false},
                       Case{false, SC_MANAGER_CONNECT, true}}) {
    lumora::MachineInfo machine;
    machine.isAdministrator = c.admin;
    // Set before each opening, since the administrator check is made when the manager is opened,
    // not later on the handle.
    lumora::SetMachine(machine);
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, c.access);
    EXPECT_EQ(scm != nullptr, c.opens) << c.admin << " " << std::hex << c.access;
    if (scm) {
      EXPECT_TRUE(CloseServiceHandle(scm));
    } else {
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
  }
}

TEST(ServiceManager, StiServiceStopsAndStarts) {
  Service s;
  ASSERT_NE(s.svc, nullptr);
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(s.svc, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(status.dwControlsAccepted & SERVICE_ACCEPT_STOP, SERVICE_ACCEPT_STOP);
  EXPECT_FALSE(StartServiceA(s.svc, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

  ASSERT_TRUE(ControlService(s.svc, SERVICE_CONTROL_STOP, &status));
  // This setup's stop takes no time, so the call itself already reports the end state and
  // SERVICE_STOP_PENDING is never seen.
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_FALSE(ControlService(s.svc, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_TRUE(StartServiceA(s.svc, 0, nullptr));
  EXPECT_EQ(s.State(), SERVICE_RUNNING);
  // Upper case on purpose: the name leads to the same stored service.
  const auto record = lumora::GetServiceRecord("STISVC");
  // The refused start at the beginning doesn't count, nor does the second stop, which found the
  // service already stopped.
  EXPECT_EQ(record.starts, 1u);
  EXPECT_EQ(record.stopRequests, 1u);

  SC_HANDLE none = OpenServiceA(s.scm, "nosuchsvc", SERVICE_ALL_ACCESS);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST(ServiceManager, AStopTakesItsTimeOnTheTestClock) {
  lumora::clock::UseTestClock();
  lumora::ServiceSetup setup;
  // The other defaults describe an installed, running service that accepts a stop.
  setup.stopMs = 25000;
  lumora::SetServiceSetup("stisvc", setup);
  Service s;
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(s.svc, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOP_PENDING);
  // 20000 of the 25000 ms have passed, so the stop is still pending.
  Sleep(20000);
  EXPECT_EQ(s.State(), SERVICE_STOP_PENDING);
  EXPECT_FALSE(StartServiceA(s.svc, 0, nullptr));  // still stopping: the start fails
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
  // Brings the clock to exactly 25000 ms after the stop, and a stop is complete at its due time,
  // not just after it.
  Sleep(5000);
  EXPECT_EQ(s.State(), SERVICE_STOPPED);
  EXPECT_TRUE(StartServiceA(s.svc, 0, nullptr));
}

TEST(ServiceManager, AServiceCanRefuseTheStopOrNotRun) {
  lumora::ServiceSetup setup;
  setup.acceptsStop = false;
  lumora::SetServiceSetup("stisvc", setup);
  {
    Service s;
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(s.svc, &status));
    // A service that refuses stops says so beforehand, by not listing the control.
    EXPECT_EQ(status.dwControlsAccepted & SERVICE_ACCEPT_STOP, 0u);
    EXPECT_FALSE(ControlService(s.svc, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_CONTROL);
    // The refused stop has left the state alone.
    EXPECT_EQ(s.State(), SERVICE_RUNNING);
  }
  // Disabled alone isn't enough for this check: StartServiceA looks at the state first and would
  // answer ERROR_SERVICE_ALREADY_RUNNING for a running service.
  setup.state = SERVICE_STOPPED;
  setup.disabled = true;
  lumora::SetServiceSetup("stisvc", setup);
  Service s;
  EXPECT_EQ(s.State(), SERVICE_STOPPED);
  EXPECT_FALSE(StartServiceA(s.svc, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DISABLED);

  setup.installed = false;
  lumora::SetServiceSetup("stisvc", setup);
  // Opening fails for a service that isn't installed; the temporary still closes its manager
  // handle.
  EXPECT_EQ(Service().svc, nullptr);
}

TEST(ServiceManager, TheServiceProgramRunsWhileTheServiceRuns) {
  // The Windows path now stands for the host's sleep, so the argument 60 below keeps the program
  // alive for a minute, longer than the test needs.
  ASSERT_TRUE(lumora::InstallProgram("C:\\Windows\\system32\\stimon.exe", "/bin/sleep"));
  lumora::ServiceSetup setup;
  setup.state = SERVICE_STOPPED;
  setup.program = "C:\\Windows\\system32\\stimon.exe 60";
  lumora::SetServiceSetup("stisvc", setup);
  Service s;
  ASSERT_TRUE(StartServiceA(s.svc, 0, nullptr));
  // Not 0, so the process was started and is still alive.
  const long pid = lumora::GetServiceRecord("stisvc").processId;
  ASSERT_GT(pid, 0);
  EXPECT_EQ(lumora::RecordedProcessStarts().back().commandLine, setup.program);

  SERVICE_STATUS status{};
  // The stop takes no time, so the program gets its SIGTERM within this call.
  ASSERT_TRUE(ControlService(s.svc, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(lumora::GetServiceRecord("stisvc").processId, 0);
  int wstatus = 0;
  // waitpid gives the id only for a child of this process that nobody has waited for yet;
  // otherwise the check is skipped.
  if (waitpid(static_cast<pid_t>(pid), &wstatus, 0) == pid) {  // ended by the stop, not by its minute
    EXPECT_TRUE(WIFSIGNALED(wstatus));
  }
}

TEST(ServiceManager, AProcessThatAttachesRunsTheServiceUntilItDetaches) {
  lumora::ServiceSetup setup;
  setup.state = SERVICE_STOPPED;
  lumora::SetServiceSetup("stisvc", setup);
  // The setup names no program, so the command line given here becomes the service's program.
  ASSERT_TRUE(lumora::AttachServiceProcess("stisvc", "C:\\Tools\\monitor.exe events"));
  auto record = lumora::GetServiceRecord("stisvc");
  EXPECT_EQ(record.setup.state, SERVICE_RUNNING);
  EXPECT_EQ(record.processId, static_cast<long>(getpid()));
  EXPECT_EQ(record.setup.program, "C:\\Tools\\monitor.exe events");
  // A program the service was set up with stays its program.
  setup.state = SERVICE_RUNNING;
  setup.program = "C:\\Windows\\system32\\stimon.exe";
  // The new setup leaves the process id of the first attach in place. It is this process's own, so
  // attaching again isn't taken for a second process.
  lumora::SetServiceSetup("stisvc", setup);
  ASSERT_TRUE(lumora::AttachServiceProcess("stisvc", "C:\\Tools\\monitor.exe events"));
  EXPECT_EQ(lumora::GetServiceRecord("stisvc").setup.program, setup.program);

  // Detached, a stop ends nothing (this process least of all).
  lumora::DetachServiceProcess("stisvc");
  EXPECT_EQ(lumora::GetServiceRecord("stisvc").processId, 0);
  Service s;
  SERVICE_STATUS status{};
  // With the id still stored, this stop would send SIGTERM to the test itself.
  EXPECT_TRUE(ControlService(s.svc, SERVICE_CONTROL_STOP, &status));

  setup.disabled = true;
  lumora::SetServiceSetup("stisvc", setup);
  // Refused because the service is disabled; the next call is refused because a service unknown to
  // the store isn't installed.
  EXPECT_FALSE(lumora::AttachServiceProcess("stisvc", "x"));
  EXPECT_FALSE(lumora::AttachServiceProcess("nosuchsvc", "x"));
}

}  // namespace
