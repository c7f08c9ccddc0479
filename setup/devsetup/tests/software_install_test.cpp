// The end of an installation: software first and hardware first, the CD,
// the RunOnce command, the Still Image service and the USB clean-up.
#include "ProductCdStandIn.h"
#include "devsetup_fixture.h"
#include "lumora/clock.h"
#include "lumora/process_start.h"
#include "lumora/sti_service.h"
#include "win/kernel.h"
#include "win/winsvc.h"
#include "own_process.h"
#include "run_program.h"

namespace {

using namespace devsetup_test;

// Each case lays out a machine through registry text, devices, CDs and service settings, runs one
// routine of the extension object, and then reads back what it left in the registry, the log, the
// process starts and the service record. The main path is InstallSoftware, which settles first
// whether the product's software is already present. If it is, the service is restarted and an
// event is set; if not, flags are written and the CD's set-up is started or left for the next
// logon. The operating system version has to be chosen before the object under test is built,
// hence RunOn followed by NewObject.
constexpr char kSoftware[] =
    "HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Orvane\\Lumora\\{67C6A295-6E94-42B2-97A4-80EAEDACFEEE}";

// The base class's strings, for the command it forms.
class BaseModel : public CSetupExtension {
 public:
  std::string GetModelValueName() override { return "kqdbase"; }
  std::string GetAuxString() override { return {}; }
  void FixButtonStrings(const std::string&) override {}
};

class SoftwareInstall : public Extension {
 protected:
  // The test clock is switched on before the base SetUp, so whatever that does already runs on
  // test time, as does the timing of the service restarts.
  void SetUp() override {
    lumora::clock::UseTestClock();
    Extension::SetUp();
  }
  // A scanner the package installer still has to give its data source.
  void FlaggedScanner() {
    // The flag must land in the driver key of the instance just added, so the key is formed from
    // the returned instance.
    const std::string instance = lumora::AddImageDevice(Scanner());
    WriteInfValues(kScanner, instance);
    Import("[HKEY_LOCAL_MACHINE\\" + Driver(instance) + "]\n\"NeedsTWAIN32Dir\"=dword:00000001\n\n");
  }
  // A CD in the drive: with the driver's INF (a product CD) or without, and
  // the set-up program stand-in as its setup.exe.
  void ProductCd(char letter, bool product = true) {
    // The root folder carries the letter, so ProductCd('D') fills cd_D. A case that wants to
    // damage the CD finds its files there.
    ASSERT_TRUE(setupcd::InsertCd(letter, lumora::test::TestRoot() / ("cd_" + std::string(1, letter)),
                                  CD_SETUP_PROGRAM, product));
  }
  // What a second process sees of the end-of-installation event: 0 set,
  // 1 not set, 2 none.
  DWORD ProbeEndEvent() {
    // A function that returns a value cannot use the ASSERT macros, so a failed installation of
    // the probe is recorded and the run still goes on.
    EXPECT_TRUE(lumora::InstallProgram("C:\\Tools\\event_probe.exe", EVENT_PROBE_PROGRAM));
    return lumora::test::RunToExit("C:\\Tools\\event_probe.exe kqd_PNPFinishedEvent_99", 99, 10000);
  }
  // The arguments have the shape rundll32 gives an entry point: window, instance, command line and
  // show command. The window handle 1 is merely non-null and belongs to no window.
  void Rundll32() {
    char model[] = "5130";
    ext->InstallSoftware(reinterpret_cast<HWND>(1), nullptr, model, 1);
  }
};

TEST_F(SoftwareInstall, SoftwareFirstRewritesTheButtonsRestartsTheServiceAndSetsTheEvent) {
  PutGenericSource();
  FlaggedScanner();
  // This key is what makes the run count as software first. The hardware-first case leaves it out
  // and gets the opposite log line.
  Import(std::string("[") + kSoftware + "]\n\"DriverFolder\"=\"C:\\\\Windows\\\\inf\\\\\"\n\n");
  lumora::ServiceSetup sti;
  // With a monitor window the service would be told of the change and not restarted, so the window
  // is turned off to reach the stop and start counted below.
  sti.monitorWindow = false;
  lumora::SetServiceSetup("stisvc", sti);
  // The baseline matters: without it, an event left from elsewhere would make the later 0
  // meaningless.
  EXPECT_EQ(ProbeEndEvent(), 2u);
  Rundll32();
  // Set, and seen by another process while this one, which set it, runs.
  EXPECT_EQ(ProbeEndEvent(), 0u);
  // The data source came with the window.
  EXPECT_TRUE(Exists(TwainFile("kqql_0000/kqql_0000.ds")));
  // The class identifier is the last component of the key in kSoftware, so it was read from the
  // registry path.
  EXPECT_EQ(ext->m_InstallCLSID, "{67C6A295-6E94-42B2-97A4-80EAEDACFEEE}");
  const lumora::ServiceRecord record = lumora::GetServiceRecord("stisvc");
  EXPECT_EQ(record.stopRequests, 1u);
  EXPECT_EQ(record.starts, 1u);
  EXPECT_EQ(record.setup.state, static_cast<DWORD>(SERVICE_RUNNING));
  // SYNCHRONIZE is all the access a wait needs, and a timeout of 0 turns the wait into a query: an
  // event that is not set gives WAIT_TIMEOUT at once.
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, "kqd_PNPFinishedEvent_99");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  CloseHandle(event);
  // The model flag belongs to the hardware-first path, where the same value reads "1". Here it
  // must stay absent.
  EXPECT_EQ(Value("Software\\Orvane\\kqd\\c32\\kqd", "kqd5130", KEY_WOW64_32KEY), "<none>");
  EXPECT_TRUE(Logged("m_ScannerModel = 5130\nThis user has administration rights\n"));
  EXPECT_TRUE(Logged("m_InstallCLSID = {67C6A295-6E94-42B2-97A4-80EAEDACFEEE}\n"
                     "m_InstallRegPath = Software\\Orvane\\Lumora\n"
                     "This is a Software first install, valid software found\n"));
  EXPECT_TRUE(Logged("CreateEvent succeeded, the Event created was:\nkqd_PNPFinishedEvent_99\n"));
  EXPECT_TRUE(Logged("SetEvent succeeded\n"));
  EXPECT_NE(setup_test::TempFile("_scan_buttons.log")
                .find("Parameters Key\tSoftware\\Orvane\\Lumora\\{67C6A295-6E94-42B2-97A4-80EAEDACFEEE}"),
            std::string::npos);
}

