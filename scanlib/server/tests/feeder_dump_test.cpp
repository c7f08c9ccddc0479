// The trace dumps of the five feeder records, against golden files, and the
// string table read from the "texttables" resource library.
#include <fstream>
#include <sstream>

#include "NuvaroError.h"
#include "scanner_fixture.h"

namespace scanlibtest {
namespace {

// Makes the feeder's capability calls with tracing on and compares the text they leave in the
// trace with golden files, then follows a string table load through its error codes and trace
// lines. SetUp opens a session and takes the process lock, and both tests work through that
// m_hSession. The trace keeps growing as calls are made and a dump is found by its header, so the
// moment at which the trace is copied decides which call's text is compared.
class TracedRecords : public ScannerTest {
 protected:
  void SetUp() override {
    // Tracing goes on before the base set-up and the session, so it is already active when the
    // scanner is first used.
    EnableTrace();
    ScannerTest::SetUp();
    m_hSession = OpenModelSession(m_pScanner);
    DWORD err = 0;
    ASSERT_EQ(m_pScanner->LockScanner(m_hSession, T_LOCK_PROCESS, 0, &err), S_OK);
  }
  // The trace from the header line of a dump to the line after its end.
  static std::string DumpIn(const std::string& trace, const std::string& header) {
    // The search runs from the back, so a header that occurs twice yields its latest dump. The
    // text stops before the next NUL, or at the end of the trace if none follows.
    const size_t start = trace.rfind(header);
    if (start == std::string::npos) return {};
    const size_t end = trace.find('\0', start);
    return trace.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  static std::string Golden(const char* pszName) {
    // Binary mode keeps line endings untranslated, since the comparison is exact.
    std::ifstream in(std::string(SCANLIB_GOLDEN_DIR) + "/" + pszName, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  DWORD m_hSession = 0;
};

TEST_F(TracedRecords, FeederDumpsMatchTheirGoldenText) {
  IADF4* pADF = nullptr;
  ASSERT_EQ(m_pScanner->QueryInterface(IID_IADF4, reinterpret_cast<void**>(&pADF)), S_OK);
  DWORD err = 0;
  ADF_CAPABILITIES c1;
  ADF2_CAPABILITIES c2;
  ADF3_CAPABILITIES c3;
  ADF4_CAPABILITIES c4;
  ADF_INTRAY_CAPABILITIES t0, t1;
  ASSERT_EQ(pADF->GetADFCapabilities(m_hSession, &c1, &err), S_OK);
  const std::string afterFirst = TraceText();
  ASSERT_EQ(pADF->GetADF2Capabilities(m_hSession, &c2, &err), S_OK);
  ASSERT_EQ(pADF->GetADF3Capabilities(m_hSession, &c3, &err), S_OK);
  ASSERT_EQ(pADF->GetADF4Capabilities(m_hSession, &c4, &err), S_OK);
  ASSERT_EQ(pADF->GetADFInputTrayCapabilities(m_hSession, 0, &t0, &err), S_OK);
  // Both trays dump under the same header and DumpIn returns the last one, so tray 0's text must
  // be taken before tray 1 is asked.
  const std::string tray0 = DumpIn(TraceText(), " << ADF_INTRAY_CAPABILITIES >>> ");
  ASSERT_EQ(pADF->GetADFInputTrayCapabilities(m_hSession, 1, &t1, &err), S_OK);
  const std::string trace = TraceText();
  pADF->Release();

  EXPECT_EQ(DumpIn(afterFirst, " << ADF CAPABILITIES >>> "), Golden("adf_capabilities.txt"));
  EXPECT_EQ(DumpIn(trace, " << ADF2_CAPABILITIES >>> "), Golden("adf2_capabilities.txt"));
  EXPECT_EQ(DumpIn(trace, " << ADF3_CAPABILITIES >>> "), Golden("adf3_capabilities.txt"));
  EXPECT_EQ(DumpIn(trace, " << ADF4_CAPABILITIES >>> "), Golden("adf4_capabilities.txt"));
  EXPECT_EQ(tray0, Golden("adf_intray0_capabilities.txt"));
  EXPECT_EQ(DumpIn(trace, " << ADF_INTRAY_CAPABILITIES >>> "), Golden("adf_intray1_capabilities.txt"));
}

TEST_F(TracedRecords, StringTableComesFromTheLibraryBesideTheModule) {
  IStringTable* pTable = nullptr;
  ASSERT_EQ(m_pScanner->QueryInterface(IID_IStringTable, reinterpret_cast<void**>(&pTable)), S_OK);
  DWORD err = 0;
  EXPECT_EQ(pTable->LoadDefaultStringTable(m_hSession, &err), E_FAIL);
  EXPECT_EQ(err, TERR_STRINGTABLE_NO_RESDLL);
  // Found along the search path but not beside the module: not used.
  ASSERT_TRUE(lumora::InstallModule("C:\\Windows\\texttables.dll", TEXTTABLES_FILE));
  EXPECT_EQ(pTable->LoadDefaultStringTable(m_hSession, &err), E_FAIL);
  EXPECT_EQ(err, TERR_STRINGTABLE_NO_RESDLL);

  ASSERT_TRUE(lumora::InstallModule("C:\\Windows\\system32\\texttables.dll", TEXTTABLES_FILE));
  EXPECT_EQ(pTable->LoadDefaultStringTable(m_hSession, &err), E_FAIL);  // the device keeps no table
  // The result is E_FAIL as before, so only the code separates the two outcomes: zero means the
  // library was found and read.
  EXPECT_EQ(err, 0u);
  const std::string trace = TraceText();
  EXPECT_NE(trace.find("StringTable Entry 0=\"Scan\", copying to location 0"), std::string::npos);
  EXPECT_NE(trace.find("StringTable Entry 16=\"Settings\", copying to location 0"), std::string::npos);
  // Index 16 is the last one traced, which pins where the load stops.
  EXPECT_EQ(trace.find("StringTable Entry 17="), std::string::npos);

  STRINGTABLE_CAPABILITIES caps;
  ASSERT_EQ(pTable->GetStringTableCapabilities(m_hSession, &caps, &err), S_OK);
  EXPECT_EQ(caps.byHasStringTable, 0);
  EXPECT_EQ(caps.wStringTableSize, 640);
  EXPECT_EQ(caps.wMaxStrings, 16);
  pTable->Release();
}

}  // namespace
}  // namespace scanlibtest
