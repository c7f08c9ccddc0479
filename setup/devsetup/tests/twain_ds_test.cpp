// The per-scanner TWAIN data source and the rundll32 flow's device tree.
#include "devsetup_fixture.h"

namespace {

using namespace devsetup_test;

// These cases follow a scanner's data source from the generic file in twain_32 to its own folder,
// named after the device instance, and back out again. The smaller ones call the copy, delete and
// naming steps directly. The larger ones run SetupTwainDataSource, which takes an instance
// carrying the NeedsTWAIN32Dir flag, clears the flag, copies the source and writes the device
// tree. Copying depends on m_TwainDSmodule, which a case sets by hand or the flow fills in.
class TwainDataSource : public Extension {};

TEST_F(TwainDataSource, CopiesReplacesAndDeletesTheScannersSource) {
  // No generic source named: nothing happens and nothing is said.
  EXPECT_TRUE(ext->CopyTwainDataSource("0000"));
  EXPECT_FALSE(Exists(TwainFile("kqql_0000")));

  // The module is now named but its file does not exist yet. The copy still returns true and logs
  // one line, the single one counted at the end.
  ext->m_TwainDSmodule = "kqtwainsrc";
  EXPECT_TRUE(ext->CopyTwainDataSource("0000"));
  PutGenericSource();
  EXPECT_TRUE(ext->CopyTwainDataSource("0000"));
  // The generic file is overwritten while the scanner's copy exists, so reading "newer source"
  // back proves that a copy replaces an existing target.
  lumora::test::WriteRootFile("drive_c/Windows/twain_32/kqtwainsrc", "newer source");
  EXPECT_TRUE(ext->CopyTwainDataSource("0000"));
  EXPECT_EQ(lumora::test::ReadHostFile(TwainFile("kqql_0000/kqql_0000.ds")), "newer source");

  EXPECT_TRUE(ext->DeleteTwainDataSource("0000"));
  EXPECT_FALSE(Exists(TwainFile("kqql_0000")));
  // A folder that holds another file (an inactive source) stays.
  ext->CopyTwainDataSource("0001");
  lumora::test::WriteRootFile("drive_c/Windows/twain_32/kqql_0001/kqql_0001", "inactive");
  // The .ds file goes even though its folder has to stay.
  ext->DeleteTwainDataSource("0001");
  EXPECT_FALSE(Exists(TwainFile("kqql_0001/kqql_0001.ds")));
  EXPECT_TRUE(Exists(TwainFile("kqql_0001/kqql_0001")));

  const std::string& log = Log();
  EXPECT_EQ(Count("No TWAIN DS found, software required to create&copy DS file\n"), 1u);
  EXPECT_EQ(log.find("TWAIN DS copy failed"), std::string::npos);
}

TEST_F(TwainDataSource, AModuleNameMustBeAPlainFileName) {
  PutGenericSource();
  // The file sits one level above twain_32, so "..\\secret.ds" would reach a real file. The
  // refusal therefore comes from the name and not from a missing source, which would have returned
  // true.
  lumora::test::WriteRootFile("drive_c/Windows/secret.ds", "not a source of twain_32");
  for (const char* module : {"..\\secret.ds", "../secret.ds", "..", "C:secret.ds"}) {
    ext->m_TwainDSmodule = module;
    EXPECT_FALSE(ext->CopyTwainDataSource("0000")) << module;
  }
  EXPECT_FALSE(Exists(TwainFile("kqql_0000")));
  EXPECT_TRUE(Logged("TWAIN DS refused: module \"..\\secret.ds\", instance \"0000\""));
}

TEST_F(TwainDataSource, TheNameIsTheFriendlyNameWithTheModelsSuffix) {
  Import("[HKEY_LOCAL_MACHINE\\" + Driver("0000") + "]\n\"FriendlyName\"=\"Scanner\"\n\n");
  EXPECT_TRUE(ext->WriteTwainDsName("0000"));
  EXPECT_EQ(Value(Driver("0000") + "\\DeviceData", "TwainDS"), "Scanner Document TWAIN");
}

TEST_F(TwainDataSource, TheRundll32FlowHandlesTheFirstFlaggedInstanceAndRemovalUndoesIt) {
  PutGenericSource();
  // At 71 characters the serial is one longer than the 70 that either naming rule keeps, so both
  // have to shorten it.
  const std::string longSerial(71, 's');
  const std::string first = "USB\\VID_F3A1&PID_5130\\" + longSerial;
  const std::string second = "USB\\VID_F3A1&PID_5130\\SECOND";
  // The order of adding decides the numbers: the first device becomes instance 0000 and the second
  // 0001, which the checks below rely on.
  for (const std::string& id : {first, second}) {
    const std::string instance = lumora::AddImageDevice(Scanner(id));
    WriteInfValues(id, instance);
    Import("[HKEY_LOCAL_MACHINE\\" + Driver(instance) +
           "]\n\"NeedsTWAIN32Dir\"=dword:00000001\n\"ProviderName\"=\"Orvane Imaging\"\n\"DriverDesc\"=\"Lumora "
           "5130 Document Scanner\"\n\n");
  }
  ASSERT_TRUE(ext->SetupTwainDataSource());
  // One run serves one instance. The flag is gone from 0000, while 0001 keeps its own for a later
  // run.
  EXPECT_EQ(Value(Driver("0000"), "NeedsTWAIN32Dir"), "<none>");
  EXPECT_NE(Value(Driver("0001"), "NeedsTWAIN32Dir"), "<none>");
  EXPECT_EQ(ext->m_TwainDSmodule, "kqtwainsrc");
  EXPECT_TRUE(Exists(TwainFile("kqql_0000/kqql_0000.ds")));
  EXPECT_EQ(Value(Hardware(first), "Index"), "0000");
  const std::string serialB = CSetupExtension::SerialRuleB(first);
  ASSERT_EQ(serialB.size(), 66u + 4u);
  // This flow names the tree after the driver key's ProviderName and DriverDesc. The device
  // install below uses "Orvane" and "Lumora 5130", so one scanner ends up with two trees that
  // removal must both find.
  const std::string tree = Vistrel("Orvane Imaging", "Lumora 5130 Document Scanner", serialB);
  EXPECT_EQ(Value(tree + "\\Functions\\Scan", "ImagingClassIndex", KEY_WOW64_32KEY), "0000");
  EXPECT_EQ(Value(Driver("0000") + "\\DeviceData", "QorDeviceID"),
            "#Orvane Imaging#Lumora 5130 Document Scanner#" + serialB);
  EXPECT_EQ(Value(Driver("0000") + "\\DeviceData", "TwainDS"), "Lumora 5130 Document TWAIN");

  // Registered by the device install as well (rule A), then removed: both trees go.
  {
    DeviceRef device(first);
    ext->RegisterDevice(device.set, device.Device());
    EXPECT_TRUE(KeyExists(Vistrel("Orvane", "Lumora 5130", longSerial.substr(0, 70)), KEY_WOW64_32KEY));
    EXPECT_TRUE(ext->UnregisterDevice(device.set, device.Device()));
  }
  EXPECT_FALSE(KeyExists("Software\\Orvane Imaging\\Vistrel\\Lumora 5130 Document Scanner", KEY_WOW64_32KEY));
  EXPECT_FALSE(KeyExists("Software\\Orvane\\Vistrel\\Lumora 5130", KEY_WOW64_32KEY));
  EXPECT_FALSE(Exists(TwainFile("kqql_0000")));
}

TEST_F(TwainDataSource, WithoutAFlaggedInstanceOrItsDeviceTheFlowStops) {
  EXPECT_FALSE(ext->SetupTwainDataSource());
  // The driver key is flagged but no device was added for it, so the flow gets past the search for
  // a flag and stops at the missing device.
  Import("[HKEY_LOCAL_MACHINE\\" + Driver("0003") + "]\n\"NeedsTWAIN32Dir\"=\"\"\n\n");
  EXPECT_FALSE(ext->SetupTwainDataSource());
  Import("[HKEY_LOCAL_MACHINE\\" + Driver("0004") + "]\n\"NeedsTWAIN32Dir\"=\"\"\n\n");
  // The load reaches 0004 although 0003 was flagged earlier, so the failed flow no longer leaves
  // 0003 in the way.
  EXPECT_TRUE(ext->LoadTwainDirInstanceSettings());
  EXPECT_EQ(Value(Driver("0004"), "NeedsTWAIN32Dir"), "<none>");
  EXPECT_TRUE(Logged("Cannot find the current device Instance"));
  EXPECT_TRUE(Logged("Cannot find the device serial number"));
}

}  // namespace