TEST_F(SoftwareInstall, HardwareFirstBeforeVistaSetsTheFlagsAndStartsTheCdsSetup) {
  RunOn(5, 1);
  NewObject();
  // E goes in before D, so picking by order of insertion would give E and fail the check on the
  // recorded start.
  ProductCd('E');
  ProductCd('D');
  ProductCd('F', false);
  // The handle is taken before the launch, so the wait below has its event however early the
  // set-up program signals.
  HANDLE started = setupcd::StartedEvent();
  Rundll32();
  EXPECT_EQ(Value("Software\\Orvane\\kqd\\c32\\kqd", "kqd5130", KEY_WOW64_32KEY), "1");
  EXPECT_EQ(Value("Software\\Orvane\\kqd\\c32\\kqd", "_PnPFinishedEvent", KEY_WOW64_32KEY), "1");
  // The first product CD in letter order, its set-up program started in its
  // root with the command as it stands, one trailing blank included.
  ASSERT_EQ(WaitForSingleObject(started, 10000), WAIT_OBJECT_0);
  CloseHandle(started);
  EXPECT_EQ(standin::Records(setupcd::kRecord),
            (std::vector<std::vector<std::string>>{{"start", "D:\\setup.exe ", "D:\\"}}));
  const auto starts = lumora::RecordedProcessStarts();
  // Calling back() on an empty vector is undefined, so the case has to stop here if nothing was
  // started.
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts.back().flags, CREATE_NEW_CONSOLE);
  EXPECT_EQ(starts.back().folder, "D:\\");
  EXPECT_TRUE(Logged("This is a Hardware First install, valid software not found\n"
                     "Non-Vista case, launching software on CD\ncCDROMDrive = D:\\\ncCDROMExePath = D:\\setup.exe \n"
                     "CreateProcess returned 1\nCreateProcess succeeded and returned 1\n"));
}

