// The diagnostic log: its switch, header, line prefix and texts.
#include <string_view>

#include "devcatalog_fixture.h"
#include "lumora/sysroot.h"
#include "standin/script.h"
#include "sysroot_fixture.h"
#include "windows.h"

namespace {

// Gives an empty string when the path has no host counterpart or the file does not exist, so a
// test can compare with "" to show that nothing was logged.
std::string LogText() {
  auto path = lumora::HostPath("C:\\Windows\\Temp\\devcatalog.log");
  return path && std::filesystem::exists(*path) ? lumora::test::ReadHostFile(*path) : "";
}

// True when text starts with the pattern, where '#' stands for any digit.
bool StartsLike(std::string_view text, std::string_view pattern) {
  // A shorter text cannot match, and the check keeps text[i] in range below.
  if (text.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    // The pattern "##/" accepts "07/" but not "7/1", because the second character must be a digit
    // as well.
    if (pattern[i] == '#' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

}  // namespace

TEST_F(DevCatalog, WritesNoLogWhileTheSwitchIsOff) {
  // The same kind of request as in the next test, but without SwitchLogOn.
  AddInstance("0000", {"KQ Lumora 5130", "5130"});
  GetDriverInfo(u"0000");
  EXPECT_EQ(LogText(), "");
}

TEST_F(DevCatalog, TheLogStartsWithItsHeaderAndPrefixesEveryLine) {
  SwitchLogOn();
  AddInstance("0000", {"KQ Lumora 5130", "5130"});
  AddIsisFile("KQ5130.pxn");
  GetDriverInfo(u"0000");
  std::string log = LogText();
  // Both header lines include their line ends, so header.size() is the offset of the first log
  // line after them.
  constexpr std::string_view header =
      "----- KQ Scanner Driver Info Log File -----\r\n"
      "  Created on ##/##/## at ##:##:## by KQ Scanner Driver Info version 1.0.3.12\r\n";
  ASSERT_TRUE(StartsLike(log, header)) << log;
  constexpr std::string_view prefix = "   [##/##/##, ##:##:##]   ";
  std::vector<std::string> texts;
  // Each line must end with "\r\n", the last one too, or find gives npos and the test stops. The
  // step of 2 skips that pair.
  for (std::size_t at = header.size(); at < log.size();) {
    std::size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    std::string_view line(log.data() + at, end - at);
    ASSERT_TRUE(StartsLike(line, prefix)) << line;
    // The time prefix is cut off, which leaves texts that are the same on every run.
    texts.emplace_back(line.substr(prefix.size()));
    at = end + 2;
  }
  // The order and the number of lines count as well. The value 0x80040154 is REGDB_E_CLASSNOTREG:
  // the IVRSInfo class is not registered here, so the driver is looked up in the registry.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "-- CKQScanDriverInfo::GetDriverInfo",
                       "Image class index <0000>",
                       "-- CNuvaroISISDriverInfo::Initialize",
                       "-- CImageClassInstanceInfo::GetModelString",
                       "-- CImageClassInstanceInfo::GetModelStringValue",
                       "Found ModelString in registry!",
                       "CNuvaroISISDriverInf::FindVRSDriver <KQ Lumora 5130>",
                       "IVRSInfo COM object NOT created! <0x80040154>  Using registry!",
                       "ISIS Driver Name <KQ5130.pxn>",
                       "ISIS Scan Description <KQ Lumora 5130>",
                       "CKQScanDriverInfo::GetDriverInfo - completed!",
                   }));
}

TEST_F(DevCatalog, TheLogNamesTheScannerErrorOfAFailedSession) {
  SwitchLogOn();
  AddInstance("0000", {"KQ Lumora 5620", "5620"});
  // The last entry shows the general text given for a code that has no text of its own.
  const std::pair<DWORD, const char*> errors[] = {
      {3, "Scanner not found. The scanner might not be connected to the PC or the power is off!"},
      {8, "Out of memory!"},
      {12, "Failed to communicate with the scanner!"},
      {13, "The installed Nuvaro toolkit is invalid!"},
      {9, "An unknown error has occurred!"},
  };
  // The log grows from pass to pass, but each code has a different text, so a match in the whole
  // log belongs to the current code. The text stands on a line of its own, indented by three
  // spaces and without a time prefix.
  for (const auto& [code, text] : errors) {
    standin::SetScriptDword(scannerfake::kScannerFakeScript, "OpenError", code);
    GetDriverInfo(u"0000");
    EXPECT_NE(LogText().find(std::string("]   OpenScannerSession FAILED!  [0x80004005]\r\n   ") + text + "\r\n"),
              std::string::npos)
        << code;
  }
}

TEST_F(DevCatalog, TheLogNamesANetworkScannersLockFailureAs18) {
  SwitchLogOn();
  standin::SetScriptDword(scannerfake::kScannerFakeScript, "LockError", 5);
  // The script answers 5 in both passes, so the 18 must come from the code under test and depends
  // on the device's I/O type. The log is read once, after both passes.
  for (DWORD io : {1, 5}) {
    AddInstance("0000", {"KQ Lumora 5620", "5620", "dev", io});
    GetDriverInfo(u"0000");
  }
  std::string log = LogText();
  EXPECT_NE(log.find("LockScanner FAILED!  [5]\r\n"), std::string::npos);
  EXPECT_NE(log.find("LockScanner FAILED!  [18]\r\n"), std::string::npos);
}

TEST_F(DevCatalog, ASecondObjectKeepsWritingTheFirstObjectsLog) {
  SwitchLogOn();
  AddInstance("0000", {"KQ Lumora 5130", "5130"});
  GetDriverInfo(u"0000");
  IKQScanDriverInfo* second = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_KQScanDriverInfo, nullptr, CLSCTX_ALL, IID_IKQScanDriverInfo,
                             reinterpret_cast<void**>(&second)),
            S_OK);
  ULONG count = 0;
  KQ_SCAN_DEVICE_INFO* records = nullptr;
  // Only the log line of this call matters, so its result is not checked. CoTaskMemFree accepts
  // null if no array came back.
  second->EnumKQScanners(&count, &records);
  CoTaskMemFree(records);
  second->Release();
  std::string log = LogText();
  // The header must stand at offset 0 and nowhere after it. Together with the first object's line
  // below, this shows that the second object neither restarted the log nor added a header.
  EXPECT_EQ(log.find("----- KQ Scanner"), 0u);
  EXPECT_EQ(log.find("----- KQ Scanner", 1), std::string::npos);
  EXPECT_NE(log.find("-- CKQScanDriverInfo::GetDriverInfo"), std::string::npos);
  EXPECT_NE(log.find("CKQScanDriverInfo::EnumKQScanners-"), std::string::npos);
}
