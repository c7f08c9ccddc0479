// The launcher's one pass as the Still Image monitor starts it: what it
// starts for each event Index, the profile it takes from the button map, the
// question when none is mapped, and its exit codes.
#include <filesystem>
#include <fstream>

#include "EvtLaunch.h"
#include "PagewiseStandIn.h"
#include "ScannerFake.h"
#include "launcher_fixture.h"
#include "lumora/message_boxes.h"
#include "lumora/sysroot.h"
#include "standin/script.h"

namespace {

using Lines = std::vector<std::string>;
using Switches = std::vector<std::vector<std::string>>;
constexpr DWORD kFailed = 0xFFFFFFFF;

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

TEST_F(Launcher, MalformedCommandLinesStartNothingAndExitZero) {
  MapValue(HKEY_CURRENT_USER, "3", "Color");
  const std::string program = "\"C:\\Program Files\\Orvane\\Lumora\\evtlaunch.exe\"";
  const std::string lines[] = {
      EventLine(kScanEvent) + " disable#",
      program + " /StiDevice:{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000 /StiEvent:" + kScanEvent,
      program + " # /StiDevice:0000 /StiEvent:" + kScanEvent,
      program + " # /StiEvent:" + kScanEvent + " \\000",
      program + " # /StiDevice:{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\00x0 /StiEvent:" + kScanEvent,
      program + " # /StiDevice:{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000",
      program + " # /StiDevice:{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000 /StiEvent:A6C5A715-8C6E-11D2",
      // Well formed, but an instance or an event the scanner does not have.
      EventLine(kScanEvent, "0009"),
      EventLine("{00000000-1111-2222-3333-444444444444}"),
      EventLine(kOtherEvent),  // Index 7 means nothing
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Run(line), 0u);
    EXPECT_EQ(Started(), Lines{});
  }
  EXPECT_TRUE(lumora::RecordedMessageBoxes().empty());
}

TEST_F(Launcher, TheScanButtonStartsTheDocumentScanApplicationWithTheMappedProfile) {
  struct Case {
    const char* name;
    DWORD panel;
    const char* mapName;
    std::string profile;
    std::string argument;  // as the command line carries it
  };
  const Case cases[] = {
      {"the panel's number", 3, "3", "Color", "\"Color\""},
      {"the panel's 0 is button 1, a blank stays inside", 0, "1", "Black and white", "\"Black and white\""},
      {"the unassigned text is a name like any", 12, "12", "<unassigned>", "\"<unassigned>\""},
      {"a quote and a trailing backslash", 5, "5", "Say \"hi\" -s \"9999\\", "\"Say \\\"hi\\\" -s \\\"9999\\\\\""},
      {"backslashes before a quote", 6, "6", "a\\\\\"b\\c", "\"a\\\\\\\\\\\"b\\c\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetStarts();
    standin::ClearRecords(pagewise::kAppRecord);
    standin::SetScriptDword(scannerfake::kScannerFakeScript, "PanelValue", c.panel);
    MapValue(HKEY_CURRENT_USER, c.mapName, c.profile);
    EXPECT_EQ(Run(EventLine(kScanEvent)), 0u);
    EXPECT_EQ(Started(), Lines{Quoted(PagewiseProgram()) + " -a SCAN -p " + c.argument + " -s \"0000\""});
    // The application reads the profile back whole, and the index after it.
    EXPECT_EQ(PagewiseSwitches(), (Switches{{"SCAN", c.profile, "0000"}}));
  }
  // The panel is read under the scanner's process lock.
  std::vector<std::string> calls;
  for (const auto& call : scannerfake::RecordedCalls()) calls.push_back(call.operation);
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(Lines(calls.end() - 5, calls.end()),
            (Lines{"OpenScannerSession", "LockScanner", "GetControlPanelValue", "UnlockScanner", "CloseScannerSession"}));
}

TEST_F(Launcher, TheHkcuMapRulesAndHklmServesOnlyWithoutIt) {
  MapValue(HKEY_LOCAL_MACHINE, "3", "Machine profile");
  // No HKCU map key: HKLM's.
  EXPECT_EQ(Run(EventLine(kScanEvent)), 0u);
  EXPECT_EQ(PagewiseSwitches(), (Switches{{"SCAN", "Machine profile", "0000"}}));
  // An HKCU map key without the value (or with an empty one) asks; No starts nothing.
  for (const char* value : {"4", "3"}) {
    SCOPED_TRACE(value);
    MapValue(HKEY_CURRENT_USER, value, "");
    ForgetStarts();
    lumora::QueueMessageBoxAnswers({IDNO});
    EXPECT_EQ(Run(EventLine(kScanEvent)), 0u);
    EXPECT_EQ(Started(), Lines{});
  }
  ASSERT_EQ(lumora::RecordedMessageBoxes().size(), 2u);
  EXPECT_EQ(lumora::RecordedMessageBoxes()[0].type, static_cast<UINT>(MB_YESNO));
}

TEST_F(Launcher, WithoutAProfileTheQuestionOpensTheButtonPanel) {
  ASSERT_TRUE(lumora::InstallModule("C:\\Program Files\\Orvane\\Lumora\\evtlaunchtext.dll", EVTLAUNCH_TEXT_FILE));
  MapValue(HKEY_CURRENT_USER, "3", "");
  // The panel cannot be read: the map is asked for "-1".
  MapValue(HKEY_CURRENT_USER, "-1", "");
  standin::SetScriptDword(scannerfake::kScannerFakeScript, "PanelValueError", 9);
  lumora::QueueMessageBoxAnswers({IDYES});
  EXPECT_EQ(Run(EventLine(kScanEvent)), 0u);
  EXPECT_EQ(Started(), Lines{Quoted(kButtonPanel)});
  const auto boxes = lumora::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "KQ Button Launcher");
  EXPECT_EQ(boxes[0].text.rfind("No scan profile is assigned", 0), 0u);

  // Yes without the button panel: nothing, and no failure.
  SetSoftwareValue("PadConf", "C:\\Program Files\\Orvane\\Lumora\\missing.exe");
  ForgetStarts();
  lumora::QueueMessageBoxAnswers({IDYES});
  EXPECT_EQ(Run(EventLine(kScanEvent)), 0u);
  EXPECT_EQ(Started(), Lines{});
}

