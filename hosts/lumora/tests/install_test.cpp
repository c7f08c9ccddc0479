// lumora install on an empty system root, twice, and what the other commands
// say about it.
#include <gtest/gtest.h>

#include "command_run.h"
#include "registry_text.h"
#include "win/registry.h"
#include "win/winsvc.h"
#include "win/wia.h"
#include "lumora/sti_service.h"

namespace {

using lumoratest::Lumora;
using lumoratest::CommandRun;

// Joins the text of two machine subtrees into one string, so that two states can be compared with
// ==. Changes elsewhere, such as in the package's own key directly under Software, do not show in
// it.
std::string Registry() {
  return lumora::test::ExportWithoutTimes(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet") +
         lumora::test::ExportWithoutTimes(HKEY_LOCAL_MACHINE, "Software\\Classes");
}

// The Still Image service stopped, so the install entry's restart of it
// does not wait its real five seconds.
void StopStillImageService() {
  // Has to run before the install to have its effect. Fields other than the state go in with the
  // defaults of ServiceSetup.
  lumora::ServiceSetup sti;
  sti.state = SERVICE_STOPPED;
  lumora::SetServiceSetup("stisvc", sti);
}

// The first install sets the state to compare with; the second has to succeed, report the scanner
// as already attached and leave the exported registry text identical.
TEST(LumoraInstall, PreparesAnEmptyRootAndAgainChangesNothing) {
  StopStillImageService();
  // The scanner the install attaches is detached however the test ends.
  struct Detach {
    ~Detach() { Lumora("emu detach"); }
  } detach;
  CommandRun first = Lumora("install");
  ASSERT_EQ(first.rc, 0) << first.out;
  EXPECT_NE(first.out.find("scanner: attached at \\\\.\\usbscan0"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("device: Orvane Lumora 5130, Image class instance 0000"), std::string::npos);
  // Taken between the two installs, so it holds the complete result of the first one.
  const std::string registry = Registry();
  EXPECT_TRUE(std::filesystem::exists(lumora::test::TestRoot() / "drive_c/Windows/inf/imgdrv.inf"));

  CommandRun second = Lumora("install");
  EXPECT_EQ(second.rc, 0) << second.out;
  EXPECT_NE(second.out.find("scanner: already attached"), std::string::npos);
  EXPECT_EQ(Registry(), registry);

  CommandRun devices = Lumora("devices");
  EXPECT_NE(devices.out.find("0000  Orvane Lumora 5130  on \\\\.\\usbscan0"), std::string::npos) << devices.out;
  // A bad option value gives 2, unlike the 1 that a second uninstall returns in the test below.
  EXPECT_EQ(Lumora("scan --source sideways").rc, 2);
}

}  // namespace

namespace {

std::string Value(const std::string& path, const char* name, REGSAM view = 0) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return "<none>";
  char buf[512] = {};
  DWORD size = sizeof buf - 1;
  const bool read = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return read ? std::string(buf) : "<none>";
}

// Install and uninstall share one test because the second half checks the removal of what the
// first half has just shown to exist: the source file, the Index value and the package's software
// tree.
TEST(LumoraInstall, TheCoInstallerRegistersTheDeviceAndUninstallUndoesIt) {
  StopStillImageService();
  struct Detach {
    // A destructor also runs when a failed ASSERT returns early, so the emulated scanner does not
    // stay attached after the test.
    ~Detach() { Lumora("emu detach"); }
  } detach;
  const std::string driver = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";
  const std::string hardware = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_F3A1&PID_5130\\0\\Device Parameters";
  const std::string tree = "Software\\Orvane\\Vistrel\\Orvane Lumora 5130\\DeviceInstances\\0";
  // The later checks work from this path: its folder must go with the uninstall, while kqtwainsrc
  // beside that folder must stay.
  const auto source = lumora::test::TestRoot() / "drive_c/Windows/twain_32/kqql_0000/kqql_0000.ds";

  CommandRun install = Lumora("install");
  ASSERT_EQ(install.rc, 0) << install.out;
  // Pins the order of the co-installer calls and the result of each. Codes 2 and 17 return
  // 0xE0000226 and are the ones called again as "post"; 30 and 42 return 0 and are called once.
  EXPECT_NE(install.out.find("co-installer: devsetup.dll,KQScannerCoInstaller (DIF 2 0xE0000226, 2 post 0x0, 30 0x0, "
                             "42 0x0, 17 0xE0000226, 17 post 0x0)"),
            std::string::npos)
      << install.out;
  EXPECT_NE(install.out.find("software: rundll32 devsetup.dll,InstallLumoraSoftware 5130"), std::string::npos);
  // Index in the hardware key has to match the last part of the driver key's path, 0000, which
  // ties the two keys together.
  EXPECT_EQ(Value(hardware, "Index"), "0000");
  EXPECT_EQ(Value(driver + "\\DeviceData", "TwainDS"), "Orvane Lumora 5130 Document TWAIN");
  EXPECT_EQ(Value(driver + "\\DeviceData", "QorDeviceID"), "#Orvane#Orvane Lumora 5130#0");
  // The package's tree under Software is read in the 32-bit view, since 64-bit Windows keeps
  // separate views there. The SYSTEM keys are not split that way and need no flag.
  EXPECT_EQ(Value(tree + "\\Functions\\Scan", "ImagingClassIndex", KEY_WOW64_32KEY), "0000");
  EXPECT_EQ(Value(tree + "\\Strings", "FriendlyName", KEY_WOW64_32KEY), "0,Orvane Lumora 5130");
  EXPECT_TRUE(std::filesystem::exists(source));
  // Every button event has the wizard, registered for it, as a handler; the
  // package's button launcher is the default.
  for (const char* event : {"ScanButton", "CopyButton", "PanelButton"}) {
    const std::string key = driver + "\\Events\\" + event;
    EXPECT_EQ(Value(key, "DefaultHandler"), "{E7A1C3D0-8B52-4F6A-9D13-5130EE000002}") << event;
    EXPECT_EQ(Value(key + "\\{D13E3F25-1688-45A0-9743-759EB35CDF9A}", "Name"), "Scanner and Camera Wizard");
  }
  EXPECT_EQ(Value(driver, "DeviceID"), "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000");
  // The install entry found the software key and rewrote the button texts from it.
  EXPECT_EQ(Value(driver + "\\Events\\ScanButton", ""), "Scan to PC");
  EXPECT_EQ(Value(driver + "\\Events\\CopyButton", "FriendlyName"), "Copy button (front panel)");
  EXPECT_EQ(Value(driver, "NeedsTWAIN32Dir"), "<none>");

  CommandRun uninstall = Lumora("uninstall");
  ASSERT_EQ(uninstall.rc, 0) << uninstall.out;
  EXPECT_NE(uninstall.out.find("device: Orvane Lumora 5130, Image class instance 0000, removed; co-installer: DIF 5 0x0"),
            std::string::npos)
      << uninstall.out;
  EXPECT_FALSE(std::filesystem::exists(source.parent_path()));
  EXPECT_TRUE(std::filesystem::exists(source.parent_path().parent_path() / "kqtwainsrc"));
  HKEY gone;
  // Opens the key directly because the whole tree must be gone; Value could not tell a missing key
  // from a missing value. On the expected failure there is no handle to close.
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\Vistrel\\Orvane Lumora 5130", 0,
                          KEY_READ | KEY_WOW64_32KEY, &gone),
            ERROR_SUCCESS);
  EXPECT_EQ(Value(hardware, "Index"), "<none>");
  // With the device already removed, a further uninstall reports failure instead of passing
  // silently.
  EXPECT_EQ(Lumora("uninstall").rc, 1);
}

}  // namespace

