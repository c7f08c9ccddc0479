// The instance an event is looked up in: on Windows XP and Server 2003 the
// newest by DriverDate among those with the device's DeviceID.
#include "CImageClassInstanceInfo.h"
#include "launcher_fixture.h"
#include "win/version.h"

namespace {

using Lines = std::vector<std::string>;

// Compared as text, "12-1-2006" would sort before "6-30-2006" because '1' is below '6', though
// December is the newer. "3-9-2007" against "3-10-2007" catches the same slip in the day.
TEST(DriverDate, ComparesYearsThenMonthsThenDaysAsNumbers) {
  struct Case {
    const char* date;
    const char* best;
    bool newer;
  };
  // An empty best stands for nothing found yet, so a readable date beats it. "20070101" has no
  // dashes and does not win even against that.
  constexpr Case kCases[] = {
      {"12-1-2006", "6-30-2006", true},  {"6-30-2006", "12-1-2006", false}, {"10-1-2007", "2-1-2007", true},
      {"2-1-2007", "10-1-2007", false},  {"1-1-2008", "12-31-2007", true},  {"3-9-2007", "3-10-2007", false},
      {"3-10-2007", "3-10-2007", false},  // equal: the first found stays
      {"1-1-2000", "", true},            {"", "", false},                   {"20070101", "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.date) + " against " + c.best);
    EXPECT_EQ(IsNewerDriverDate(c.date, c.best), c.newer);
  }
}

// Must come before Run(), since the launcher's choice depends on the version set here. Fields
// other than these two keep their defaults.
void OnMachine(DWORD major, DWORD minor) {
  lumora::MachineInfo machine;
  machine.major = major;
  machine.minor = minor;
  lumora::SetMachine(machine);
}

TEST_F(Launcher, OnWindowsXpTheNewestInstanceWithTheEventIsChosen) {
  struct Case {
    const char* name;
    DWORD major, minor;
    const char *first, *second;  // the dates of 0000 and 0001
    const char* chosen;
  };
  // Both instances carry the DeviceID ending in 0000, the one the event line names, so only the
  // date can favour 0001, and only on 5.1 and 5.2.
  const Case cases[] = {
      {"December beats June", 5, 1, "6-30-2006", "12-1-2006", "0001"},
      {"December first", 5, 1, "12-1-2006", "6-30-2006", "0000"},
      {"October beats February", 5, 1, "2-1-2007", "10-1-2007", "0001"},
      {"equal dates keep the first", 5, 2, "10-1-2007", "10-1-2007", "0000"},
      {"Vista keeps the index", 6, 0, "2-1-2007", "10-1-2007", "0000"},
      {"Windows 2000 keeps the index", 5, 0, "2-1-2007", "10-1-2007", "0000"},
  };
  // The name "3" matches the PanelValue of 3 that SetUp() scripts. Without a mapped profile the
  // launcher would ask instead of starting the application.
  MapValue(HKEY_CURRENT_USER, "3", "Color");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnMachine(c.major, c.minor);
    // Overwrites the instance from SetUp(), whose date of 12-1-2026 would otherwise beat every
    // date in the table.
    AddInstance("0000", "0000", c.first);
    AddInstance("0001", "0000", c.second);
    // Starts pile up over the loop; the mark limits Started() to this case's single start.
    ForgetStarts();
    EXPECT_EQ(Run(EventLine(kScanEvent)), 0u);
    EXPECT_EQ(Started(), Lines{"\"" + PagewiseProgram() + "\" -a SCAN -p \"Color\" -s \"" + c.chosen + "\""});
  }
}

TEST_F(Launcher, OnWindowsXpOnlyInstancesOfTheDeviceWithTheEventCount) {
  OnMachine(5, 1);
  MapValue(HKEY_CURRENT_USER, "3", "Color");
  // Both dates lie after the 12-1-2026 of instance 0000, so a launcher that skipped either check
  // would pick the wrong index and show it after -s.
  AddInstance("0001", "0001", "1-1-2030");  // another device
  AddInstance("0002", "0000", "1-1-2031");  // the device, without the scan event
  // AddInstance() writes all four events, so the scan event has to be taken away again afterwards.
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Class\\"
                                              "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0002\\Events\\ScanButton"),
            ERROR_SUCCESS);
  EXPECT_EQ(Run(EventLine(kScanEvent)), 0u);
  EXPECT_EQ(Started(), Lines{"\"" + PagewiseProgram() + "\" -a SCAN -p \"Color\" -s \"0000\""});
}

TEST_F(Launcher, AnEventKeyWithoutGuidIsPassedOver) {
  // "AButton" comes first and has no GUID; the copy event behind it still counts.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE,
                          "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000\\"
                          "Events\\AButton",
                          &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(Run(EventLine(kCopyEvent)), 0u);
  EXPECT_EQ(Started(), Lines{"\"C:\\Program Files\\Orvane\\Lumora\\KQCopy.exe\" -p"});
}

}  // namespace