TEST_F(Launcher, TheCopyAndPanelButtonsStartTheirPrograms) {
  EXPECT_EQ(Run(EventLine(kCopyEvent)), 0u);
  EXPECT_EQ(Run(EventLine(kPanelEvent)), 0u);
  EXPECT_EQ(Started(), (Lines{"\"C:\\Program Files\\Orvane\\Lumora\\KQCopy.exe\" -p", Quoted(kButtonPanel)}));
  EXPECT_TRUE(lumora::RecordedMessageBoxes().empty());
}

TEST_F(Launcher, AMissingProgramExitsMinusOne) {
  struct Case {
    const char* name;
    const char* event;
    const char* value;  // the software value pointed elsewhere; null: PWSApp removed
    std::string path;
  };
  const Case cases[] = {
      {"no copy program", kCopyEvent, "DocCopy", "C:\\Program Files\\Orvane\\Lumora\\gone.exe"},
      {"no button panel", kPanelEvent, "PadConf", ""},
      {"a path with a quote", kPanelEvent, "PadConf", "C:\\Program Files\\Orvane\\Lumora\\btnpanel.exe\" -x"},
      {"the document-scan application", kScanEvent, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value) {
      SetSoftwareValue(c.value, c.path);
    } else {
      HKEY key = nullptr;
      ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, pagewise::kAppKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
      RegDeleteValueA(key, pagewise::kAppValue);
      RegCloseKey(key);
    }
    EXPECT_EQ(Run(EventLine(c.event)), kFailed);
  }
  EXPECT_EQ(Started(), Lines{});
  // Only the missing document-scan application is told, here without the
  // text library: its texts are empty.
  const auto boxes = lumora::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
}

TEST_F(Launcher, AProgramThatCannotStartIsNotWaitedOnAndExitsMinusOne) {
  // An existing file that is no program.
  const auto file = lumora::HostPath("C:\\Program Files\\Orvane\\Lumora\\notes.txt");
  ASSERT_TRUE(file);
  std::ofstream(*file) << "not a program\n";
  std::filesystem::permissions(*file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  SetSoftwareValue("PadConf", "C:\\Program Files\\Orvane\\Lumora\\notes.txt");
  EXPECT_EQ(Run(EventLine(kPanelEvent)), kFailed);
}

TEST_F(Launcher, ASecondCopyExitsAtOnce) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, kEvtLaunchMutex);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(Run(EventLine(kCopyEvent)), 0u);
  EXPECT_EQ(Started(), Lines{});
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  // Once the first copy is done the next event is handled.
  EXPECT_EQ(Run(EventLine(kCopyEvent)), 0u);
  EXPECT_EQ(Started().size(), 1u);
}

}  // namespace