namespace {

// Follows the launcher through both places that hold it: the system-wide list of handlers for each
// event and the device's own event keys, then the command line built from them.
TEST(LumoraInstall, RegistersTheButtonLauncherAsTheHandlerOfTheButtonEvents) {
  StopStillImageService();
  struct Detach {
    ~Detach() { Lumora("emu detach"); }
  } detach;
  CommandRun install = Lumora("install");
  ASSERT_EQ(install.rc, 0) << install.out;
  // The count of 3 has to agree with the three event names in the loop below.
  EXPECT_NE(install.out.find("buttons: C:\\Program Files\\Orvane\\Lumora\\evtlaunch.exe handles the device's 3 button "
                             "events"),
            std::string::npos)
      << install.out;
  const std::string launcher = "{E7A1C3D0-8B52-4F6A-9D13-5130EE000002}";
  // The quotes are part of the stored value: the path contains blanks, and the command line
  // expected further down begins with this same quoted text.
  const std::string program = "\"C:\\Program Files\\Orvane\\Lumora\\evtlaunch.exe\"";
  const std::string events = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000\\Events\\";
  for (const char* event : {"ScanButton", "CopyButton", "PanelButton"}) {
    SCOPED_TRACE(event);
    const std::string global = std::string("SYSTEM\\CurrentControlSet\\Control\\StillImage\\Events\\") + event;
    EXPECT_EQ(Value(global + "\\" + launcher, "CmdLine"), program);
    // DefaultHandler holds only the launcher's id. The id is also the name of a subkey of the
    // event, and the next two checks read the command line and the display name there.
    EXPECT_EQ(Value(events + event, "DefaultHandler"), launcher);
    EXPECT_EQ(Value(events + event + "\\" + launcher, "CmdLine"), program);
    EXPECT_EQ(Value(events + event + "\\" + launcher, "Name"), "KQ Button Launcher");
  }
  // The monitor puts the device and the event behind a "#", after the program's path.
  EXPECT_EQ(lumora::StiEventCommandLine("0000", WIA_EVENT_SCAN_IMAGE),
            program + " # /StiDevice:{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000 "
                      "/StiEvent:{A6C5A715-8C6E-11D2-977A-0000F87A926F}");
  // What the launcher starts for the copy and panel buttons, where 32-bit programs read it.
  const std::string software = "Software\\Orvane\\Lumora\\{67C6A295-6E94-42B2-97A4-80EAEDACFEEE}";
  EXPECT_EQ(Value(software, "PadConf", KEY_WOW64_32KEY), "C:\\Program Files\\Orvane\\Lumora\\btnpanel.exe");
  EXPECT_EQ(Value(software, "DocCopy", KEY_WOW64_32KEY), "C:\\Program Files\\Orvane\\Lumora\\KQCopy.exe");
}

}  // namespace
