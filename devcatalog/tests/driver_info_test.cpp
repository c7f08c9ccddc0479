// GetDriverInfo: the model from the registry, the scan manager or the sheet
// feeder, the ISIS driver file, and the outside VRS driver.
#include "devcatalog_fixture.h"
#include "standin/script.h"
#include "sysroot_fixture.h"
#include "windows.h"

namespace {

using Calls = std::vector<std::string>;
// Short name for the script that sets the fake scanner's answers and holds its recorded calls.
constexpr const char* kFake = scannerfake::kScannerFakeScript;

}  // namespace

// A ModelString other than 5620 settles the model at once, so neither the scan manager nor the
// scanner may be touched. The result is "KQ5130.pxn" although the file is spelled differently,
// because the name is built from the model.
TEST_F(DevCatalog, AModelStringOf5130WithItsIsisFileGivesTheDriverWithoutTheScanManager) {
  AddInstance("0000", {"KQ Lumora 5130", "5130"});
  AddIsisFile("kq5130.PXN");  // the search matches without regard to case
  DriverInfo info = GetDriverInfo(u"0000");
  EXPECT_EQ(info.hr, S_OK);
  EXPECT_EQ(info.isisName, "KQ5130.pxn");
  EXPECT_EQ(info.isisDescription, "KQ Lumora 5130");
  EXPECT_EQ(info.model, "5130");
  EXPECT_EQ(info.vrsInstalled, 0);
  EXPECT_EQ(info.vrsName, "");
  EXPECT_TRUE(ScanManagerCalls().empty());
  EXPECT_TRUE(ScannerCalls().empty());
}

TEST_F(DevCatalog, WithoutTheIsisFileNothingIsWritten) {
  AddInstance("0000", {"KQ Lumora 5130", "5130"});
  // A driver file of another model is present, so a search that is too loose would show up here.
  AddIsisFile("KQ5650.pxn");
  DriverInfo info = GetDriverInfo(u"0000");
  EXPECT_EQ(info.hr, S_OK);
  EXPECT_FALSE(info.written);
  // Neither for an index without an instance, nor for a null index.
  EXPECT_FALSE(GetDriverInfo(u"0009").written);
  // A null index returns before any lookup and still gives S_OK.
  DriverInfo none = GetDriverInfo(nullptr);
  EXPECT_EQ(none.hr, S_OK);
  EXPECT_FALSE(none.written);
}

