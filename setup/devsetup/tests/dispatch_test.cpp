// The co-installer's answers to the device-installation requests, through
// the device-installation host and called directly.
#include "devsetup_fixture.h"
#include "own_process.h"

namespace {

using namespace devsetup_test;

// Sends device-installation requests to the co-installer and checks its answers, registry values,
// files and log. An install or removal run by the lumora host goes through CoInstaller, a plain
// function with no object parameter, so g_current carries the fixture's object to it. InfWrites
// plays the INF between the two phases of an install, while Call skips the host and hands the
// object a context built by the test. Reading the log ends the object, so log checks come after
// the last request. Only SetUp fills g_current; a test that replaces the object with NewObject
// must keep to Call.
CSetupExtension* g_current = nullptr;
DWORD CoInstaller(DI_FUNCTION dif, HDEVINFO set, PSP_DEVINFO_DATA device, PCOINSTALLER_CONTEXT_DATA context) {
  return g_current->KQDeviceCoInstaller(dif, set, device, context);
}

// The INF's registry writes, between the two phases of DIF_INSTALLDEVICE.
DWORD InfWrites(HDEVINFO set, PSP_DEVINFO_DATA device) {
  char driver[300] = {}, id[300] = {};
  // The driver property has the form class GUID, backslash, instance number, and the instance
  // number names the device's key under the class key.
  SetupDiGetDeviceRegistryPropertyA(set, device, SPDRP_DRIVER, nullptr, reinterpret_cast<BYTE*>(driver),
                                    sizeof driver, nullptr);
  SetupDiGetDeviceInstanceIdA(set, device, id, sizeof id, nullptr);
  // Takes the text after the last backslash, so a property ending in "\0000" gives "0000". Without
  // a backslash, npos + 1 wraps to 0 and the whole text is used.
  WriteInfValues(id, std::string(driver).substr(std::string(driver).rfind('\\') + 1));
  return ERROR_SUCCESS;
}

// Turns the host's record into comparable text: request 2 in its post-phase with answer 0 becomes
// "2 post -> 0x0".
std::vector<std::string> Calls(const lumora::DeviceInstallRecord& record) {
  std::vector<std::string> calls;
  for (const auto& c : record.calls) {
    char line[64];
    std::snprintf(line, sizeof line, "%u%s -> 0x%X", c.dif, c.postProcessing ? " post" : "", c.answer);
    calls.emplace_back(line);
  }
  return calls;
}

// Names a second handler key beside the wizard's, so the copying of handlers is tested with more
// than one.
constexpr char kHandler[] = "{11111111-2222-3333-4444-555555555555}";

// Fills the system-wide ScanButton event with two handlers, before an install copies them to the
// device. Its GUID is the same one WriteInfValues gives the device's own ScanButton event. The
// text is in registry-file form, where a backslash inside a value is doubled, so CmdLine is stored
// as C:\app.exe with its %1 and %2 untouched.
void SeedWizardAndHandler() {
  Import(std::string("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\StillImage\\Events\\ScanButton\\"
                     "{D13E3F25-1688-45A0-9743-759EB35CDF9A}]\n\"Name\"=\"Wizard\"\n\"Desc\"=\"Scanner and Camera "
                     "Wizard\"\n\"Icon\"=\"sti.dll,0\"\n\n"
                     "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\StillImage\\Events\\ScanButton]\n"
                     "\"GUID\"=\"") +
         kScanEventGuid +
         "\"\n\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\StillImage\\Events\\ScanButton\\" + kHandler +
         "]\n\"CmdLine\"=\"C:\\\\app.exe /StiDevice:%1 /StiEvent:%2\"\n\"Name\"=\"App\"\n\"Desc\"=\"Scan to App\"\n"
         "\"Icon\"=\"app.exe,0\"\n\n");
}

class Dispatch : public Extension {
 protected:
  // The base SetUp must run first because it creates ext; otherwise g_current would be set to
  // null.
  void SetUp() override {
    Extension::SetUp();
    g_current = ext.get();
  }
  // The DeviceRef has to outlive the request, since its destructor frees the device set. The
  // arguments post and result become the context's phase flag and install result, which lets a
  // test pose as either phase and as a failed install.
  DWORD Call(DI_FUNCTION dif, BOOL post, DWORD result, const std::string& instanceId = kScanner) {
    DeviceRef device(instanceId);
    EXPECT_TRUE(device.found);
    COINSTALLER_CONTEXT_DATA context{post, result, nullptr};
    return ext->KQDeviceCoInstaller(dif, device.set, device.Device(), &context);
  }
  // A device as Windows has it between the phases of its install.
  std::string Installed(const std::string& instanceId = kScanner, const std::string& model = "5130") {
    // The device is added first because its instance number decides which class key the INF values
    // go to.
    const std::string instance = lumora::AddImageDevice(Scanner(instanceId));
    WriteInfValues(instanceId, instance, model);
    return instance;
  }
};

// Runs the whole sequence for two scanners in turn, with the generic source and the system's
// handlers in place beforehand because the install copies from both.
TEST_F(Dispatch, AnInstallOnAFreshRootRegistersTheDevice) {
  PutGenericSource();
  SeedWizardAndHandler();
  const auto record = lumora::RunDeviceInstall(&CoInstaller, Scanner(), &InfWrites);
  EXPECT_EQ(record.instance, "0000");
  // The requests are 2 DIF_INSTALLDEVICE, 30 DIF_NEWDEVICEWIZARD_FINISHINSTALL, 42
  // DIF_FINISHINSTALL_ACTION and 17 DIF_DESTROYWIZARDDATA. 0xE0000226 is
  // ERROR_DI_POSTPROCESSING_NEEDED, the answer that earns a request its post-phase; 30 and 42
  // answer 0 and get none.
  EXPECT_EQ(Calls(record), (std::vector<std::string>{"2 -> 0xE0000226", "2 post -> 0x0", "30 -> 0x0", "42 -> 0x0",
                                                     "17 -> 0xE0000226", "17 post -> 0x0"}));
  EXPECT_EQ(Value(Hardware(kScanner), "Index"), "0000");
  EXPECT_EQ(Value(Driver("0000"), "DeviceID"), "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000");
  EXPECT_EQ(Value(Driver("0000") + "\\DeviceData", "TwainDS"), "Lumora 5130 Document TWAIN");
  // The identity puts a # before the maker, the description and the serial, which is the last part
  // of the instance id.
  EXPECT_EQ(Value(Driver("0000") + "\\DeviceData", "QorDeviceID"), "#Orvane#Lumora 5130#SN5130A");
  const std::string tree = Vistrel("Orvane", "Lumora 5130", "SN5130A");
  // The device-instance tree is in the 32-bit programs' view; a read without the flag would look
  // in another place.
  EXPECT_EQ(Value(tree + "\\Functions\\Scan", "ImagingClassIndex", KEY_WOW64_32KEY), "0000");
  EXPECT_EQ(Value(tree + "\\Strings", "FriendlyName", KEY_WOW64_32KEY), "0,Lumora 5130");
  // The content equals that of kqtwainsrc, which shows that the device's own data source is a copy
  // of the generic one, named after instance 0000.
  EXPECT_EQ(lumora::test::ReadHostFile(TwainFile("kqql_0000/kqql_0000.ds")), "generic data source");
  // The wizard, registered in this call, is the newest handler and the default.
  const std::string event = Driver("0000") + "\\Events\\ScanButton";
  EXPECT_EQ(Value(event, "DefaultHandler"), "{D13E3F25-1688-45A0-9743-759EB35CDF9A}");
  EXPECT_EQ(Value(event + "\\{D13E3F25-1688-45A0-9743-759EB35CDF9A}", "Name"), "Wizard");
  EXPECT_EQ(Value(event + "\\" + kHandler, "CmdLine"), "C:\\app.exe /StiDevice:%1 /StiEvent:%2");
  EXPECT_EQ(Value(event + "\\" + kHandler, "Desc"), "Scan to App");

  // A second scanner gets the next instance and a data source of its own.
  const auto second = lumora::RunDeviceInstall(&CoInstaller, Scanner("USB\\VID_F3A1&PID_5130\\SN5130B"), &InfWrites);
  EXPECT_EQ(second.instance, "0001");
  EXPECT_TRUE(Exists(TwainFile("kqql_0001/kqql_0001.ds")));
  EXPECT_EQ(Value(Hardware("USB\\VID_F3A1&PID_5130\\SN5130B"), "Index"), "0001");

  // Both post-phases register; only DIF_INSTALLDEVICE's reaches the software step.
  EXPECT_EQ(Count("ModelString retrieved from registry = 5130"), 4u);
  // Two installs with one DIF_INSTALLDEVICE post-phase each give 2, while the model is read in
  // both post-phases of both installs, giving 4.
  EXPECT_EQ(Count("m_ScannerModel = 5130\n"), 2u);
  EXPECT_EQ(Count("This is a Hardware First install, valid software not found\n"), 2u);
  EXPECT_TRUE(Logged("Handling DIF_NEWDEVICEWIZARD_FINISHINSTALL DIF code\nCould not open key "
                     "Software\\Orvane\\Lumora\\{67C6A295-6E94-42B2-97A4-80EAEDACFEEE}\n"));
  EXPECT_TRUE(Logged("Scanning Software not found\n"));
}

TEST_F(Dispatch, APostPhaseAfterAFailedInstallReturnsItsResultAndLogsOneLine) {
  Installed();
  // Installed has already written the values registration needs, so the missing Index below can
  // only come from the failed install result.
  EXPECT_EQ(Call(DIF_INSTALLDEVICE, TRUE, ERROR_FILE_NOT_FOUND), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  const std::string& log = Log();
  const size_t start = log.find("Start Log\n");
  ASSERT_NE(start, std::string::npos);
  // "Start Log" and its line end are 10 characters, so the body begins right after them and stops
  // just before "End Log".
  const std::string body = log.substr(start + 10, log.find("End Log") - start - 10);
  // Searching back from size - 2 skips the final line end and finds the one before it, which cuts
  // off the last line: "x\ny\n" becomes "x\n". The \r in the expected text is there because Unix
  // drops one CR per line end, leaving \r\n from a CR CR LF.
  EXPECT_EQ(body.substr(0, body.rfind('\n', body.size() - 2) + 1),
            "\nKQDeviceCoInstaller: called . dif=2 pContext->InstallResult = 0x00000002 \n\r\n");
  EXPECT_EQ(Value(Hardware(kScanner), "Index"), "<none>");
}

TEST_F(Dispatch, ThePrePhaseCopiesTheNetworkValuesAndAsksForThePostPhase) {
  Installed();
  Import("[HKEY_LOCAL_MACHINE\\" + Hardware(kScanner) +
         "]\n\"NetworkDeviceID\"=\"net-1\"\n\"PortID\"=\"9100\"\n\"NetworkHostName\"=\"scanner.local\"\n\n");
  // Both requests that have a post-phase take the same pre-phase path and must ask for the post
  // call.
  for (DI_FUNCTION dif : {DIF_INSTALLDEVICE, DIF_DESTROYWIZARDDATA}) {
    EXPECT_EQ(Call(dif, FALSE, NO_ERROR), static_cast<DWORD>(ERROR_DI_POSTPROCESSING_NEEDED));
  }
  for (const char* name : {"NetworkDeviceID", "PortID", "NetworkHostName"}) {
    EXPECT_NE(Value(Driver("0000") + "\\DeviceData", name), "<none>") << name;
  }
  EXPECT_EQ(Value(Driver("0000") + "\\DeviceData", "NetworkHostName"), "scanner.local");
}

TEST_F(Dispatch, AModelOfMoreThan31CharactersCountsAsUnreadable) {
  struct Case {
    size_t length;
    bool registered;
  };
  // The two lengths sit on either side of the limit: 31 characters and a terminating null fill 32
  // bytes, 32 characters need 33. Separate instance ids keep the first case's Index out of the
  // second.
  for (const Case c : {Case{31, true}, Case{32, false}}) {
    SCOPED_TRACE(c.length);
    const std::string id = "USB\\VID_F3A1&PID_5130\\LEN" + std::to_string(c.length);
    Installed(id, std::string(c.length, 'm'));
    // A model that cannot be read skips the registration but is not reported to the installer as
    // an error.
    EXPECT_EQ(Call(DIF_INSTALLDEVICE, TRUE, NO_ERROR, id), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(Value(Hardware(id), "Index") != "<none>", c.registered);
    EXPECT_EQ(ext->m_ScannerModel == std::string(c.length, 'm'), c.registered);
  }
}

TEST_F(Dispatch, EachWindowsVersionTakesItsOwnPostPhaseSteps) {
  struct Case {
    DWORD major, minor, platform;
    bool numbered, events;
  };
  // Only 5.0 numbers its devices, the NT versions from 5.1 on take the event step instead, and
  // 4.10, which is not NT, takes neither.
  for (const Case c : {Case{5, 0, VER_PLATFORM_WIN32_NT, true, false}, Case{5, 1, VER_PLATFORM_WIN32_NT, false, true},
                       Case{5, 2, VER_PLATFORM_WIN32_NT, false, true}, Case{6, 1, VER_PLATFORM_WIN32_NT, false, true},
                       Case{4, 10, VER_PLATFORM_WIN32_WINDOWS, false, false}}) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    RunOn(c.major, c.minor, c.platform);
    // The object is replaced after RunOn so that nothing it holds stems from the previous case's
    // version.
    NewObject();
    // Gives each case a device of its own: 5.1 becomes OS501 and 4.10 becomes OS410.
    const std::string id = "USB\\VID_F3A1&PID_5130\\OS" + std::to_string(c.major * 100 + c.minor);
    SeedWizardAndHandler();
    const std::string instance = Installed(id);
    EXPECT_EQ(Call(DIF_INSTALLDEVICE, TRUE, NO_ERROR, id), static_cast<DWORD>(NO_ERROR));
    // SWDevInst is a number, which Value would return as raw bytes, so only its presence is
    // compared.
    EXPECT_EQ(Value(Driver(instance), "SWDevInst") != "<none>", c.numbered);
    EXPECT_EQ(Value(Driver(instance), "DeviceID") != "<none>", c.events);
    // Registration runs on every system.
    EXPECT_EQ(Value(Hardware(id), "Index"), instance);
  }
}

TEST_F(Dispatch, RemovalUndoesTheRegistrationButKeepsTheDeviceValues) {
  PutGenericSource();
  lumora::RunDeviceInstall(&CoInstaller, Scanner(), &InfWrites);
  // Creates the kqd keys, so that their absence after the removal proves they were deleted.
  ext->SetPnPFinished();
  EXPECT_EQ(Call(DIF_REMOVE, FALSE, NO_ERROR), static_cast<DWORD>(NO_ERROR));
  EXPECT_FALSE(Exists(TwainFile("kqql_0000")));
  // Only the copy made for this instance goes; the generic source stays for other devices.
  EXPECT_TRUE(Exists(TwainFile("kqtwainsrc")));
  // This was the only device of its description, so the description key goes along with the serial
  // below it.
  EXPECT_FALSE(KeyExists("Software\\Orvane\\Vistrel\\Lumora 5130", KEY_WOW64_32KEY));
  EXPECT_FALSE(KeyExists("Software\\Orvane\\kqd", KEY_WOW64_32KEY));
  EXPECT_EQ(Value(Driver("0000") + "\\DeviceData", "QorDeviceID"), "#Orvane#Lumora 5130#SN5130A");
  EXPECT_NE(Value(Driver("0000") + "\\DeviceData", "TwainDS"), "<none>");
  EXPECT_EQ(Value(Hardware(kScanner), "Index"), "0000");

  // Through the host the device's keys then go as well.
  const auto record = lumora::RunDeviceRemoval(&CoInstaller, kScanner);
  EXPECT_TRUE(record.removed);
  EXPECT_TRUE(Logged("Handling DIF_REMOVE DIF code"));
}

TEST_F(Dispatch, TheFinishInstallActionLooksForTheCdOnlyWhenARebootIsPending) {
  Installed();
  // Either restart flag must lead to the reboot branch, and no flag to the other one.
  for (DWORD flags : {DWORD{DI_NEEDREBOOT}, DWORD{DI_NEEDRESTART}, DWORD{0}}) {
    DeviceRef device(kScanner);
    SP_DEVINSTALL_PARAMS_A params{};
    params.cbSize = sizeof params;
    params.Flags = flags;
    // The flags belong to this element of this device set, so the request must get the same set.
    // Call would open a new one without them.
    SetupDiSetDeviceInstallParamsA(device.set, device.Device(), &params);
    COINSTALLER_CONTEXT_DATA context{FALSE, NO_ERROR, nullptr};
    EXPECT_EQ(ext->KQDeviceCoInstaller(DIF_FINISHINSTALL_ACTION, device.set, device.Device(), &context),
              static_cast<DWORD>(NO_ERROR));
  }
  // Two of the three passes carry a restart flag; the third accounts for the single count below.
  EXPECT_EQ(Count("Device install requires a reboot\nCould not find the CD\n"), 2u);
  EXPECT_EQ(Count("Reboot not required\nValid CD not found, cannot launch setup.exe\n"), 1u);
}

// Uses the module's exports instead of g_current. An install makes six calls: two each for the
// requests with a post-phase and one each for the other two. InstallLumoraSoftware then gets
// "5130" as its command line, as rundll32 would pass it. The log is read while the object still
// lives, so its lines must reach the file before the object ends.
TEST(DevsetupModule, DeviceInstallationAndRundll32ReachTheOneObject) {
  // The one object lives as long as the module, which stays once loaded.
  EXPECT_IN_OWN_PROCESS({
    ASSERT_TRUE(lumora::InstallModule("C:\\Windows\\system32\\devsetup.dll", DEVSETUP_MODULE));
    HMODULE module = nullptr;
    COINSTALLER_PROC entry = lumora::LoadCoInstaller("devsetup.dll,KQScannerCoInstaller", &module);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(GetProcAddress(module, "DllEntryPoint"), nullptr);
    const auto record = lumora::RunDeviceInstall(entry, Scanner(), &InfWrites);
    EXPECT_EQ(record.calls.size(), 6u);
    EXPECT_EQ(Value(Hardware(kScanner), "Index"), "0000");
    auto install = reinterpret_cast<lumora::RUNDLL32_PROC>(GetProcAddress(module, "InstallLumoraSoftware"));
    ASSERT_NE(install, nullptr);
    lumora::RunRundll32Entry(install, module, "5130");
    FreeLibrary(module);
    const std::string log = Unix(setup_test::TempFile("_coInst.log"));
    EXPECT_NE(log.find("Handling DIF_INSTALLDEVICE or DIF_DESTROYWIZARDDATA DIF code"), std::string::npos);
    EXPECT_NE(log.find("m_ScannerModel = 5130\n"), std::string::npos);
  });
}

}  // namespace
