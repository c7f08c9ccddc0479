// The switch's dialog: the scanners it lists, the state it shows, and what
// OK changes on Vista and later and before.
#include "ScanManagerStandIn.h"
#include "lumora/dialog_driver.h"
#include "lumora/sti_service.h"
#include "lumora/wia_events.h"
#include "resource.h"
#include "switch_fixture.h"
#include "win/version.h"
#include "win/wia.h"

namespace ui = lumora::ui;

namespace {

using Strings = std::vector<std::string>;

// Runs a full cycle of disabling and enabling, checking the registry after each step and the state
// the dialog shows at the next opening.
TEST_F(Switch, DisableSavesTheHandlersAndEnableRestoresThem) {
  const std::string inst = AddScanner("A1", "KQ Lumora 5130");
  const std::string scan = EventsKey(inst) + "\\ScanButton", copy = EventsKey(inst) + "\\CopyButton";
  const std::string maintenance = EventsKey(inst) + "\\MAINTENANCE_Clean";

  // The returned state is the one shown before the choice took effect, so the Enable button is
  // still the checked one here.
  DialogState shown = ChooseAndOk(IDC_DISABLE_BUTTONS);
  EXPECT_EQ(shown.devices, Strings{"KQ Lumora 5130"});
  EXPECT_EQ(shown.selected, 0);
  EXPECT_EQ(shown.checked, IDC_ENABLE_BUTTONS);
  EXPECT_EQ(Value(scan, "DefaultHandler"), kNoAction);
  EXPECT_EQ(Value(copy, "DefaultHandler"), kNoAction);
  // ReadEvents passes over key names holding "MAINTENANCE", so this event keeps its launcher while
  // the other two change.
  EXPECT_EQ(Value(maintenance, "DefaultHandler"), kLauncherClsid);
  // The no-action handler is registered under the texts the WIA service's own one carries.
  for (const std::string& event : {scan, copy}) {
    // The texts come from PrepareInternalHandler and end up in a subkey of the event named after
    // the handler's CLSID.
    EXPECT_EQ(Value(event + "\\" + kNoAction, "Name"), "internal") << event;
    EXPECT_EQ(Value(event + "\\" + kNoAction, "Desc"), "internal handler") << event;
    EXPECT_EQ(Value(event + "\\" + kNoAction, "Icon"), "wiashext.dll, -101") << event;
  }
  // The former handler's key stays beside the no-action handler's.
  EXPECT_EQ(Value(scan + "\\" + kLauncherClsid, "Name"), "Launcher for ScanButton");
  // Six values for each of the two button events, twelve in all. A record for the maintenance
  // event would make the comparison fail.
  const std::map<std::string, std::string> saved = {
      {"CopyButton\\DefaultHandler", kLauncherClsid},
      {"CopyButton\\Desc", "Starts the assigned program"},
      {"CopyButton\\GUID", kCopyEvent},
      {"CopyButton\\Icon", "evtlaunch.exe,0"},
      {"CopyButton\\LaunchApplications", "*"},
      {"CopyButton\\Name", "Launcher for CopyButton"},
      {"ScanButton\\DefaultHandler", kLauncherClsid},
      {"ScanButton\\Desc", "Starts the assigned program"},
      {"ScanButton\\GUID", kScanEvent},
      {"ScanButton\\Icon", "evtlaunch.exe,0"},
      {"ScanButton\\LaunchApplications", "*"},
      {"ScanButton\\Name", "Launcher for ScanButton"},
  };
  EXPECT_EQ(Backup(), saved);
  // The monitor now ignores the buttons.
  EXPECT_EQ(lumora::DispatchStiEvent(inst, WIA_EVENT_SCAN_IMAGE), lumora::StiEventAction::NoAction);

  shown = ChooseAndOk(IDC_ENABLE_BUTTONS);
  // Again the state from before the choice: the dialog opened on the device as disabled by the
  // first run.
  EXPECT_EQ(shown.checked, IDC_DISABLE_BUTTONS);
  EXPECT_EQ(Value(scan, "DefaultHandler"), kLauncherClsid);
  EXPECT_EQ(Value(copy, "DefaultHandler"), kLauncherClsid);
  // RestoreButtons passes name, description and icon but no command line. The launcher can start
  // again only because its key kept CmdLine throughout.
  EXPECT_EQ(Value(scan + "\\" + kLauncherClsid, "CmdLine"), "\"C:\\Program Files\\Orvane\\Lumora\\evtlaunch.exe\"");
  EXPECT_EQ(Backup(), saved);  // the backup stays
  // Passing 0 makes no choice, so this run serves to read the state the enabling left behind.
  EXPECT_EQ(ChooseAndOk(0).checked, IDC_ENABLE_BUTTONS);
}

// Counts registrations to show that OK acts only on a difference between the chosen state and the
// device's own.
TEST_F(Switch, OkChangesNothingWhenTheStateAlreadyMatches) {
  const std::string inst = AddScanner("A1", "KQ Lumora 5130");
  lumora::ClearWiaEventRegistrations();
  // The new scanner's events name the launcher, so the device is already enabled and this OK has
  // nothing to do.
  ChooseAndOk(IDC_ENABLE_BUTTONS);
  EXPECT_TRUE(lumora::WiaEventRegistrations().empty());
  ChooseAndOk(IDC_DISABLE_BUTTONS);
  EXPECT_EQ(lumora::WiaEventRegistrations().size(), 4u);  // two events, flags 1 and 4
  lumora::ClearWiaEventRegistrations();
  // A second disabling leaves the backup of the first alone.
  const auto backup = Backup();
  // The checked button proves that the first disabling was seen at this opening, which is why no
  // further calls are expected.
  EXPECT_EQ(ChooseAndOk(IDC_DISABLE_BUTTONS).checked, IDC_DISABLE_BUTTONS);
  EXPECT_TRUE(lumora::WiaEventRegistrations().empty());
  EXPECT_EQ(Backup(), backup);
}

// Covers a device that is partly switched off. The second disabling must save the new handler of
// one event without replacing the good record of the other with the no-action handler.
TEST_F(Switch, ADisablingOfSomeEventsKeepsTheSavedHandlersOfTheOthers) {
  const std::string inst = AddScanner("A1", "KQ Lumora 5130");
  ChooseAndOk(IDC_DISABLE_BUTTONS);
  // A handler registered for one event since: the device is no longer disabled.
  SetValue(EventsKey(inst) + "\\CopyButton", "DefaultHandler", "{11111111-2222-3333-4444-555555555555}");
  // One handler that differs is enough for IsDisabled to answer false, so the dialog shows Enable
  // and OK disables the device again.
  EXPECT_EQ(ChooseAndOk(IDC_DISABLE_BUTTONS).checked, IDC_ENABLE_BUTTONS);
  const auto backup = Backup();
  // CopyButton's record from the first disabling is overwritten, as its current handler is not the
  // no-action one.
  EXPECT_EQ(backup.at("CopyButton\\DefaultHandler"), "{11111111-2222-3333-4444-555555555555}");
  // ScanButton already names the no-action handler, so SaveEvents skips it and the launcher saved
  // the first time stays.
  EXPECT_EQ(backup.at("ScanButton\\DefaultHandler"), kLauncherClsid);  // not the no-action handler
}

// An empty event list counts as disabled, so Disable already matches the device, while Enable goes
// on to a restore that finds no records.
TEST_F(Switch, ADeviceWithoutEventsCountsAsDisabled) {
  const std::string inst = AddScanner("A1", "KQ Lumora 5130", false);
  lumora::ClearWiaEventRegistrations();
  // Disable does nothing; Enable without a backup registers nothing.
  EXPECT_EQ(ChooseAndOk(IDC_DISABLE_BUTTONS).checked, IDC_DISABLE_BUTTONS);
  // The state is still disabled after the Enable run as well, since a restore without records
  // cannot change it.
  EXPECT_EQ(ChooseAndOk(IDC_ENABLE_BUTTONS).checked, IDC_DISABLE_BUTTONS);
  EXPECT_TRUE(lumora::WiaEventRegistrations().empty());
  EXPECT_TRUE(Backup().empty());
  // Enable gives back what the backup holds (the event key it names must exist).
  SetValue(EventsKey(inst) + "\\ScanButton", "GUID", kScanEvent);
  // With the no-action handler as its default the device still reads as disabled, so choosing
  // Enable below differs from its state and triggers the restore.
  SetValue(EventsKey(inst) + "\\ScanButton", "DefaultHandler", kNoAction);
  SetValue(kBackupKey + std::string("\\ScanButton"), "GUID", kScanEvent, KEY_WOW64_32KEY);
  SetValue(kBackupKey + std::string("\\ScanButton"), "DefaultHandler", kLauncherClsid, KEY_WOW64_32KEY);
  ChooseAndOk(IDC_ENABLE_BUTTONS);
  EXPECT_EQ(Value(EventsKey(inst) + "\\ScanButton", "DefaultHandler"), kLauncherClsid);
}

// SaveEvents fails when the backup key cannot be created, and DisableButtons then returns before
// its first registration.
TEST_F(Switch, NoDisablingWithoutABackup) {
  const std::string inst = AddScanner("A1", "KQ Lumora 5130");
  lumora::DenyRegistryAccess(HKEY_LOCAL_MACHINE, kBackupKey, KEY_ALL_ACCESS | KEY_WOW64_32KEY);
  lumora::ClearWiaEventRegistrations();
  ChooseAndOk(IDC_DISABLE_BUTTONS);
  // Lifted before the checks, so that the denial affects the dialog's run alone.
  lumora::ClearRegistryAccessDenials();
  EXPECT_TRUE(lumora::WiaEventRegistrations().empty());
  // The launcher is still the default, so the buttons keep working after the refused disabling.
  EXPECT_EQ(Value(EventsKey(inst) + "\\ScanButton", "DefaultHandler"), kLauncherClsid);
}

// Three situations in one test: no scanner at all, a scanner with incomplete data, and a scan
// manager that fails.
TEST_F(Switch, WithoutAScannerOrItsDataThereIsNoStateAndOkChangesNothing) {
  DialogState shown = ChooseAndOk(IDC_DISABLE_BUTTONS);
  EXPECT_EQ(shown.devices, Strings{});
  // 0 stands for neither button checked, as opposed to the enabled or disabled state of a selected
  // device.
  EXPECT_EQ(shown.checked, 0);

  // The second scanner's DeviceData lacks InstallCLSID: its entry is not
  // made, nor are any after it, and no state is shown.
  const std::string a = AddScanner("A1", "Scanner A");
  const std::string b = AddScanner("B2", "Scanner B");
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kClassKey + b + "\\DeviceData").c_str(), 0, KEY_SET_VALUE, &h),
            ERROR_SUCCESS);
  RegDeleteValueA(h, "InstallCLSID");
  RegCloseKey(h);
  lumora::ClearWiaEventRegistrations();
  shown = RunDialog([](HWND dlg) {
    // Index 1 is Scanner B, the one whose InstallCLSID was deleted. Choosing Disable and OK for it
    // must still register nothing.
    EXPECT_TRUE(ui::SelectComboItem(dlg, IDC_DEVICE_LIST, 1));
    EXPECT_EQ(ui::CheckState(dlg, IDC_ENABLE_BUTTONS), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(ui::CheckState(dlg, IDC_DISABLE_BUTTONS), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_TRUE(ui::Click(dlg, IDC_DISABLE_BUTTONS));
    EXPECT_TRUE(ui::Click(dlg, IDOK));
  });
  // Both names are listed all the same: the missing value costs the state, not the place in the
  // list.
  EXPECT_EQ(shown.devices, (Strings{"Scanner A", "Scanner B"}));
  EXPECT_EQ(shown.checked, 0);
  EXPECT_TRUE(lumora::WiaEventRegistrations().empty());

  // The scan manager's failure leaves the list empty.
  ASSERT_TRUE(scnmgr::InjectFailure("EnumConnectedDevices", E_FAIL));
  // Two scanners are still installed at this point, so the empty list can only come from the
  // injected failure.
  EXPECT_EQ(ChooseAndOk(0).devices, Strings{});
  (void)a;
}

// The names are added in reverse alphabetical order, so a sorted list would fail the comparison.
TEST_F(Switch, TheListKeepsTheScanManagersOrderAndEachDeviceShowsItsState) {
  const std::string a = AddScanner("A1", "Zeta scanner");
  const std::string b = AddScanner("B2", "Alpha scanner");
  SetValue(EventsKey(b) + "\\ScanButton", "DefaultHandler", kNoAction);
  SetValue(EventsKey(b) + "\\CopyButton", "DefaultHandler", kNoAction);
  DialogState shown = RunDialog([](HWND dlg) {
    // Index 1 is Alpha scanner, whose two button events were set to the no-action handler above;
    // selecting it has to check Disable.
    EXPECT_TRUE(ui::SelectComboItem(dlg, IDC_DEVICE_LIST, 1));
    EXPECT_EQ(ui::CheckState(dlg, IDC_DISABLE_BUTTONS), static_cast<UINT>(BST_CHECKED));
    EXPECT_TRUE(ui::Click(dlg, IDC_ENABLE_BUTTONS));
    EXPECT_TRUE(ui::Click(dlg, IDOK));
  });
  EXPECT_EQ(shown.devices, (Strings{"Zeta scanner", "Alpha scanner"}));
  // This is the state of the first device, Zeta, which is selected when the dialog opens. The
  // selection made in the callback does not alter it.
  EXPECT_EQ(shown.checked, IDC_ENABLE_BUTTONS);
  // Without a backup the second device stays disabled; the first is untouched.
  EXPECT_EQ(Value(EventsKey(b) + "\\ScanButton", "DefaultHandler"), kNoAction);
  EXPECT_EQ(Value(EventsKey(a) + "\\ScanButton", "DefaultHandler"), kLauncherClsid);
}

// On version 5.1 the dialog works on the STI hardware notifications instead of the WIA events;
// Vista begins at 6.0.
TEST_F(Switch, BeforeVistaTheSwitchIsTheHardwareNotificationState) {
  lumora::MachineInfo xp;
  xp.major = 5;
  xp.minor = 1;
  lumora::SetMachine(xp);
  const std::string a = AddScanner("A1", "Zeta scanner");
  const std::string b = AddScanner("B2", "Alpha scanner");
  // Turns Alpha off beforehand, so the two devices differ and the test can tell which one the
  // dialog is showing.
  ASSERT_TRUE(lumora::SetStiHwNotifications(b, false));
  std::vector<UINT> states;
  DialogState shown = RunDialog([&](HWND dlg) {
    EXPECT_TRUE(ui::SelectComboItem(dlg, IDC_DEVICE_LIST, 1));
    // Read after the selection and before the click: Zeta's notifications are still on, so Enable
    // must be checked.
    states.push_back(ui::CheckState(dlg, IDC_ENABLE_BUTTONS));
    EXPECT_TRUE(ui::Click(dlg, IDC_DISABLE_BUTTONS));
    EXPECT_TRUE(ui::Click(dlg, IDOK));
  });
  // Sorted by name; the first item is Alpha (off), the second Zeta (on).
  EXPECT_EQ(shown.devices, (Strings{"Alpha scanner", "Zeta scanner"}));
  EXPECT_EQ(shown.checked, IDC_DISABLE_BUTTONS);
  EXPECT_EQ(states, std::vector<UINT>{BST_CHECKED});
  // Zeta was switched off through the dialog, while Alpha was off from the start and has to stay
  // so.
  EXPECT_FALSE(lumora::StiHwNotificationsEnabled(a));
  EXPECT_FALSE(lumora::StiHwNotificationsEnabled(b));
  // OK sets the state whatever it was; the WIA events stay as they are.
  ChooseAndOk(IDC_ENABLE_BUTTONS);
  // This run makes no selection of its own, so it acts on the first item, Alpha. Zeta remains off
  // from the run before.
  EXPECT_TRUE(lumora::StiHwNotificationsEnabled(b));
  EXPECT_FALSE(lumora::StiHwNotificationsEnabled(a));
  EXPECT_EQ(Value(EventsKey(a) + "\\ScanButton", "DefaultHandler"), kLauncherClsid);
}

// The first callback drives the dialog and the second one the About box that the system command
// opens.
TEST_F(Switch, TheSystemMenuOpensTheAboutBox) {
  AddScanner("A1", "KQ Lumora 5130");
  std::string about;
  RunDialog(
      [](HWND dlg) {
        EXPECT_TRUE(ui::ChooseSystemCommand(dlg, IDM_ABOUTBOX));
        EXPECT_EQ(ui::IconResourceId(ui::WindowIcon(dlg, true)), IDR_MAINFRAME);
        EXPECT_TRUE(ui::Click(dlg, IDOK));
      },
      [&](HWND box) {
        // The caption is copied while the box exists. The comparison waits until the run is over
        // and also fails if the box never opened, as the string then stays empty.
        char caption[64] = {};
        GetWindowTextA(box, caption, sizeof caption);
        about = caption;
        // Static controls commonly share the id -1; here it finds the one that holds the box's
        // icon.
        EXPECT_EQ(ui::IconResourceId(reinterpret_cast<HICON>(SendMessageA(GetDlgItem(box, -1), STM_GETICON, 0, 0))),
                  IDR_MAINFRAME);
        // Closes the box, so that the dialog can take the OK click that ends the run.
        EXPECT_TRUE(ui::Click(box, IDOK));
      });
  EXPECT_EQ(about, "About BtnSwitch");
}

}  // namespace
