// The device's event handlers copied from the system-wide registrations, and
// the wizard's registration data.
#include "CButtonEventFix.h"
#include "CButtonRegWizard.h"
#include "devsetup_fixture.h"
#include "lumora/wia_events.h"

namespace {

using namespace devsetup_test;

constexpr char kGlobal[] = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\StillImage\\Events";
constexpr char kCopyGuid[] = "{B441F425-8C6E-11D2-977A-0000F87A926F}";

// A system-wide handler of an event, written at the given time.
std::string GlobalHandler(const std::string& event, const std::string& guid, const std::string& handler,
                          const std::string& cmdLine, const std::string& time) {
  // Two keys are written: the event with its GUID, and below it the handler with its values. The
  // time line follows the handler's values, so handlers of one event can carry different times.
  return std::string("[") + kGlobal + "\\" + event + "]\n\"GUID\"=\"" + guid + "\"\n\n[" + kGlobal + "\\" + event +
         "\\" + handler + "]\n\"CmdLine\"=\"" + cmdLine + "\"\n\"Name\"=\"" + handler + " name\"\n\"Desc\"=\"" +
         handler + " desc\"\n\"Icon\"=\"" + handler + ".ico\"\n;LastWrite=" + time + "\n\n";
}

std::string DeviceEvent(const std::string& instance, const std::string& event, const std::string& guid) {
  return "[HKEY_LOCAL_MACHINE\\" + Driver(instance) + "\\Events\\" + event + "]\n@=\"" + event + "\"\n\"GUID\"=\"" +
         guid + "\"\n\n";
}

std::string Event(const std::string& event) { return Driver("0000") + "\\Events\\" + event; }

// The dates of the first three handlers run January, March, February, so the newest is neither the
// first nor the last in enumeration order. {DDDD} is newer still but has an empty command line,
// which must keep it from being copied or chosen.
TEST(ButtonEventFix, EveryHandlerIsCopiedAndTheNewestBecomesTheDefault) {
  Import(GlobalHandler("ScanButton", kScanEventGuid, "{AAAA}", "a.exe", "2026-01-02T00:00:00.0000000Z") +
         GlobalHandler("ScanButton", kScanEventGuid, "{BBBB}", "b.exe", "2026-03-01T00:00:00.0000000Z") +
         GlobalHandler("ScanButton", kScanEventGuid, "{CCCC}", "c.exe", "2026-02-01T00:00:00.0000000Z") +
         GlobalHandler("ScanButton", kScanEventGuid, "{DDDD}", "", "2027-01-01T00:00:00.0000000Z") +
         // Equal times: the first in enumeration order stays the default.
         GlobalHandler("CopyButton", kCopyGuid, "{EEEE}", "e.exe", "2026-01-01T00:00:00.0000000Z") +
         GlobalHandler("CopyButton", kCopyGuid, "{FFFF}", "f.exe", "2026-01-01T00:00:00.0000000Z"));
  // The device writes its scan event's GUID in lower case.
  std::string lower = kScanEventGuid;
  // The global key keeps the constant's own case, so a match here shows that GUIDs are compared
  // without regard to case. The cast matters because tolower is undefined for negative char
  // values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Import(DeviceEvent("0000", "ScanButton", lower) + DeviceEvent("0000", "CopyButton", kCopyGuid) +
         DeviceEvent("0000", "PanelButton", "{4126D880-1019-42BA-AA1D-F104D352BB8D}"));