// Model 5620 is not final: the part number of the document feeder can turn it into 5650, 5670 or
// 5690. An unknown part, no feeder or no feeder interface leaves it at 5620.
TEST_F(DevCatalog, TheFeederDecidesThe5620FamilysModelUnderTheLock) {
  struct Case {
    const char* name;
    const char* modelString;  // null: none in DeviceData, the scan manager's model comes from the name
    bool hasADF2;
    DWORD hasADF;
    const char* part;
    const char* model;
  };
  // The first row has no ModelString and so reaches 5620 through the scan manager; the other rows
  // read it from the registry. The second row shows that the part is matched without regard to
  // case.
  const Case cases[] = {
      {"K2217A without ModelString", nullptr, true, 1, "K2217A", "5690"},
      {"lower-case K2216A", "5620", true, 1, "k2216a", "5650"},
      {"K2217B", "5620", true, 1, "K2217B", "5670"},
      {"an unknown part", "5620", true, 1, "K9999Z", "5620"},
      {"a feeder interface saying no feeder", "5620", true, 0, "K2216A", "5620"},
      {"no feeder interface", "5620", false, 0, "", "5620"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AddInstance("0000", {"KQ Lumora 5620", c.modelString, "\\\\.\\usbscan3"});
    // All four files exist, so the file search succeeds whatever model comes out, and a wrong
    // model shows as a wrong name.
    for (const char* file : {"KQ5620.pxn", "KQ5650.pxn", "KQ5670.pxn", "KQ5690.pxn"}) AddIsisFile(file);
    // The scanner's records pile up over the cases, so they are cleared to compare this case's
    // calls alone.
    standin::ClearRecords(kFake);
    standin::SetScriptStrings(kFake, "Without", c.hasADF2 ? std::vector<std::string>{} : std::vector<std::string>{"IADF2"});
    standin::SetScriptDword(kFake, "HasADF", c.hasADF);
    standin::SetScriptString(kFake, "ADFModel", c.part);
    DriverInfo info = GetDriverInfo(u"0000");
    EXPECT_EQ(info.model, c.model);
    EXPECT_EQ(info.isisName, std::string("KQ") + c.model + ".pxn");
    // The session is opened and locked even when the feeder interface turns out to be missing.
    // Only the capability query depends on the interface, and it must run under the lock.
    Calls expected = {"OpenScannerSession \\\\.\\usbscan3 1 unlocked", "LockScanner 0 30000 unlocked"};
    if (c.hasADF2) expected.push_back("GetADF2Capabilities locked");
    // The unlock has to come before the close, in the reverse order of opening and locking.
    expected.insert(expected.end(), {"UnlockScanner locked", "CloseScannerSession unlocked"});
    EXPECT_EQ(ScannerCalls(), expected);
  }
}

// Without a ModelString the model comes from the scan manager. A model of 5130 needs no look at
// the feeder, so the scanner records stay empty.
TEST_F(DevCatalog, AScanManagerModelOtherThan5620IsTakenAsItIsAndAnEmptyOneFails) {
  AddInstance("0000", {"KQ Lumora 5130"});
  AddIsisFile("KQ5130.pxn");
  EXPECT_EQ(GetDriverInfo(u"0000").model, "5130");
  EXPECT_EQ(ScanManagerCalls(), (Calls{"GetScannerInterfaceByIndex"}));
  EXPECT_TRUE(ScannerCalls().empty());
  AddInstance("0000", {"KQ Lumora "});  // the scan manager finds no model in the name
  EXPECT_FALSE(GetDriverInfo(u"0000").written);
  scnmgr::InjectFailure("GetScannerInterfaceByIndex", E_FAIL);
  // The good name is put back, so the injected failure is the only reason left for finding
  // nothing.
  AddInstance("0000", {"KQ Lumora 5130"});
  EXPECT_FALSE(GetDriverInfo(u"0000").written);
}

// A failed open must leave nothing to undo. A failed lock must still close the session, but must
// not unlock what was never locked.
TEST_F(DevCatalog, AFailedSessionOrLockGivesNoDriverAndLeavesTheScannerFree) {
  struct Case {
    const char* name;
    const char* scriptValue;
    // The calls expected after the attempt to open the session.
    Calls tail;
  };
  const Case cases[] = {
      {"session", "OpenError", {}},
      {"lock", "LockError", {"LockScanner 0 30000 unlocked", "CloseScannerSession unlocked"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AddInstance("0000", {"KQ Lumora 5620", "5620", "dev"});
    AddIsisFile("KQ5620.pxn");
    standin::ClearRecords(kFake);
    standin::SetScriptDword(kFake, c.scriptValue, 12);
    EXPECT_FALSE(GetDriverInfo(u"0000").written);
    Calls expected = {"OpenScannerSession dev 1 unlocked"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(ScannerCalls(), expected);
    // The scripted error is removed, so the next case fails at its own step and not at this one.
    standin::ClearScriptValue(kFake, c.scriptValue);
  }
}

// Each refused model would otherwise become part of a search path. "*" and "51?0" would match the
// KQ5130.pxn placed here, and the last entry has 26 characters, one over the limit.
TEST_F(DevCatalog, AModelThatIsNoPlainNameNeverReachesTheFileSearch) {
  // A file the traversal would find, and one the wildcard would.
  lumora::test::WriteRootFile("drive_c/Windows/KQx.pxn", "ISIS");
  AddIsisFile("KQ5130.pxn");
  for (const char* model : {"..\\..\\x", "*", "51?0", "5130 ", "12345678901234567890123456"}) {
    SCOPED_TRACE(model);
    AddInstance("0000", {"KQ Lumora 5130", model});
    EXPECT_FALSE(GetDriverInfo(u"0000").written);
  }
  AddInstance("0000", {"KQ Lumora 5130", "1234567890123456789012345"});  // 25 characters fit
  // With 25 characters the file name is 31 long, the largest that is accepted.
  AddIsisFile("KQ1234567890123456789012345.pxn");
  EXPECT_EQ(GetDriverInfo(u"0000").isisName, "KQ1234567890123456789012345.pxn");
}

TEST_F(DevCatalog, ANullFlagPointerIsSkippedWhileTheTextsAreWritten) {
  AddInstance("0000", {"KQ Lumora 5130", "5130"});
  AddIsisFile("KQ5130.pxn");
  // The object is created by hand because the fixture's helper passes a pointer for every output.
  // It is stored in m_info so that TearDown releases it.
  ASSERT_EQ(CoCreateInstance(CLSID_KQScanDriverInfo, nullptr, CLSCTX_ALL, IID_IKQScanDriverInfo,
                             reinterpret_cast<void**>(&m_info)),
            S_OK);
  BSTR index = SysAllocString(u"0000");
  BSTR model = nullptr;
  // Only the model is requested; each null output has to be skipped without stopping the ones
  // after it.
  EXPECT_EQ(m_info->GetDriverInfo(index, nullptr, nullptr, nullptr, nullptr, nullptr, &model), S_OK);
  EXPECT_EQ(Narrow(model), "5130");
  SysFreeString(model);
  SysFreeString(index);
}

TEST_F(DevCatalog, TheVrsObjectReportsTheOutsideDriverForAMatchingModel) {
  AddInstance("0000", {"KQ Lumora 5130", "5130"});
  AddIsisFile("KQ5130.pxn");
  // The model differs from the scan description only in case and has to match all the same.
  InstallVrs("kq lumora 5130", "kqvrs.pxn", "KQ Lumora 5130 with VRS");
  DriverInfo info = GetDriverInfo(u"0000");
  EXPECT_EQ(info.vrsInstalled, 1);
  EXPECT_EQ(info.vrsName, "kqvrs.pxn");
  EXPECT_EQ(info.vrsDescription, "KQ Lumora 5130 with VRS");
  // The registry key is not asked while the object answers.
  SetSourceName("KQ Lumora 5130 with SVRS");
  // The registry now holds a text that would match. A fallback to it would report 1, so the 0
  // expected for each refusal shows that the object's answer stands.
  struct Case {
    const char* name;
    const char* model;
    const char* driver;
    const char* description;
    const char* vrsName;
  };
  // The rows fail one step later each time: at the model, at the driver name, at the description.
  // In the last row the driver name has already been stored, so it comes back although the flag is
  // 0.
  const Case refusals[] = {
      {"another model", "KQ Lumora 5650", "kqvrs.pxn", "d", ""},
      {"a failing model", nullptr, "kqvrs.pxn", "d", ""},
      {"no driver name", "KQ Lumora 5130", "", "d", ""},
      {"a failing description", "KQ Lumora 5130", "kqvrs.pxn", nullptr, "kqvrs.pxn"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    InstallVrs(c.model, c.driver, c.description);
    DriverInfo refused = GetDriverInfo(u"0000");
    EXPECT_EQ(refused.vrsInstalled, 0);
    EXPECT_EQ(refused.vrsName, c.vrsName);
    EXPECT_EQ(refused.vrsDescription, "");
  }
}

// InstallVrs is not called here, so creating the object fails and the registry value decides.
TEST_F(DevCatalog, WithoutTheVrsObjectTheSourceNameDecidesInAnyCase) {
  AddInstance("0000", {"KQ Lumora 5130", "5130"});
  AddIsisFile("KQ5130.pxn");
  EXPECT_EQ(GetDriverInfo(u"0000").vrsInstalled, 0);  // no key
  SetSourceName("kq lumora 5130 with svrs");
  DriverInfo info = GetDriverInfo(u"0000");
  EXPECT_EQ(info.vrsInstalled, 1);
  // These two texts are fixed in the lookup and do not come from the registry value.
  EXPECT_EQ(info.vrsName, "pixkofax.pxn");
  EXPECT_EQ(info.vrsDescription, "Kofax VRS Scanner");
  // A source name for another model must not count for this one.
  SetSourceName("KQ Lumora 5650 with SVRS");
  EXPECT_EQ(GetDriverInfo(u"0000").vrsInstalled, 0);
}

TEST_F(DevCatalog, LongTextsOfTheVrsObjectComeBackWhole) {
  AddInstance("0000", {"KQ Lumora 5130", "5130"});
  AddIsisFile("KQ5130.pxn");
  // The lengths lie just below, at and just above 1024, with one far beyond it, so a fixed buffer
  // of that size would cut or lose a text.
  for (size_t length : {1023u, 1024u, 1025u, 4000u}) {
    SCOPED_TRACE(length);
    // Four characters are left for ".pxn", so the whole name has exactly the tested length.
    const std::string driver = std::string(length - 4, 'd') + ".pxn";
    const std::string description(length, 'v');
    InstallVrs("KQ Lumora 5130", driver.c_str(), description.c_str());
    DriverInfo info = GetDriverInfo(u"0000");
    EXPECT_EQ(info.vrsInstalled, 1);
    EXPECT_EQ(info.vrsName, driver);
    EXPECT_EQ(info.vrsDescription, description);
  }
  // A model text past the old buffer matches no model.
  InstallVrs(("KQ Lumora 5130" + std::string(1100, ' ')).c_str(), "kqvrs.pxn", "d");
  // The added spaces make a different text, because the comparison covers the full length. A cut
  // one would differ from the description as well.
  EXPECT_EQ(GetDriverInfo(u"0000").vrsInstalled, 0);
}

TEST_F(DevCatalog, AnIndexTooLongForAnyRecordIsRefusedNotCut) {
  // Neither an instance key nor a scan manager index: the scan manager is not
  // asked with an emptied or cut index.
  AddInstance("0000", {"KQ Lumora 5130", nullptr});
  AddIsisFile("KQ5130.pxn");
  // The shortest length, 16, is already one more than a record's index field can hold beside its
  // terminator.
  for (size_t length : {16u, 1024u, 1025u, 3000u}) {
    SCOPED_TRACE(length);
    // The index is all zeros, so cutting it to four characters would give "0000", which exists.
    // Finding nothing therefore proves that it was not cut.
    const std::u16string index(length, u'0');
    DriverInfo info = GetDriverInfo(index.c_str());
    EXPECT_EQ(info.hr, S_OK);
    EXPECT_FALSE(info.written);
    for (const std::string& call : ScanManagerCalls()) EXPECT_NE(call, "GetScannerInterfaceByIndex");
  }
  // The same instance is found by its proper index, so the refusals above came from the length and
  // not from a missing scanner or file.
  EXPECT_EQ(GetDriverInfo(u"0000").model, "5130");  // the short index still finds its scanner
}
