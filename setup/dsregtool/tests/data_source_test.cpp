// AddDS, RemoveDS, MAddDS and MRemoveDS on a twain_32 tree beside four
// scanners, with the exact logs they write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CQORFMain.h"
#include "twain_tree.h"

namespace {

// This is the Windows spelling that the logs use, not a host path, and it ends in a backslash so
// that names can be appended directly.
constexpr const char* kDir = "C:\\Windows\\twain_32\\";

class DataSources : public dsregtool_test::TwainTree {
 protected:
  // The order of the AddScanner calls fixes the instance numbers, and the expected paths and logs
  // below rely on 0000 to 0003. A scanner put in between would shift them.
  void SetUp() override {
    TwainTree::SetUp();
    // 0000 a family scanner, 0001 one whose data source is another's, 0002 one
    // without TwainDSmodule or NuvaroCLSID, 0003 one without TwainDSmodule.
    AddScanner({{"InstallCLSID", "{AAAA-1111}"}, {"NuvaroCLSID", "{N}"}, {"TwainDSmodule", "kqtwainsrc"}});
    AddScanner({{"InstallCLSID", "{BBBB-2222}"}, {"NuvaroCLSID", "{N}"}, {"TwainDSmodule", "other.ds"}});
    // The lower-case GUID with text behind it checks that a match ignores case and needs just a
    // part of the value: {AAAA-1111} finds this scanner as well as 0000.
    AddScanner({{"InstallCLSID", "{aaaa-1111} second"}});
    AddScanner({{"InstallCLSID", "{CCCC-3333}"}, {"NuvaroCLSID", "{N}"}});
  }

  // Everything but the GUID is fixed, so this fits just those AddDS and RemoveDS lines that pass
  // kqql_, DeviceData, InstallCLSID and Params.
  static std::string Labels(const std::string& guid) {
    return "Start Log\nHardware Identifier:\t" + guid +
           "\nData source prefix:\tkqql_\nCheck Key:\tDeviceData\nCheck Value:\tInstallCLSID\nParams Key:\tParams\n";
  }
  // Both M functions log the same function name and differ in bAdd: 1 for MAddDS, 0 for MRemoveDS.
  // They take no GUID and no params key, so those labels are absent.
  static std::string MLabels(int add) {
    return "Start Log\nIn function MAddTwainDS\nbAdd = " + std::to_string(add) +
           "\nData source prefix:\tkqql_\nCheck Key:\tDeviceData\nCheck Value:\tInstallCLSID\n";
  }
  // `n` is the four-digit instance text. For "0000" the folder is kqql_0000, the inactive source
  // in it is kqql_0000 and the active one kqql_0000.ds.
  static std::string Paths(const std::string& n) {
    return std::string("m_szTwainDir = C:\\Windows\\twain_32\n") + "szTwainDir = " + kDir + "kqql_" + n + "\n" +
           "szFileName = " + kDir + "kqql_" + n + "\\kqql_" + n + "\n" + "szFileNameDs = " + kDir + "kqql_" + n +
           "\\kqql_" + n + ".ds\n" + "szFileNameGenericDs = " + kDir + "kqtwainsrc\n";
  }
  // Without an extension this names the inactive source, with ".ds" the active one.
  static std::string File(const std::string& n, const char* extension = "") {
    return std::string(kDir) + "kqql_" + n + "\\kqql_" + n + extension;
  }
  static constexpr const char* kEnd = "End Log\n\n";
};

// Activating is a rename within the scanner's folder: the name without extension disappears and
// the .ds file has the same bytes. Scanner 0001 has another GUID, so its inactive source stays as
// it is.
TEST_F(DataSources, AddDSActivatesTheInactiveSourceOfEveryMatchingScanner) {
  Put("kqql_0000/kqql_0000", "inactive");
  Put("kqql_0001/kqql_0001", "other");
  EXPECT_EQ(DsRegToolMain("AddDS {AAAA-1111} kqql_ DeviceData InstallCLSID Params"), 0);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"kqql_0000", "kqql_0000/kqql_0000.ds", "kqql_0001", "kqql_0001/kqql_0001"}));
  EXPECT_EQ(Read("kqql_0000/kqql_0000.ds"), "inactive");
  // 0002 matches too, without the case of the GUID, but has nothing to activate.
  EXPECT_EQ(Log("_add_ds.log"), Labels("{AAAA-1111}") + WalkLines(0, 1, false) + "Existing File:\t" + File("0000") +
                                    "\nNew File:\t" + File("0000", ".ds") + "\n" + WalkLines(1, 2, false) +
                                    "Existing File:\t" + File("0002") + "\nNew File:\t" + File("0002", ".ds") + "\n" +
                                    WalkLines(3, 1, true) + kEnd);
}