  CButtonEventFix fix;
  // A call for one named device is expected to give 0; the walk over the devices, asked for with a
  // null instance, gives 1 in a later test.
  EXPECT_EQ(fix.FixEvents("0000"), 0);
  EXPECT_EQ(Value(Driver("0000"), "DeviceID"), "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000");
  EXPECT_EQ(Value(Event("ScanButton"), "DefaultHandler"), "{BBBB}");
  for (const char* h : {"{AAAA}", "{BBBB}", "{CCCC}"}) {
    EXPECT_EQ(Value(Event("ScanButton") + "\\" + h, "Name"), std::string(h) + " name");
    EXPECT_EQ(Value(Event("ScanButton") + "\\" + h, "Icon"), std::string(h) + ".ico");
  }
  EXPECT_FALSE(KeyExists(Event("ScanButton") + "\\{DDDD}"));
  EXPECT_EQ(Value(Event("CopyButton"), "DefaultHandler"), "{EEEE}");
  // Losing the tie for the default does not keep a handler from being copied.
  EXPECT_EQ(Value(Event("CopyButton") + "\\{FFFF}", "CmdLine"), "f.exe");
  // An event without handlers keeps what it had and gets no default.
  EXPECT_EQ(Value(Event("PanelButton"), "DefaultHandler"), "<none>");
  EXPECT_EQ(Value(Event("PanelButton"), ""), "PanelButton");
}

// The same kind of input as on newer systems, with the version set to 4.10 on the 9x platform: the
// handler's values must arrive while DefaultHandler stays absent.
TEST(ButtonEventFix, Windows9xGetsTheHandlersButNoDefault) {
  RunOn(4, 10, VER_PLATFORM_WIN32_WINDOWS);
  Import(GlobalHandler("ScanButton", kScanEventGuid, "{AAAA}", "a.exe", "2026-01-02T00:00:00.0000000Z") +
         DeviceEvent("0000", "ScanButton", kScanEventGuid));
  CButtonEventFix fix;
  fix.FixEvents("0000");
  EXPECT_EQ(Value(Event("ScanButton"), "DefaultHandler"), "<none>");
  EXPECT_EQ(Value(Event("ScanButton") + "\\{AAAA}", "CmdLine"), "a.exe");
}

// The USB id is resolved through the Index value of its serials: SNA holds 0002, so device 0002
// changes and 0000 does not. SNB's Index is no instance number and must not disturb the result.
TEST(ButtonEventFix, WalksEveryDeviceOrTheOneAUsbIdNames) {
  Import(GlobalHandler("ScanButton", kScanEventGuid, "{AAAA}", "a.exe", "2026-01-02T00:00:00.0000000Z") +
         DeviceEvent("0000", "ScanButton", kScanEventGuid) + DeviceEvent("0001", "ScanButton", kScanEventGuid) +
         DeviceEvent("0002", "ScanButton", kScanEventGuid) +
         "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_F3A1&PID_5130\\SNA\\Device Parameters]\n"
         "\"Index\"=\"0002\"\n\n"
         "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_F3A1&PID_5130\\SNB\\Device Parameters]\n"
         "\"Index\"=\"..\\\\..\"\n\n");
  CButtonEventFix usb;
  EXPECT_EQ(usb.FixUsbDeviceEvents("VID_F3A1&PID_5130"), 0);
  EXPECT_EQ(Value(Driver("0002") + "\\Events\\ScanButton", "DefaultHandler"), "{AAAA}");
  EXPECT_EQ(Value(Driver("0000") + "\\Events\\ScanButton", "DefaultHandler"), "<none>");
  // An id with path parts in it matches no device and gives the same 0.
  EXPECT_EQ(usb.FixUsbDeviceEvents("..\\USB"), 0);

  // Filtered on another event's GUID, nothing is copied.
  CButtonEventFix filtered(kCopyGuid);
  EXPECT_EQ(filtered.FixEvents(nullptr), 1);
  EXPECT_EQ(Value(Driver("0001") + "\\Events\\ScanButton", "DefaultHandler"), "<none>");
  CButtonEventFix all;
  EXPECT_EQ(all.FixEvents(nullptr), 1);
  EXPECT_EQ(Value(Driver("0001") + "\\Events\\ScanButton", "DefaultHandler"), "{AAAA}");
}

TEST(ButtonEventFix, WithoutTheGlobalEventsKeyNothingIsDone) {
  // The leading minus deletes the whole key with its events, while the device keeps its own event.
  Import(std::string("[-") + kGlobal + "]\n\n" + DeviceEvent("0000", "ScanButton", kScanEventGuid));
  CButtonEventFix fix;
  EXPECT_EQ(fix.FixEvents(nullptr), 0);
  // The missing DeviceID shows that the run ended before it wrote to the device; compare the 0
  // here with the 1 of a completed walk.
  EXPECT_EQ(Value(Driver("0000"), "DeviceID"), "<none>");
}

