// The button texts rewritten from the device software key, in registry mode
// and INF mode, and the INF reader's fields.
#include "CFixStrings.h"
#include "CReadInf.h"
#include "devsetup_fixture.h"

namespace {

using namespace devsetup_test;

// Written without WOW6432Node, while WriteSoftwareKey stores its values below that node: the code
// under test has to go through the 32-bit view to find them.
constexpr char kSoftwareKey[] = "Software\\Orvane\\Lumora\\{67C6A295-6E94-42B2-97A4-80EAEDACFEEE}";
// The lines differ on purpose. CopyButton has an empty field before its GUID, so the GUID and the
// applications stand one place further on than for ScanButton. ScanButtonOld comes before
// ScanButton, so a lookup by prefix would return WrongName.
constexpr char kInf[] =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\n\r\n"
    "[Lumora5130.Events]\r\n"
    "ScanButton = %ScanBtnText%, {A6C5A715-8C6E-11D2-977A-0000F87A926F}, %ScanApps%\r\n"
    "CopyButton = %CopyBtnText%,, {B441F425-8C6E-11D2-977A-0000F87A926F}, %CopyApps%\r\n\r\n"
    "[Lumora5130.EvtReg]\r\n"
    "HKR,Events\\ScanButtonOld,FriendlyName,,%WrongName%\r\n"
    "HKR,Events\\ScanButton,FriendlyName,,%ScanBtnName%\r\n"
    "HKR,Events\\CopyButton,FriendlyName,,%CopyBtnName%\r\n";

// The extra values are appended under the same key header, so they must be plain value lines.
// CopyApps is left out for the tests that need a missing text.
void WriteSoftwareKey(const std::string& values) {
  Import("[HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Orvane\\Lumora\\{67C6A295-6E94-42B2-97A4-80EAEDACFEEE}]\n"
         "\"DriverFolder\"=\"C:\\\\Windows\\\\inf\\\\\"\n\"InfName\"=\"test.inf\"\n"
         "\"ScanBtnText\"=\"Numeriser\"\n\"ScanApps\"=\"*scan\"\n\"ScanBtnName\"=\"Bouton numeriser\"\n"
         "\"CopyBtnText\"=\"Copier\"\n\"CopyBtnName\"=\"Bouton copier\"\n" +
         values + "\n");
}

// A device with the INF's own texts in its event keys.
void AddDevice(const std::string& serial, const std::vector<std::string>& events = {"ScanButton", "CopyButton"}) {
  // The instance number returned for the new device leads to its driver key, where the events are
  // then written. The "orig" texts let a test tell a rewritten value from an untouched one.
  const std::string instance = lumora::AddImageDevice(Scanner("USB\\VID_F3A1&PID_5130\\" + serial));
  std::string text;
  for (const std::string& e : events) {
    text += "[HKEY_LOCAL_MACHINE\\" + Driver(instance) + "\\Events\\" + e +
            "]\n@=\"orig\"\n\"FriendlyName\"=\"orig name\"\n\"LaunchApplications\"=\"orig apps\"\n\n";
  }
  Import(text);
}

// An empty name reads the event key's default value, which holds the button text.
std::string Event(const std::string& instance, const std::string& event, const char* name) {
  return Value(Driver(instance) + "\\Events\\" + event, name);
}

// A result of 0 is a completed run; 1 is the answer when the software key does not open.
int Fix() {
  CFixStrings fix(kSoftwareKey);
  return fix.FixLocButRegStrings(true);
}

TEST(FixStrings, InfModeRewritesEveryButtonOfEveryDevice) {
  lumora::test::WriteRootFile("drive_c/Windows/inf/test.inf", kInf);
  // No ButNameInf values are added, so the button names have to come from the INF's Events
  // section.
  WriteSoftwareKey("");
  AddDevice("A");
  AddDevice("B");
  EXPECT_EQ(Fix(), 0);
  for (const char* instance : {"0000", "0001"}) {
    SCOPED_TRACE(instance);
    EXPECT_EQ(Event(instance, "ScanButton", ""), "Numeriser");
    EXPECT_EQ(Event(instance, "ScanButton", "FriendlyName"), "Bouton numeriser");
    EXPECT_EQ(Event(instance, "ScanButton", "LaunchApplications"), "*scan");
    EXPECT_EQ(Event(instance, "CopyButton", ""), "Copier");
    EXPECT_EQ(Event(instance, "CopyButton", "FriendlyName"), "Bouton copier");
    // The software key holds no CopyApps: the INF's text stays.
    EXPECT_EQ(Event(instance, "CopyButton", "LaunchApplications"), "orig apps");
  }
  const std::string log = Unix(setup_test::TempFile("_scan_buttons.log"));
  // The log shows the key as it was passed in, without the WOW6432Node part.
  EXPECT_NE(log.find("FixLocButRegStrings\tAt Beginning\nParameters Key\t" + std::string(kSoftwareKey) + "\n"),
            std::string::npos);
  EXPECT_NE(log.find("retrieved section Lumora5130.Events in inf C:\\Windows\\inf\\test.inf\n"), std::string::npos);
  EXPECT_NE(log.find("Button Name\tScanButton\nszButStrNameInf\tScanBtnText\nDefault String\tNumeriser\n"),
            std::string::npos)
      << log;
}

// ButNameInf1 is what switches to registry mode. The name "end" in second place stops the list, so
// CopyButton in third place stays as it was, although the INF and the software key both have texts
// for it.
TEST(FixStrings, RegistryModeTakesTheNumberedNamesUpToEnd) {
  lumora::test::WriteRootFile("drive_c/Windows/inf/test.inf", kInf);
  WriteSoftwareKey("\"ButNameInf1\"=\"ScanButton\"\n\"ButNameInf2\"=\"end\"\n\"ButNameInf3\"=\"CopyButton\"\n");
  AddDevice("A");
  AddDevice("B");
  // A device whose event has no default value keeps the INF's texts.
  Import("[HKEY_LOCAL_MACHINE\\" + Driver("0001") + "\\Events\\ScanButton]\n@=-\n\n");
  EXPECT_EQ(Fix(), 0);
  EXPECT_EQ(Event("0000", "ScanButton", ""), "Numeriser");
  EXPECT_EQ(Event("0000", "CopyButton", ""), "orig");
  // With the default value gone, the event is left alone as a whole: its friendly name is not
  // rewritten either.
  EXPECT_EQ(Event("0001", "ScanButton", "FriendlyName"), "orig name");
  EXPECT_EQ(Event("0001", "CopyButton", ""), "orig");
}

// 150 buttons are offered in the INF and as numbered registry values, and one text named T serves
// them all. The limit shows at the border: Btn99 is rewritten and Btn100 keeps "orig".
TEST(FixStrings, AtMost99ButtonsPerDevice) {
  std::string inf = "[Many.Events]\r\n", values, events;
  std::vector<std::string> names;
  for (int n = 1; n <= 150; ++n) {
    const std::string name = "Btn" + std::to_string(n);
    inf += name + " = %T%, {G}, %A%\r\n";
    values += "\"ButNameInf" + std::to_string(n) + "\"=\"" + name + "\"\n";
    names.push_back(name);
  }
  lumora::test::WriteRootFile("drive_c/Windows/inf/test.inf", inf);
  WriteSoftwareKey(values + "\"T\"=\"rewritten\"\n");
  AddDevice("A", names);
  EXPECT_EQ(Fix(), 0);
  EXPECT_EQ(Event("0000", "Btn99", ""), "rewritten");
  EXPECT_EQ(Event("0000", "Btn100", ""), "orig");
}

// In A.Events the key "end" stands before CopyButton, so that button is not reached, yet the walk
// continues with B.Events and rewrites PanelButton. Both devices must show the same result, which
// fails if the second one resumes where the first stopped.
TEST(FixStrings, EachDeviceWalksTheEventsSectionFromItsStart) {
  // Two section pairs, in the file's order; a key "end" stops a device's walk.
  lumora::test::WriteRootFile("drive_c/Windows/inf/test.inf",
                              "[A.Events]\r\nScanButton = %ScanBtnText%, {G}, %ScanApps%\r\nend = x\r\n"
                              "CopyButton = %CopyBtnText%, {G}, %CopyApps%\r\n\r\n[A.EvtReg]\r\n\r\n"
                              "[B.Events]\r\nPanelButton = %PanelText%, {G}, %ScanApps%\r\n\r\n[B.EvtReg]\r\n");
  WriteSoftwareKey("\"PanelText\"=\"Panneau\"\n");
  AddDevice("A", {"ScanButton", "CopyButton", "PanelButton"});
  AddDevice("B", {"ScanButton", "CopyButton", "PanelButton"});
  // A device without a driver key between them.
  lumora::AddImageDevice(Scanner("USB\\VID_F3A1&PID_5130\\AB"));
  Import("[-HKEY_LOCAL_MACHINE\\" + Driver("0002") + "]\n\n");
  // The device whose driver key was deleted must be passed over without ending the run or changing
  // its result.
  EXPECT_EQ(Fix(), 0);
  for (const char* instance : {"0000", "0001"}) {
    SCOPED_TRACE(instance);
    EXPECT_EQ(Event(instance, "ScanButton", ""), "Numeriser");
    EXPECT_EQ(Event(instance, "CopyButton", ""), "orig");
    EXPECT_EQ(Event(instance, "PanelButton", ""), "Panneau");
  }
  const std::string log = Unix(setup_test::TempFile("_scan_buttons.log"));
  // A smaller offset in the log means the section was read earlier, which is the file's order.
  EXPECT_LT(log.find("retrieved section A.Events"), log.find("retrieved section B.Events"));
}

TEST(FixStrings, AKeyThatDoesNotOpenEndsTheRun) {
  CFixStrings fix("Software\\Orvane\\Missing");
  EXPECT_EQ(fix.FixLocButRegStrings(true), 1);
}

// One file serves the field readers, the section and key walks, the model list and the GUID
// comment. Under Models, the second line repeats the first id in lower case and the third is
// commented out, so four lines leave two ids.
TEST(ReadInf, FieldsSectionsAndTheReadersNoFlowUses) {
  lumora::test::WriteRootFile("drive_c/Windows/inf/test.inf",
                              std::string("; GUID: {A6C5A715-8C6E-11D2-977A-0000F87A926F} of the scan event\r\n") +
                                  kInf +
                                  "\r\n[Models]\r\n%A% = Install, USB\\VID_F3A1&PID_5130 ; main\r\n"
                                  "%B% = Install, usb\\vid_f3a1&pid_5130\r\n;%C% = Install, USB\\VID_0000\r\n"
                                  "%D% = Install,   USB\\VID_F3A1&PID_5131\r\n");
  CReadInf inf("C:\\Windows\\inf\\", "test.inf");
  std::string out;
  EXPECT_TRUE(inf.GetStringValueName("Lumora5130.Events", "ScanButton", out));
  EXPECT_EQ(out, "ScanBtnText");
  EXPECT_TRUE(inf.GetAppValueName("Lumora5130.Events", "CopyButton", out));
  EXPECT_EQ(out, "CopyApps");
  EXPECT_TRUE(inf.GetGuidValue("Lumora5130.Events", "CopyButton", out));
  // The leading blank belongs to the result: the field is returned as it stands after the comma,
  // so a caller comparing GUIDs has to allow for it.
  EXPECT_EQ(out, " {B441F425-8C6E-11D2-977A-0000F87A926F}");
  EXPECT_FALSE(inf.GetStringValueName("Lumora5130.Events", "Missing", out));
  // After a failed lookup the output holds the reader's message text instead of being empty, so
  // the return value has to be tested before the string is used.
  EXPECT_EQ(out, CReadInf::kNoKey);
  char small[8];
  EXPECT_FALSE(inf.GetAppValueName("Lumora5130.Events", "Missing", small, sizeof small));
  // Eight bytes hold seven characters of that message and the NUL, so the text is cut and still
  // terminated.
  EXPECT_STREQ(small, "Cannot ");
  // Whole event names: ScanButtonOld's line is not ScanButton's.
  EXPECT_TRUE(inf.GetButLocValueName("Lumora5130.EvtReg", "ScanButton", out));
  EXPECT_EQ(out, "ScanBtnName");
  // The start of an event name is not enough for a match either.
  EXPECT_FALSE(inf.GetButLocValueName("Lumora5130.EvtReg", "Scan", out));

  // The string goes in as the text to look for and comes back as the full section name. The INF
  // has a single section of that kind, so the next call finds nothing.
  std::string section = ".Events";
  ASSERT_TRUE(inf.FindNextSection(section, false));
  EXPECT_EQ(section, "Lumora5130.Events");
  EXPECT_FALSE(inf.FindNextSection(section, false));
  std::string key;
  // Key names come in file order. After the last one the call returns false and sets the key to
  // "end", the same word that closes a list of buttons.
  EXPECT_TRUE(inf.NextKeyName("Lumora5130.Events", key, false));
  EXPECT_EQ(key, "ScanButton");
  EXPECT_TRUE(inf.NextKeyName("Lumora5130.Events", key, false));
  EXPECT_FALSE(inf.NextKeyName("Lumora5130.Events", key, false));
  EXPECT_EQ(key, "end");

  std::vector<std::string> models;
  // true starts the list afresh and false continues it; a null pointer closes it. Each name is
  // copied into the vector before the next call.
  for (const char* m = inf.NextModel(true); m; m = inf.NextModel(false)) models.emplace_back(m);
  EXPECT_EQ(models, (std::vector<std::string>{"USB\\VID_F3A1&PID_5130", "USB\\VID_F3A1&PID_5131"}));
  // Here the GUID comes back with its braces and without the words around it in the comment.
  EXPECT_TRUE(inf.ReadGuidComment(out));
  EXPECT_EQ(out, "{A6C5A715-8C6E-11D2-977A-0000F87A926F}");
  CReadInf copy = inf;
  EXPECT_EQ(copy.GetFullPath(), "C:\\Windows\\inf\\test.inf");
  CReadInf none("C:\\Windows\\inf\\", "missing.inf");
  EXPECT_EQ(none.NextModel(true), nullptr);
  // The string still holds the GUID read above, so the check for an empty string after this call
  // shows that a failure clears it.
  EXPECT_FALSE(none.ReadGuidComment(out));
  EXPECT_TRUE(out.empty());
}

// The INF's placeholder names become value names in the software key. Three lookups are covered: a
// text in the language section, one found in Strings alone, and one found in neither.
TEST(ReadInf, ReadInfFillsTheSoftwareKeyFromTheLanguageSection) {
  lumora::test::WriteRootFile("drive_c/Windows/inf/test.inf",
                              std::string(kInf) +
                                  "\r\n[Strings]\r\nScanBtnText = \"Scan\"\r\nScanApps = \"*apps\"\r\n"
                                  "CopyBtnText = \"Copy\"\r\n\r\n[Strings.040C]\r\nScanBtnText = \"Numeriser\"\r\n"
                                  "ScanBtnName = \"Bouton numeriser\"\r\n");
  // Adding 9 skips "Software\" (eight letters and the backslash), so the rest can be placed below
  // WOW6432Node, where the values are really stored.
  const std::string key = std::string("Software\\WOW6432Node\\") + (kSoftwareKey + 9);
  Import("[HKEY_LOCAL_MACHINE\\" + key +
         "]\n\"DriverFolder\"=\"C:\\\\Windows\\\\inf\\\\\"\n\"InfName\"=\"test.inf\"\n\"Language\"=\"Strings.040C\"\n\n");
  CReadInf inf;
  // The second argument names the registry value that holds the section's name, here Strings.040C,
  // and not the section itself.
  EXPECT_EQ(inf.ReadInf(kSoftwareKey, "Language", true), 0);
  EXPECT_EQ(inf.GetFullPath(), "C:\\Windows\\inf\\test.inf");
  EXPECT_EQ(Value(key, "ScanBtnText"), "Numeriser");
  EXPECT_EQ(Value(key, "ScanBtnName"), "Bouton numeriser");
  // What the language section lacks comes from Strings; what neither has is not written.
  EXPECT_EQ(Value(key, "ScanApps"), "*apps");
  EXPECT_EQ(Value(key, "CopyBtnText"), "Copy");
  EXPECT_EQ(Value(key, "CopyBtnName"), "<none>");
  EXPECT_EQ(Value(key, "CopyApps"), "<none>");

  // Without the language value, Strings alone; without the INF's name, nothing.
  CReadInf again;
  // A missing language value is no failure. The same key is filled a second time, so "Numeriser"
  // from the first run is replaced by "Scan".
  EXPECT_EQ(again.ReadInf(kSoftwareKey, "Missing", true), 0);
  EXPECT_EQ(Value(key, "ScanBtnText"), "Scan");
  CReadInf none;
  // This overload takes the value names and section suffixes one by one. The key does not exist,
  // so the INF's folder and name cannot be read and the result is 1.
  EXPECT_EQ(none.ReadInf("Software\\Orvane\\Missing", "DriverFolder", "InfName", "ButNameInf1", ".Events", ".EvtReg",
                         "Language", true),
            1);
  const std::string log = Unix(setup_test::TempFile("_scan_buttons.log"));
  EXPECT_NE(log.find("CReadInf::ReadInf(strKey, strLangSecValue, bVerbose)\tAt Beginning\n"), std::string::npos);
  EXPECT_NE(log.find("GetPrivateProfileString from inf failed\nCopyBtnName\n"), std::string::npos) << log;
  EXPECT_NE(log.find("RetrieveData from registry failed\nFailed retrieving szLangSecInf from Inf\n"),
            std::string::npos);
  EXPECT_NE(log.find("strLangSecValue, bVerbose)\tAt Beginning\nRetrieveData from registry failed\n"),
            std::string::npos);
}

// Lists that fill the reader's buffers to the byte before their end, with a
// longer name after: the walks stop inside their buffers at the names that fit.
TEST(ReadInf, WalksOverListsThatFillTheirBuffers) {
  // The long name leaves no room for the eight letters of the second section. The walk has to
  // return the first name whole and then stop.
  const std::string longSection(1038, 'A');
  lumora::test::WriteRootFile("drive_c/Windows/inf/test.inf", "[" + longSection + "]\r\n[BBBBBBBB]\r\n");
  CReadInf inf("C:\\Windows\\inf\\", "test.inf");
  std::string section = "A";
  ASSERT_TRUE(inf.FindNextSection(section, false));
  EXPECT_EQ(section, longSection);
  EXPECT_FALSE(inf.FindNextSection(section, false));

  const std::string longKey(258, 'K');
  lumora::test::WriteRootFile("drive_c/Windows/inf/test.inf", "[Sec]\r\n" + longKey + "=1\r\nLONGKEYNAME=2\r\n");
  std::string key;
  ASSERT_TRUE(inf.NextKeyName("Sec", key, false));
  EXPECT_EQ(key, longKey);
  // LONGKEYNAME is in the file but does not fit after the 258 characters of the first key. The
  // walk reports the end and does not hand out a piece of the name.
  EXPECT_FALSE(inf.NextKeyName("Sec", key, false));
  EXPECT_EQ(key, "end");
}

// The language section is probed with a 4-byte buffer; a first entry that
// fills it and a longer one after must leave the probe's neighbours alone.
TEST(ReadInf, TheLanguageProbeOfALongSection) {
  // The entry "a=" with its own NUL and the NUL that closes the list makes exactly four bytes,
  // which leaves nothing for the ScanBtnText line after it.
  lumora::test::WriteRootFile("drive_c/Windows/inf/test.inf",
                              std::string(kInf) + "\r\n[Strings.040C]\r\na=\r\nScanBtnText = \"Numeriser ici\"\r\n");
  const std::string key = std::string("Software\\WOW6432Node\\") + (kSoftwareKey + 9);
  Import("[HKEY_LOCAL_MACHINE\\" + key +
         "]\n\"DriverFolder\"=\"C:\\\\Windows\\\\inf\\\\\"\n\"InfName\"=\"test.inf\"\n\"Language\"=\"Strings.040C\"\n\n");
  CReadInf inf;
  EXPECT_EQ(inf.ReadInf(kSoftwareKey, "Language", false), 0);
  // The value is longer than the probe's buffer, so a full text here shows that it was read
  // separately and not taken from the probe.
  EXPECT_EQ(Value(key, "ScanBtnText"), "Numeriser ici");
}

}  // namespace
