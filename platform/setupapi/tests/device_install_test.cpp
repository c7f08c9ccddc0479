/*
 * Runs whole device installs and removals against a scripted co-installer and checks the calls it
 * gets, the registry keys present at each call and the final result. TestCoInstaller takes its
 * answers from g_script and logs into it, InstallFromInf plays the INF's registry writes, and
 * Calls turns the returned record into text that can be compared. The script and the INF step's
 * result and flags are globals, so SetUp resets them, and a test that runs several rounds clears
 * g_script in between. The last test checks the rundll32 entry call with a global log of its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows.h"
#include "win/setupapi.h"

namespace {

constexpr char kId[] = "USB\\VID_04A5&PID_2130\\5130A";

bool KeyExists(const std::string& path) {
  HKEY key;
  // Opening, unlike creating, cannot bring the key into being, so a probe leaves the state it
  // reports unchanged.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}
bool HardwareKeyExists() { return KeyExists(std::string("SYSTEM\\CurrentControlSet\\Enum\\") + kId + "\\Device Parameters"); }
bool DriverKeyExists(const std::string& instance) {
  return KeyExists("SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\" + instance);
}
// DeviceData is the subkey InstallFromInf creates, so its presence shows that the INF step has run
// for instance 0000.
bool InfWritesDone() {
  return KeyExists("SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000\\DeviceData");
}

// What the test co-installer does; what it saw.
struct Script {
  // Whether the install and destroy-wizard requests are answered with a wish for a post-phase.
  bool askPostProcessing = true;
  bool setFinishInstallAction = true;
  // The answer to DIF_REMOVE; an error here is expected to keep the device.
  DWORD removeAnswer = ERROR_SUCCESS;
  std::vector<std::string> seen;  // "dif/phase: hardware key, driver key, INF writes"
};
Script g_script;

DWORD TestCoInstaller(DI_FUNCTION dif, HDEVINFO set, PSP_DEVINFO_DATA device, PCOINSTALLER_CONTEXT_DATA context) {
  // Each present item adds its word and a blank, so a call made before the INF step logs "2/pre:
  // dev drv " with the blank at the end.
  g_script.seen.push_back(std::to_string(dif) + (context->PostProcessing ? "/post: " : "/pre: ") +
                          (HardwareKeyExists() ? "dev " : "") + (DriverKeyExists("0000") ? "drv " : "") +
                          (InfWritesDone() ? "inf" : ""));
  if (context->PostProcessing) {
    // The pre-phase stored the request number in PrivateData; the post-phase must get the same
    // value back.
    EXPECT_EQ(context->PrivateData, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(dif)));
    // Passes the result on as it came, so an install error is not turned into success by the
    // co-installer.
    return context->InstallResult;
  }
  switch (dif) {
    case DIF_INSTALLDEVICE:
    case DIF_DESTROYWIZARDDATA:
      context->PrivateData = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(dif));
      return g_script.askPostProcessing ? ERROR_DI_POSTPROCESSING_NEEDED : ERROR_SUCCESS;
    case DIF_NEWDEVICEWIZARD_FINISHINSTALL:
      if (g_script.setFinishInstallAction) {
        SP_DEVINSTALL_PARAMS_A params{};
        params.cbSize = sizeof params;
        // Reads the current parameters first, so that setting them back changes this one bit and
        // keeps the rest.
        SetupDiGetDeviceInstallParamsA(set, device, &params);
        params.FlagsEx |= DI_FLAGSEX_FINISHINSTALL_ACTION;
        SetupDiSetDeviceInstallParamsA(set, device, &params);
      }
      return ERROR_SUCCESS;
    case DIF_REMOVE:
      return g_script.removeAnswer;
    default:
      return ERROR_SUCCESS;
  }
}

lumora::ImageDevice Scanner() {
  lumora::ImageDevice d;
  d.instanceId = kId;
  d.mfg = "Orvane";
  d.description = "Lumora 5130";
  return d;
}

// The INF's registry writes; a test may ask for a reboot through them.
DWORD g_installResult = ERROR_SUCCESS;
DWORD g_rebootFlags = 0;
// Runs between the two phases of DIF_INSTALLDEVICE. It opens the driver key rather than creating
// it, so that key has to exist by then.
DWORD InstallFromInf(HDEVINFO set, PSP_DEVINFO_DATA device) {
  HKEY drv = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_ALL_ACCESS);
  HKEY data;
  RegCreateKeyA(drv, "DeviceData", &data);
  RegCloseKey(data);
  RegCloseKey(drv);
  SP_DEVINSTALL_PARAMS_A params{};
  params.cbSize = sizeof params;
  SetupDiGetDeviceInstallParamsA(set, device, &params);
  params.Flags |= g_rebootFlags;
  SetupDiSetDeviceInstallParamsA(set, device, &params);
  return g_installResult;
}

// Writes each call as request number, phase, result passed in and answer: "2 post in 0x2 -> 0x2"
// is the post-phase of request 2 getting error 2 and returning it.
std::vector<std::string> Calls(const lumora::DeviceInstallRecord& record) {
  std::vector<std::string> calls;
  for (const auto& c : record.calls) {
    char line[64];
    std::snprintf(line, sizeof line, "%u%s in 0x%X -> 0x%X", c.dif, c.postProcessing ? " post" : "", c.installResult,
                  c.answer);
    calls.emplace_back(line);
  }
  return calls;
}

class DeviceInstall : public testing::Test {
 protected:
  void SetUp() override {
    g_script = Script{};
    g_installResult = ERROR_SUCCESS;
    g_rebootFlags = 0;
  }
  // Sets the Windows version that the installs after it see.
  static void RunOn(DWORD major, DWORD minor) {
    lumora::MachineInfo machine;
    machine.major = major;
    machine.minor = minor;
    lumora::SetMachine(machine);
  }
};

TEST_F(DeviceInstall, PlaysTheDifSequenceAsWindowsDoes) {
  g_rebootFlags = DI_NEEDREBOOT;
  const lumora::DeviceInstallRecord record = lumora::RunDeviceInstall(&TestCoInstaller, Scanner(), &InstallFromInf);
  EXPECT_EQ(record.instance, "0000");
  EXPECT_EQ(record.result, ERROR_SUCCESS);
  // 2 is DIF_INSTALLDEVICE, 30 DIF_NEWDEVICEWIZARD_FINISHINSTALL, 42 DIF_FINISHINSTALL_ACTION and
  // 17 DIF_DESTROYWIZARDDATA. 0xE0000226 is ERROR_DI_POSTPROCESSING_NEEDED, and just the requests
  // answered with it get a post call.
  EXPECT_EQ(Calls(record), (std::vector<std::string>{
                               "2 in 0x0 -> 0xE0000226", "2 post in 0x0 -> 0x0", "30 in 0x0 -> 0x0",
                               "42 in 0x0 -> 0x0", "17 in 0x0 -> 0xE0000226", "17 post in 0x0 -> 0x0"}));
  // The keys exist before the pre-phase; the INF's writes come between the phases.
  EXPECT_EQ(g_script.seen[0], "2/pre: dev drv ");
  EXPECT_EQ(g_script.seen[1], "2/post: dev drv inf");
  // The reboot flag set by the INF step shows in the post call. The finish-install bit is set
  // while request 30 is handled, so the record must hold the flags as they are after the call.
  EXPECT_EQ(record.calls[1].flags & DI_NEEDREBOOT, DI_NEEDREBOOT);
  EXPECT_EQ(record.calls[2].flagsEx, DI_FLAGSEX_FINISHINSTALL_ACTION);
}

TEST_F(DeviceInstall, TheFinishInstallActionComesOnlyOnVistaAndLaterWhenAskedFor) {
  struct Case {
    DWORD major, minor;
    bool asks;
    bool sent;
  };
  // Version 5.1 gets no action although it is asked for, 6.0 gets none unasked, and 6.0 and 6.1
  // get it when asked.
  for (const Case c : {Case{5, 1, true, false}, Case{6, 0, false, false}, Case{6, 0, true, true},
                       Case{6, 1, true, true}}) {
    SCOPED_TRACE(std::to_string(c.major * 100 + c.minor) + (c.asks ? " asked" : ""));
    RunOn(c.major, c.minor);
    g_script = Script{};
    g_script.setFinishInstallAction = c.asks;
    const auto record = lumora::RunDeviceInstall(&TestCoInstaller, Scanner(), &InstallFromInf);
    const bool sent = std::any_of(record.calls.begin(), record.calls.end(),
                                  [](const lumora::DifCall& call) { return call.dif == DIF_FINISHINSTALL_ACTION; });
    EXPECT_EQ(sent, c.sent);
    // Takes the device away so that the next case starts with a new install.
    lumora::RemoveImageDevice(kId);
  }
}

TEST_F(DeviceInstall, AFailedInstallReachesThePostPhaseAndEndsTheWizard) {
  g_installResult = ERROR_FILE_NOT_FOUND;
  const auto record = lumora::RunDeviceInstall(&TestCoInstaller, Scanner(), &InstallFromInf);
  EXPECT_EQ(record.result, ERROR_FILE_NOT_FOUND);
  // The INF step's error 2 goes into the post-phase and comes back as the record's result.
  // Requests 30 and 42 are then left out, but 17 is still sent so the co-installer can free its
  // wizard data.
  EXPECT_EQ(Calls(record), (std::vector<std::string>{"2 in 0x0 -> 0xE0000226", "2 post in 0x2 -> 0x2",
                                                     "17 in 0x0 -> 0xE0000226", "17 post in 0x0 -> 0x0"}));
}

TEST_F(DeviceInstall, WithoutCoInstallerTheDeviceIsStillInstalled) {
  // With no co-installer the record has no calls, yet the keys are made and the INF step runs.
  const auto record = lumora::RunDeviceInstall(nullptr, Scanner(), &InstallFromInf);
  EXPECT_TRUE(record.calls.empty());
  EXPECT_EQ(record.result, ERROR_SUCCESS);
  EXPECT_TRUE(HardwareKeyExists());
  EXPECT_TRUE(InfWritesDone());
}

TEST_F(DeviceInstall, TheKeysGoOnlyAfterDifRemove) {
  lumora::RunDeviceInstall(&TestCoInstaller, Scanner(), &InstallFromInf);
  // Drops the lines logged by the install, so that seen holds the removal's calls alone.
  g_script = Script{};
  auto record = lumora::RunDeviceRemoval(&TestCoInstaller, kId);
  EXPECT_EQ(record.instance, "0000");
  // 5 is DIF_REMOVE. All keys are still there during the call, and the plain success answer brings
  // no post-phase.
  EXPECT_EQ(g_script.seen, (std::vector<std::string>{"5/pre: dev drv inf"}));
  EXPECT_TRUE(record.removed);
  EXPECT_FALSE(HardwareKeyExists());
  EXPECT_FALSE(DriverKeyExists("0000"));

  // A co-installer that fails the request keeps the device; installed again,
  // it keeps its driver key.
  lumora::RunDeviceInstall(&TestCoInstaller, Scanner(), &InstallFromInf);
  EXPECT_EQ(lumora::RunDeviceInstall(&TestCoInstaller, Scanner(), &InstallFromInf).instance, "0000");
  g_script = Script{};
  g_script.removeAnswer = ERROR_ACCESS_DENIED;
  record = lumora::RunDeviceRemoval(&TestCoInstaller, kId);
  EXPECT_EQ(record.result, ERROR_ACCESS_DENIED);
  EXPECT_FALSE(record.removed);
  EXPECT_TRUE(HardwareKeyExists());
}

TEST_F(DeviceInstall, FindsTheCoInstallerTheInfNames) {
  ASSERT_TRUE(lumora::InstallModule("C:\\Windows\\system32\\regsvrtest.dll", REGSVR_MODULE));
  HMODULE module = nullptr;
  // The blank after the comma must not become part of the entry name.
  COINSTALLER_PROC entry = lumora::LoadCoInstaller("regsvrtest.dll, TestCoInstaller", &module);
  ASSERT_NE(entry, nullptr);
  const auto record = lumora::RunDeviceInstall(entry, Scanner(), nullptr);
  // This module's co-installer asks for a post-phase on every request, so 30 has one too. It sets
  // no finish-install flag, so 42 is absent.
  EXPECT_EQ(Calls(record), (std::vector<std::string>{"2 in 0x0 -> 0xE0000226", "2 post in 0x0 -> 0x0",
                                                     "30 in 0x0 -> 0xE0000226", "30 post in 0x0 -> 0x0",
                                                     "17 in 0x0 -> 0xE0000226", "17 post in 0x0 -> 0x0"}));
  // The entry lies inside the module, so the module may be freed only after the install has
  // finished.
  FreeLibrary(module);

  EXPECT_EQ(lumora::LoadCoInstaller("regsvrtest.dll,Missing", &module), nullptr);
  // The DLL is there but the entry is not: the caller must get no module handle to free.
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(lumora::LoadCoInstaller("nosuch.dll,TestCoInstaller", &module), nullptr);
}

struct RundllCall {
  HWND window;
  HINSTANCE module;
  std::string arguments;
  int show;
};
std::vector<RundllCall> g_rundll;
void InstallEntry(HWND window, HINSTANCE module, LPSTR arguments, int show) {
  // The arguments are copied into a string, so the log does not depend on the buffer outliving the
  // call.
  g_rundll.push_back({window, module, arguments, show});
}

TEST(Rundll32, CallsTheEntryWithAWindow) {
  // Only a marker to compare against; InstallEntry stores it and does not use it as a module.
  const HINSTANCE module = reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x1000));
  lumora::RunRundll32Entry(&InstallEntry, module, "kqd5130");
  ASSERT_EQ(g_rundll.size(), 1u);
  EXPECT_NE(g_rundll[0].window, nullptr);
  EXPECT_EQ(g_rundll[0].module, module);
  EXPECT_EQ(g_rundll[0].arguments, "kqd5130");
  EXPECT_EQ(g_rundll[0].show, 1);
}

}  // namespace