// Deleting the global ScanButton key removes the wizard's subkey as well, so there is nothing to
// build a registration from.
TEST(ButtonRegWizard, AMissingWizardKeyIsLoggedAndNothingRegistered) {
  Import(std::string("[-") + kGlobal + "\\ScanButton]\n\n" + DeviceEvent("0000", "ScanButton", kScanEventGuid));
  lumora::ClearWiaEventRegistrations();
  {
    CLogger log("_wizard.log");
    CButtonRegWizard wizard(&log);
    wizard.RegisterDeviceEvents("0000");
    // 1 reports the wizard key that could not be read. A registration that is refused gives 0
    // instead, as the last test of this file shows.
    EXPECT_EQ(wizard.RegisterEvent("ScanButton", kScanEventGuid), 1);
    wizard.RegisterDeviceEvents(nullptr);
  }
  EXPECT_NE(setup_test::TempFile("_wizard.log")
                .find("Error reading System\\CurrentControlSet\\Control\\StillImage\\Events\\ScanButton\\"
                      "{D13E3F25-1688-45A0-9743-759EB35CDF9A}"),
            std::string::npos);
  // The failed lookup must not create the key it was looking for.
  EXPECT_FALSE(KeyExists("SYSTEM\\CurrentControlSet\\Control\\StillImage\\Events\\ScanButton"));
  EXPECT_TRUE(lumora::WiaEventRegistrations().empty());
}

TEST(ButtonRegWizard, RegistersTheWizardForEveryEventOfTheDevice) {
  // Three events but two expected registrations: NoGuid has a default value and no GUID, so there
  // is nothing to register it under.
  Import(DeviceEvent("0000", "ScanButton", kScanEventGuid) + DeviceEvent("0000", "CopyButton", kCopyGuid) +
         "[HKEY_LOCAL_MACHINE\\" + Driver("0000") + "\\Events\\NoGuid]\n@=\"x\"\n\n");
  lumora::ClearWiaEventRegistrations();
  {
    CLogger log("_wizard.log");
    CButtonRegWizard wizard(&log);
    wizard.RegisterDeviceEvents("0000");
  }
  const auto calls = lumora::WiaEventRegistrations();
  // A fatal check, since the loop below would pass without testing anything on an empty list.
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) {
    EXPECT_EQ(call.flags, WIA_REGISTER_EVENT_CALLBACK);
    // The device id is empty although device 0000 was walked: the registration is not tied to that
    // device.
    EXPECT_TRUE(call.deviceId.empty());
    EXPECT_EQ(call.name, u"Scanner and Camera Wizard");
    EXPECT_EQ(call.icon, u"sti.dll,0");
    EXPECT_EQ(call.result, S_OK);
  }
  const std::string global = "SYSTEM\\CurrentControlSet\\Control\\StillImage\\Events\\";
  EXPECT_EQ(Value(global + "CopyButton", "GUID"), kCopyGuid);
  // The command line's text is left open; the check is that the wizard's subkey has one.
  EXPECT_NE(Value(global + "CopyButton\\{D13E3F25-1688-45A0-9743-759EB35CDF9A}", "CmdLine"), "<none>");

  // A refused registration is logged and the next event still runs.
  lumora::FailWiaEventRegistrations(E_FAIL);
  {
    CLogger log("_wizard.log");
    CButtonRegWizard wizard(&log);
    EXPECT_EQ(wizard.RegisterEvent("ScanButton", kScanEventGuid), 0);
  }
  // Reset at once, so that the forced failure does not reach later registrations.
  lumora::FailWiaEventRegistrations(S_OK);
  // 80004005 is E_FAIL in hexadecimal, the result forced above.
  EXPECT_NE(setup_test::TempFile("_wizard.log")
                .find(std::string("Error registering WIA Scanner and Camera Wizard: ScanButton ") + kScanEventGuid +
                      " 80004005"),
            std::string::npos);
}

}  // namespace