// An active source wins over an inactive one: 0000 has both and must keep both, and 0002 has
// nothing left to activate. The GUID is given without braces and in lower case and still matches
// these two.
TEST_F(DataSources, AddDSChangesNothingWithoutAnInactiveSourceOrBesideAnActiveOne) {
  Put("kqql_0000/kqql_0000", "inactive");
  Put("kqql_0000/kqql_0000.ds", "active");
  Put("kqql_0002/kqql_0002.ds", "active");
  const std::vector<std::string> before = Tree();
  EXPECT_EQ(DsRegToolMain("AddDS aaaa-1111 kqql_ DeviceData InstallCLSID Params"), 0);
  EXPECT_EQ(Tree(), before);
  // Tree() compares names, so an overwritten file would show up in its content alone.
  EXPECT_EQ(Read("kqql_0000/kqql_0000.ds"), "active");
  // A device whose CheckKey or value is missing matches nothing.
  EXPECT_EQ(DsRegToolMain("AddDS aaaa-1111 kqql_ NoSuchKey InstallCLSID Params 0"), 0);
  EXPECT_EQ(DsRegToolMain("AddDS aaaa-1111 kqql_ DeviceData NoSuchValue Params 0"), 0);
  EXPECT_EQ(Tree(), before);
}

// The folder goes only when deleting the active source leaves it empty. That is the case for 0002,
// while the inactive source in 0000 keeps its folder.
TEST_F(DataSources, RemoveDSDeletesTheActiveSourceAndAnEmptiedFolder) {
  Put("kqql_0000/kqql_0000.ds");
  Put("kqql_0000/kqql_0000", "inactive");  // keeps its folder
  Put("kqql_0002/kqql_0002.ds");
  Put("kqql_0003/kqql_0003.ds");           // does not match
  EXPECT_EQ(DsRegToolMain("RemoveDS {AAAA-1111} kqql_ DeviceData InstallCLSID Params"), 0);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"kqql_0000", "kqql_0000/kqql_0000", "kqql_0003", "kqql_0003/kqql_0003.ds"}));
  // The file lines come for matching devices alone, which is why the walk is split this way:
  // device 0 matches, 1 does not and is followed directly by 2, which does. Device 3 does not
  // match, and index 4 ends the walk.
  EXPECT_EQ(Log("_remove_ds.log"), Labels("{AAAA-1111}") + WalkLines(0, 1, false) + "Existing File:\t" +
                                       File("0000", ".ds") + "\nNew File:\t" + File("0000") + "\n" +
                                       WalkLines(1, 2, false) + "Existing File:\t" + File("0002", ".ds") +
                                       "\nNew File:\t" + File("0002") + "\n" + WalkLines(3, 1, true) + kEnd);
}

