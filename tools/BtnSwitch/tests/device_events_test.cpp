// The device's events as the switch reads them, and what counts as disabled.
#include "CDeviceEvents.h"
#include "WideRegistry.h"
#include "lumora/wia_events.h"
#include "switch_fixture.h"

namespace {

std::u16string Wide(const std::string& s) { return FromAnsi(s); }

// ReadEvents keeps the order in which the registry enumerates the subkeys, so CopyButton is
// expected at index 0 and ScanButton at index 1.
TEST_F(Switch, ReadsTheButtonEventsWithTheirDefaultHandlers) {
  const std::string inst = AddScanner("A1", "KQ Lumora 5130");
  // A default handler without its key gives empty texts.
  SetValue(EventsKey(inst) + "\\CopyButton", "DefaultHandler", "{00000000-0000-0000-0000-000000000001}");
  CDeviceEvents events;
  ASSERT_TRUE(events.ReadEvents(Wide(DeviceId(inst))));
  ASSERT_EQ(events.Events().size(), 2u);  // the maintenance event is none of them
  const EventInfo& copy = events.Events()[0];
  EXPECT_EQ(copy.strKeyName, u"CopyButton");
  EXPECT_EQ(copy.strGuid, Wide(kCopyEvent));
  // The event stays in the list although its handler key cannot be opened; just the handler's
  // texts are missing.
  EXPECT_EQ(copy.strName, u"");
  const EventInfo& scan = events.Events()[1];
  EXPECT_EQ(scan.strKeyName, u"ScanButton");
  EXPECT_EQ(scan.strLaunchApplications, u"*");
  EXPECT_EQ(scan.strDefaultHandler, Wide(kLauncherClsid));
  EXPECT_EQ(scan.strName, u"Launcher for ScanButton");
  EXPECT_EQ(scan.strDesc, u"Starts the assigned program");
  EXPECT_EQ(scan.strIcon, u"evtlaunch.exe,0");
}

// One CDeviceEvents serves all the cases. That works because IsDisabled reads the events again
// each time and ReadEvents clears the former list first.
TEST_F(Switch, DisabledMeansEveryEventNamesTheNoActionHandlerExactly) {
  struct Case {
    const char* name;
    const char* scanHandler;
    const char* copyHandler;
    bool disabled;
  };
  // The lower-case case pins the exact comparison in IsDisabled. SaveEvents ignores case, so it
  // would still recognise that spelling as the no-action handler.
  const Case cases[] = {
      {"both no action", kNoAction, kNoAction, true},
      {"one left", kNoAction, kLauncherClsid, false},
      {"lower-case letters", "{e0372b7d-e115-4525-bc55-b629e68c745a}", kNoAction, false},
  };
  const std::string inst = AddScanner("A1", "KQ Lumora 5130");
  CDeviceEvents events;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetValue(EventsKey(inst) + "\\ScanButton", "DefaultHandler", c.scanHandler);
    SetValue(EventsKey(inst) + "\\CopyButton", "DefaultHandler", c.copyHandler);
    EXPECT_EQ(events.IsDisabled(Wide(DeviceId(inst))), c.disabled);
  }
  // The maintenance event's handler is never looked at; no events at all is disabled.
  const std::string bare = AddScanner("B2", "KQ Lumora 5130 #2", false);
  // With no events the loop in IsDisabled finds no handler that differs, so the answer is true.
  EXPECT_TRUE(events.IsDisabled(Wide(DeviceId(bare))));
  // Event keys that do not open with full access count as none.
  lumora::DenyRegistryAccess(HKEY_LOCAL_MACHINE, (EventsKey(inst) + "\\ScanButton").c_str(), KEY_SET_VALUE);
  // ReadEvents asks for KEY_ALL_ACCESS, which includes KEY_SET_VALUE. With both keys denied it the
  // list is empty, though ScanButton's handler is not the no-action one.
  lumora::DenyRegistryAccess(HKEY_LOCAL_MACHINE, (EventsKey(inst) + "\\CopyButton").c_str(), KEY_SET_VALUE);
  EXPECT_TRUE(events.IsDisabled(Wide(DeviceId(inst))));
  lumora::ClearRegistryAccessDenials();
  // A device id without an instance lists nothing.
  EXPECT_TRUE(events.IsDisabled(u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\"));
}

// Of three backup records one has a bad GUID, one has no handler text and one is complete. Only
// the complete one may lead to a registration.
TEST_F(Switch, RestoreSkipsBackupRecordsThatDoNotParse) {
  const std::string inst = AddScanner("A1", "KQ Lumora 5130");
  SetValue(kBackupKey + std::string("\\ScanButton"), "GUID", "not a guid", KEY_WOW64_32KEY);
  SetValue(kBackupKey + std::string("\\ScanButton"), "DefaultHandler", kLauncherClsid, KEY_WOW64_32KEY);
  SetValue(kBackupKey + std::string("\\CopyButton"), "GUID", kCopyEvent, KEY_WOW64_32KEY);
  SetValue(kBackupKey + std::string("\\CopyButton"), "DefaultHandler", "", KEY_WOW64_32KEY);
  // No event key of that name is needed for the call: RestoreButtons identifies the event by the
  // saved GUID, not by the record's key name.
  SetValue(kBackupKey + std::string("\\PanelButton"), "GUID", kScanEvent, KEY_WOW64_32KEY);
  SetValue(kBackupKey + std::string("\\PanelButton"), "DefaultHandler", kLauncherClsid, KEY_WOW64_32KEY);
  // Empties the record of calls, so that the count below covers the restore alone.
  lumora::ClearWiaEventRegistrations();
  CDeviceEvents events;
  std::vector<EventInfo> saved;
  EXPECT_TRUE(events.ReadBackup(&saved, Wide(kBackupKey)));
  // ReadBackup lists all three records and still returns true, since each subkey opened. The
  // parsing, and with it the skipping, happens in RestoreButtons.
  EXPECT_EQ(saved.size(), 3u);
  EXPECT_TRUE(events.RestoreButtons(Wide(DeviceId(inst)), Wide(kBackupKey)));
  const auto calls = lumora::WiaEventRegistrations();
  ASSERT_EQ(calls.size(), 1u);
  // 4 is WIA_SET_DEFAULT_HANDLER. Restoring makes a handler the default without the registering
  // call that DisableButtons makes first.
  EXPECT_EQ(calls[0].flags, 4);
  EXPECT_EQ(calls[0].deviceId, Wide(DeviceId(inst)));
}

}  // namespace