TEST_F(SoftwareInstall, ASetupThatCannotStartGivesItsError) {
  ProductCd('D');
  // Only the program goes; the INF stays, so the drive is still accepted as a product CD and the
  // failure comes from CreateProcess. Its error 2 is ERROR_FILE_NOT_FOUND, which is also the
  // return value.
  ASSERT_EQ(std::remove((lumora::test::TestRoot() / "cd_D/setup.exe").c_str()), 0);
  EXPECT_EQ(ext->LaunchSetupFromCd(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(Logged("CreateProcess returned 0\nCreateProcess failed, GetLastError returned: 2\n"));
}

TEST_F(SoftwareInstall, OnVistaTheFinishInstallActionWritesTheCommandForTheNextLogon) {
  ProductCd('D');
  FlaggedScanner();
  // No software key exists, so this is hardware first: the model flag is written, but the CD's
  // set-up is left to the finish-install action.
  Rundll32();
  EXPECT_EQ(Value("Software\\Orvane\\kqd\\c32\\kqd", "kqd5130", KEY_WOW64_32KEY), "1");
  // Without the RunOnce key nothing is written.
  ext->WriteRunOnceSetup('D');
  EXPECT_EQ(Value("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "KQSoftwareApps"), "<none>");
  Import("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce]\n\n");
  {
    DeviceRef device(kScanner);
    ASSERT_TRUE(device.found);
    SP_DEVINSTALL_PARAMS_A params{};
    params.cbSize = sizeof params;
    // The reboot flag is set on the device itself, which is where the handler finds it and why the
    // log mentions a required reboot.
    params.Flags = DI_NEEDREBOOT;
    ASSERT_TRUE(SetupDiSetDeviceInstallParamsA(device.set, device.Device(), &params));
    // FALSE marks the call as the one before the installation step, not the post-processing one.
    COINSTALLER_CONTEXT_DATA context{FALSE, NO_ERROR, nullptr};
    EXPECT_EQ(ext->KQDeviceCoInstaller(DIF_FINISHINSTALL_ACTION, device.set, device.Device(), &context),
              static_cast<DWORD>(NO_ERROR));
  }
  EXPECT_EQ(Value("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "KQSoftwareApps"), "D:\\setup.exe ");
  // The set-up program waits for the logon.
  EXPECT_TRUE(standin::Records(setupcd::kRecord).empty());
  EXPECT_FALSE(Logged("Non-Vista case"));
  // WriteRunOnceSetup was reached twice, once without the key and once with it. A count of 1 shows
  // that the first attempt did not report success.
  EXPECT_EQ(Count("Wrote RunOnce key successfully\n"), 1u);
  EXPECT_TRUE(Logged("Handling DIF_FINISHINSTALL_ACTION DIF code\nDevice install requires a reboot\nFoundCD\n"
                     "cCDROMDrive = D:\\\ncCDROMExePath = D:\\setup.exe \nWrote RunOnce key successfully\n"));
  // The base class's sub-folder and arguments.
  BaseModel base;
  EXPECT_EQ(base.SetupCommand('D'), "D:\\kqsw\\setup.exe  /r0");
}

TEST_F(SoftwareInstall, WithoutAProductCdNothingIsStarted) {
  RunOn(5, 1);
  NewObject();
  ProductCd('E', false);
  // A missing product CD is no error to the caller: the result is NO_ERROR, the drive is 0 and
  // only the log tells. The disc in E lacks the INF and so does not count.
  EXPECT_EQ(ext->LaunchSetupFromCd(), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(ext->FindCdDrive(), 0);
  EXPECT_TRUE(Logged("Valid CD not found, cannot launch setup.exe\n"));
}

TEST_F(SoftwareInstall, WindowsSetupInProgressCountsAsSoftwareFirst) {
  // The first answer is kept for the rest of the process.
  EXPECT_IN_OWN_PROCESS({
    lumora::MachineInfo machine;
    machine.isAdministrator = false;
    lumora::SetMachine(machine);
    NewObject();
    Import("[HKEY_LOCAL_MACHINE\\System\\Setup]\n\"SystemSetupInProgress\"=dword:00000001\n\n");
    char model[] = "5130";
    ext->InstallSoftware(nullptr, nullptr, model, 0);
    // Without administration rights the flow runs all the same.
    EXPECT_TRUE(Logged("m_ScannerModel = 5130\nThis user is not an Admin\n"));
    EXPECT_TRUE(Logged("This is a Software first install, valid software found\n"));
  });
}

TEST_F(SoftwareInstall, TheStillImageServiceIsRestartedOnlyWhenItCanStop) {
  struct Case {
    DWORD state;
    bool acceptsStop;
    DWORD stopMs;
    unsigned starts;
  };
  // A stop of 7 s ends within the wait and leads to one start. The other rows give none: a stop of
  // 30 s, a service that refuses to stop, and one that was not running. The call returns true in
  // each row.
  for (const Case c : {Case{SERVICE_RUNNING, true, 7000, 1}, Case{SERVICE_RUNNING, true, 30000, 0},
                       Case{SERVICE_RUNNING, false, 0, 0}, Case{SERVICE_STOPPED, true, 0, 0}}) {
    SCOPED_TRACE(c.stopMs);
    lumora::ServiceSetup sti;
    sti.state = c.state;
    sti.acceptsStop = c.acceptsStop;
    sti.stopMs = c.stopMs;
    sti.monitorWindow = false;
    lumora::SetServiceSetup("stisvc", sti);
    const std::uint64_t before = lumora::clock::NowMs();
    // The start counter runs on across the rows, so each row compares the difference and not the
    // total.
    const unsigned startsBefore = lumora::GetServiceRecord("stisvc").starts;
    EXPECT_TRUE(ext->RestartStiService());
    EXPECT_EQ(lumora::GetServiceRecord("stisvc").starts - startsBefore, c.starts);
    // A stop slower than 20 s is waited for that long; the start that
    // follows finds the service still stopping and fails.
    if (c.stopMs == 30000) {
      EXPECT_GE(lumora::clock::NowMs() - before, 20000u);
      EXPECT_LT(lumora::clock::NowMs() - before, 26000u);
    }
  }
}

TEST_F(SoftwareInstall, TheStillImageMonitorsWindowIsToldInsteadOfARestart) {
  // The event resets itself and starts unset, so the wait can end only through the callback's
  // SetEvent. The callback stores both parameters before that call, which makes them ready to read
  // after the wait.
  HANDLE told = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  WPARAM seenW = 0;
  LPARAM seenL = 0;
  lumora::StiMonitorWindow monitor([&](WPARAM w, LPARAM l) {
    seenW = w, seenL = l;
    SetEvent(told);
  });
  ASSERT_TRUE(monitor.Open());
  const unsigned stops = lumora::GetServiceRecord("stisvc").stopRequests;
  EXPECT_TRUE(ext->RestartStiService());
  ASSERT_EQ(WaitForSingleObject(told, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(monitor.Refreshes(), 1u);
  EXPECT_EQ(seenW, 2u);
  EXPECT_EQ(seenL, 2);
  EXPECT_EQ(lumora::GetServiceRecord("stisvc").stopRequests, stops);
  // The monitor is closed before the event handle, because its callback still refers to that
  // handle.
  monitor.Close();
  CloseHandle(told);
}

TEST(UsbEnumKeys, DeletingAKeyDoesNotSkipTheNextOne) {
  // A and B are neighbours that both qualify. Once A is deleted, B moves from index 0 to 0, and a
  // loop that went on to index 1 would miss it. C has another class, D has none and the last key
  // has another vendor, so those three must survive.
  Import("[HKEY_LOCAL_MACHINE\\Enum\\USB\\VID_0000&PID_0001\\1]\n\n[HKEY_LOCAL_MACHINE\\Enum\\USB\\VID_0000&PID_0002]\n\n"
         "[HKEY_LOCAL_MACHINE\\Enum\\USB\\VID_F3A1&PID_5130\\A]\n\"Class\"=\"Unknown\"\n\n"
         "[HKEY_LOCAL_MACHINE\\Enum\\USB\\VID_F3A1&PID_5130\\B]\n\"Class\"=\"Unknown\"\n\n"
         "[HKEY_LOCAL_MACHINE\\Enum\\USB\\VID_F3A1&PID_5130\\C]\n\"Class\"=\"Image\"\n\n"
         "[HKEY_LOCAL_MACHINE\\Enum\\USB\\VID_F3A1&PID_5130\\D]\n\n"
         "[HKEY_LOCAL_MACHINE\\Enum\\USB\\VID_1234&PID_0001\\A]\n\"Class\"=\"Unknown\"\n\n");
  CSetupExtension5130 ext;
  ext.CleanUsbEnumKeys();
  EXPECT_FALSE(KeyExists("Enum\\USB\\VID_0000&PID_0002"));
  EXPECT_FALSE(KeyExists("Enum\\USB\\VID_F3A1&PID_5130\\B"));
  EXPECT_FALSE(KeyExists("Enum\\USB\\VID_F3A1&PID_5130\\A"));
  EXPECT_TRUE(KeyExists("Enum\\USB\\VID_F3A1&PID_5130\\C"));
  EXPECT_TRUE(KeyExists("Enum\\USB\\VID_F3A1&PID_5130\\D"));
  EXPECT_TRUE(KeyExists("Enum\\USB\\VID_1234&PID_0001\\A"));
}

}  // namespace