// A family scanner has a NuvaroCLSID, and its TwainDSmodule is kqtwainsrc or missing. So 0000 and
// 0003 get a copy, 0001 fails on other.ds and 0002 on the missing NuvaroCLSID. No GUID is
// involved, so the different InstallCLSID values of 0000 and 0003 do not matter.
TEST_F(DataSources, MAddDSCopiesTheGenericSourceForFamilyScannersOnly) {
  Put("kqtwainsrc", "generic");
  Put("kqql_0000/kqql_0000", "stale");
  EXPECT_EQ(DsRegToolMain("MAddDS"), 0);
  // The stale inactive source of 0000 is removed before the copy, and the folder of 0003, which
  // did not exist, is created.
  EXPECT_EQ(Tree(), (std::vector<std::string>{"kqql_0000", "kqql_0000/kqql_0000.ds", "kqql_0003",
                                              "kqql_0003/kqql_0003.ds", "kqtwainsrc"}));
  EXPECT_EQ(Read("kqql_0000/kqql_0000.ds"), "generic");
  EXPECT_EQ(Read("kqql_0003/kqql_0003.ds"), "generic");
  // Device 2 leaves nothing but its walk lines, because the check stops at the missing
  // NuvaroCLSID; hence WalkLines(2, 2, false) runs straight on to device 3. The removal line
  // appears for 0000 alone, since 0003 had no inactive source.
  EXPECT_EQ(Log("_add_ds.log"),
            MLabels(1) + WalkLines(0, 1, false) + "NuvaroCLSID value name exists\n" +
                "TwainDSModule = kqtwainsrc, this is a QOR Device\n" + Paths("0000") +
                "_tremove succefully removed " + File("0000") + "\nCopyFile succeeded on " + kDir +
                "kqtwainsrc\nCopied to " + File("0000", ".ds") + "\n" + WalkLines(1, 1, false) +
                "NuvaroCLSID value name exists\nTwainDSModule = other.ds, this is not a QOR Device\n" +
                WalkLines(2, 2, false) + "NuvaroCLSID value name exists\n" +
                "TwainDSmodule value not found, assume QOR device\n" + Paths("0003") + "CopyFile succeeded on " + kDir +
                "kqtwainsrc\nCopied to " + File("0003", ".ds") + "\n" + WalkLines(4, 0, true) + kEnd);

  // A second run replaces the copies.
  Put("kqtwainsrc", "generic 2");
  // Unlike AddDS, MAddDS does not spare an active source: the .ds file is there from the first run
  // and gets the new bytes.
  EXPECT_EQ(DsRegToolMain("MAddDS kqql_ DeviceData InstallCLSID 0"), 0);
  EXPECT_EQ(Read("kqql_0000/kqql_0000.ds"), "generic 2");
}

TEST_F(DataSources, MAddDSWithoutTheGenericSourceSaysSo) {
  // A missing generic source is reported in the log alone; the exit code stays 0 and no empty
  // scanner folder is left behind.
  EXPECT_EQ(DsRegToolMain("MAddDS"), 0);
  EXPECT_TRUE(Tree().empty());
  const std::string log = Log("_add_ds.log");
  const std::string line = std::string("Failed to find szFileNameGenericDs = ") + kDir + "kqtwainsrc\n";
  // Paths and message are searched as one string, so the message must directly follow the paths of
  // the same scanner.
  EXPECT_NE(log.find(Paths("0000") + line), std::string::npos) << log;
  EXPECT_NE(log.find(Paths("0003") + line), std::string::npos) << log;
}

// MRemoveDS starts from the folders in twain_32 and looks up the scanner for each, so it also
// finds folders whose scanner is gone. It goes by TwainDSmodule and not by NuvaroCLSID: 0002 keeps
// its source although MAddDS would not give it one.
TEST_F(DataSources, MRemoveDSRemovesOrphansAndForeignSourcesAndKeepsTheFamilys) {
  Put("kqql_0000/kqql_0000.ds");  // family: kept
  Put("kqql_0001/kqql_0001.ds");  // another data source: removed
  Put("kqql_0002/kqql_0002.ds");  // no TwainDSmodule, taken for family: kept
  Put("kqql_0007/kqql_0007.ds");  // no such instance any more: removed
  Put("kqql_0007/kqql_0007");
  Put("kqql_0000.bak/kqql_0000.ds");  // names no instance: passed over
  Put("kqql_abcd/kqql_abcd.ds");
  EXPECT_EQ(DsRegToolMain("MRemoveDS"), 0);
  // In the sorted list "kqql_0000.bak" comes before "kqql_0000/kqql_0000.ds", because the dot
  // sorts before the slash.
  EXPECT_EQ(Tree(), (std::vector<std::string>{"kqql_0000", "kqql_0000.bak", "kqql_0000.bak/kqql_0000.ds",
                                              "kqql_0000/kqql_0000.ds", "kqql_0002", "kqql_0002/kqql_0002.ds",
                                              "kqql_abcd", "kqql_abcd/kqql_abcd.ds"}));
  // The walk starts again at index 0 for every instance folder and stops at the device found: one
  // device for 0000, three for 0002. For 0007 it passes all four and reaches the end, which marks
  // the folder as an orphan. Then the inactive and the active source are removed, and the emptied
  // folder with them.
  EXPECT_EQ(Log("_remove_ds.log"),
            MLabels(0) + "Found Twain_32 directory for Instance 0000\n" + WalkLines(0, 1, false) + "0000 exists\n" +
                "TwainDSModule = kqtwainsrc, this is a QOR Device\n" + "Found Twain_32 directory for Instance 0001\n" +
                WalkLines(0, 2, false) + "0001 exists\nTwainDSModule = other.ds, this is not a QOR Device\n" +
                Paths("0001") + "_tremove succefully removed " + File("0001", ".ds") + "\n" +
                "Found Twain_32 directory for Instance 0002\n" + WalkLines(0, 3, false) + "0002 exists\n" +
                "TwainDSmodule value not found, assume QOR device\n" + "Found Twain_32 directory for Instance 0007\n" +
                WalkLines(0, 4, true) + Paths("0007") + "_tremove succefully removed " + File("0007") + "\n" +
                "_tremove succefully removed " + File("0007", ".ds") + "\n" + kEnd);
}

TEST_F(DataSources, WithoutAWindowsFolderNothingIsDone) {
  // These files would be renamed or copied if a failed Windows folder lookup let the paths fall
  // back to the root of C:.
  lumora::test::WriteRootFile("drive_c/kqql_0000/kqql_0000", "at the root");
  lumora::test::WriteRootFile("drive_c/kqtwainsrc", "generic at the root");
  lumora::SetWindowsDirectoryFails(true);
  EXPECT_EQ(DsRegToolMain("AddDS {AAAA-1111} kqql_ DeviceData InstallCLSID Params"), 0);
  EXPECT_EQ(DsRegToolMain("MAddDS"), 0);
  EXPECT_EQ(DsRegToolMain("MRemoveDS"), 0);
  lumora::SetWindowsDirectoryFails(false);
  const auto root = *lumora::HostPath("C:\\");
  EXPECT_TRUE(std::filesystem::exists(root / "kqql_0000" / "kqql_0000"));
  EXPECT_FALSE(std::filesystem::exists(root / "kqql_0000" / "kqql_0000.ds"));
  EXPECT_FALSE(std::filesystem::exists(root / "kqql_0003"));
  // AddDS and MAddDS write to the same log, and the second run appends its block to the first. No
  // walk lines appear, so the functions give up before they look at a device.
  EXPECT_EQ(Log("_add_ds.log"), Labels("{AAAA-1111}") + "Cannot find the Windows folder, nothing done\n" + kEnd +
                                    MLabels(1) + "Cannot find the Windows folder, nothing done\n" + kEnd);
  EXPECT_EQ(Log("_remove_ds.log"), MLabels(0) + "Cannot find the Windows folder, nothing done\n" + kEnd);
  // SetUp clears twain_32 and the two logs but not the root of C:, so these files would stay for
  // later tests.
  std::filesystem::remove_all(root / "kqql_0000");
  std::filesystem::remove(root / "kqtwainsrc");
}

}  // namespace
