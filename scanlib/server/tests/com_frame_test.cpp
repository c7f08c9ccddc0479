// The module frame: registration, the class object, the QueryInterface table
// and aggregation.
#include <filesystem>
#include <map>
#include <set>

#include "ScannerOutsideInterfaces.h"
#include "lumora/clock.h"
#include "lumora/sysroot.h"
#include "scanner_fixture.h"
#include "win/files.h"
#include "win/registry.h"

namespace scanlibtest {
namespace {

// Every key below HKCR, as "path" lines.
void CollectKeys(HKEY root, const std::string& path, std::set<std::string>* keys) {
  HKEY key = nullptr;
  // An empty path opens the root itself. A key that cannot be opened ends its branch without an
  // error, so it adds nothing below it.
  if (RegOpenKeyExA(root, path.empty() ? nullptr : path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    char name[256];
    // The call overwrites cch with the length of the name, so it is set anew for each key. Key
    // names have at most 255 characters, which fit with the terminator.
    DWORD cch = sizeof(name);
    if (RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::string sub = path.empty() ? name : path + "\\" + name;
    keys->insert(sub);
    // The recursion passes the same root and the longer path, so the set holds full paths that can
    // be compared between snapshots.
    CollectKeys(root, sub, keys);
  }
  RegCloseKey(key);
}

// Reads a string value, the default one when no name is given. A missing key and a missing value
// return different markers, so a failed comparison shows which it was.
std::string ReadString(const std::string& path, const char* name = "") {
  char data[512] = {};
  // One byte is held back, so data stays terminated even if the value was stored without its zero.
  // A value longer than that comes back as "<no value>".
  DWORD size = sizeof(data) - 1;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  LSTATUS rc = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? data : "<no value>";
}

using ScannerFrame = ScannerTest;

// Takes three snapshots of the class keys: unregistered, registered and unregistered again. The
// first two give the added keys, and the third must equal the first.
TEST_F(ScannerFrame, RegistrationWritesExactlyTheScriptsKeysAndUnregistrationRemovesThem) {
  // Starting unregistered makes the baseline free of keys left by an earlier registration, which
  // would otherwise not count as added.
  ASSERT_EQ(CallExport("DllUnregisterServer"), S_OK);
  std::set<std::string> before;
  CollectKeys(HKEY_CLASSES_ROOT, "", &before);
  ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
  std::set<std::string> after;
  CollectKeys(HKEY_CLASSES_ROOT, "", &after);

  const std::string cls = "CLSID\\{8A3B5E10-2C44-4D1B-9F0E-5130A0000001}";
  const std::string lib = "TypeLib\\{8A3B5E11-2C44-4D1B-9F0E-5130A0000010}";
  std::set<std::string> added;
  for (const std::string& k : after)
    if (!before.count(k)) added.insert(k);
  // The parent keys CLSID and TypeLib are not listed, so they have to exist before the
  // registration or they would show up as extra keys.
  std::set<std::string> expected = {"scanlib.scanner.1", "scanlib.scanner.1\\CLSID", "scanlib.scanner",
                                    "scanlib.scanner\\CLSID", "scanlib.scanner\\CurVer", cls, cls + "\\ProgID",
                                    cls + "\\VersionIndependentProgID", cls + "\\InprocServer32", cls + "\\TypeLib"};
  // Keys below the type library's id are accepted as found, so the comparison is strict only for
  // the others. That alone would let a missing type library pass, hence the separate check for its
  // key.
  for (const std::string& k : added)
    if (k.rfind(lib, 0) == 0) expected.insert(k);  // the type library's own keys
  EXPECT_EQ(added, expected);
  EXPECT_TRUE(after.count(lib));

  EXPECT_EQ(ReadString("scanlib.scanner.1"), "scanlib scanner Class");
  EXPECT_EQ(ReadString("scanlib.scanner\\CurVer"), "scanlib.scanner.1");
  EXPECT_EQ(ReadString("scanlib.scanner\\CLSID"), "{8A3B5E10-2C44-4D1B-9F0E-5130A0000001}");
  EXPECT_EQ(ReadString(cls), "scanlib scanner Class");
  EXPECT_EQ(ReadString(cls + "\\InprocServer32"), kModulePath);
  EXPECT_EQ(ReadString(cls + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(ReadString(cls + "\\TypeLib"), "{8A3B5E11-2C44-4D1B-9F0E-5130A0000010}");

  ASSERT_EQ(CallExport("DllUnregisterServer"), S_OK);
  std::set<std::string> removed;
  CollectKeys(HKEY_CLASSES_ROOT, "", &removed);
  // Equality works both ways: it catches keys left behind and also shared keys that the
  // unregistration removed by mistake.
  EXPECT_EQ(removed, before);
  EXPECT_TRUE(removed.count("CLSID") || !before.count("CLSID"));
}

// Checks which interfaces the scanner answers, which it refuses, and which of them share one
// pointer. A new interface belongs in the first list, and its name there is what a failure prints.
TEST_F(ScannerFrame, QueryInterfaceTable) {
  struct Row {
    const IID* iid;
    const char* name;
  };
  const Row answered[] = {
      {&IID_IScanner, "IScanner"}, {&IID_IButton, "IButton"}, {&IID_INVRAM, "INVRAM"},
      {&IID_INVRAMWrapper, "INVRAMWrapper"}, {&IID_IADF, "IADF"}, {&IID_IADF2, "IADF2"}, {&IID_IADF3, "IADF3"},
      {&IID_IADF4, "IADF4"}, {&IID_IControlPanel, "IControlPanel"}, {&IID_IControlPanel2, "IControlPanel2"},
      {&IID_IRGBMatrix, "IRGBMatrix"}, {&IID_ILog, "ILog"}, {&IID_ICalibrationSettings, "ICalibrationSettings"},
      {&IID_ILampTimer, "ILampTimer"}, {&IID_IHWProperty, "IHWProperty"}, {&IID_IStringTable, "IStringTable"},
      {&IID_IConvolution, "IConvolution"}, {&IID_ILampInstantWarmup, "ILampInstantWarmup"},
      {&IID_IResCCD, "IResCCD"}, {&IID_IADFDiagnostic, "IADFDiagnostic"}};
  for (const Row& r : answered) {
    IUnknown* p = nullptr;
    EXPECT_EQ(m_pScanner->QueryInterface(*r.iid, reinterpret_cast<void**>(&p)), S_OK) << r.name;
    if (p) p->Release();
  }
  const IID* refused[] = {&IID_KQScanClassFactory, &IID_IXPA, &IID_IXPA2, &IID_IXPA3, &IID_IXPA4,
                          &IID_ICompression, &IID_IJobReserve, &IID_ISPF, &IID_IResolution, &IID_IScanCancel,
                          &IID_IClassFactory, &CLSID_SCANLIB};
  for (const IID* iid : refused) {
    // p starts out pointing at itself, so the null found afterwards proves that the refusal
    // cleared it.
    void* p = &p;
    EXPECT_EQ(m_pScanner->QueryInterface(*iid, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
  }

  // Tells whether two interface ids give the very same pointer. A refused id gives false, so two
  // failures do not pass as equal.
  auto Same = [&](const IID& a, const IID& b) {
    IUnknown *pa = nullptr, *pb = nullptr;
    m_pScanner->QueryInterface(a, reinterpret_cast<void**>(&pa));
    m_pScanner->QueryInterface(b, reinterpret_cast<void**>(&pb));
    // Compared before the releases; the fixture's own reference keeps the scanner alive
    // throughout.
    bool same = pa && pa == pb;
    if (pa) pa->Release();
    if (pb) pb->Release();
    return same;
  };
  EXPECT_TRUE(Same(IID_IADF, IID_IADF4));
  EXPECT_TRUE(Same(IID_IADF2, IID_IADF4));
  EXPECT_TRUE(Same(IID_IADF3, IID_IADF4));
  EXPECT_TRUE(Same(IID_IControlPanel, IID_IControlPanel2));
  // The identity pointer is the IScanner pointer itself, so code may compare either to recognise
  // the object.
  EXPECT_TRUE(Same(IID_IUnknown, IID_IScanner));
}

TEST_F(ScannerFrame, ClassObjectRefusesTheModelFactoryAndCountsTheModule) {
  IClassFactory* pFactory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_SCANLIB, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&pFactory)),
            S_OK);
  void* p = &p;
  EXPECT_EQ(pFactory->QueryInterface(IID_KQScanClassFactory, &p), E_NOINTERFACE);
  // An interface id stands in for an unknown class. COM finds no registration for it, while
  // DllGetClassObject, asked directly below, refuses it with an error code of its own.
  EXPECT_EQ(CoGetClassObject(IID_IScanner, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &p),
            REGDB_E_CLASSNOTREG);
  auto pfnGetClassObject =
      reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, LPVOID*)>(GetProcAddress(m_hModule, "DllGetClassObject"));
  ASSERT_NE(pfnGetClassObject, nullptr);
  EXPECT_EQ(pfnGetClassObject(IID_IScanner, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  // The factory goes first, so that the S_FALSE below is down to the scanner object alone.
  pFactory->Release();

  EXPECT_EQ(CallExport("DllCanUnloadNow"), S_FALSE);  // the fixture's object lives
  m_pScanner->Release();
  // The reference was given up by hand, so the fixture's pointer must not be used or released
  // again.
  m_pScanner = nullptr;
  EXPECT_EQ(CallExport("DllCanUnloadNow"), S_OK);
}

// An outer object that aggregates the scanner and answers only IUnknown itself.
struct COuter : IUnknown {
  IUnknown* pInner = nullptr;
  // Starts at 1 for the test itself. The object lives on the stack, so Release only counts and
  // never deletes.
  LONG lRef = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
    if (IsEqualGUID(iid, IID_IUnknown)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    // Everything but IUnknown goes to the inner object, so pInner has to be set before another
    // interface is asked for.
    return pInner->QueryInterface(iid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++lRef; }
  ULONG STDMETHODCALLTYPE Release() override { return --lRef; }
};

// Creates the scanner inside an outer object and checks that its interfaces take identity and
// counting from the outer one, while the inner IUnknown keeps a count of its own.
TEST_F(ScannerFrame, AggregatedScannerDelegatesToItsOuterObject) {
  COuter outer;
  ASSERT_EQ(CoCreateInstance(CLSID_SCANLIB, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&outer.pInner)),
            S_OK);
  void* p = &p;
  // COM lets an aggregated object be created only through IUnknown, since the outer object needs
  // the inner's own one; asking for IScanner has to fail.
  EXPECT_EQ(CoCreateInstance(CLSID_SCANLIB, &outer, CLSCTX_INPROC_SERVER, IID_IScanner, &p), CLASS_E_NOAGGREGATION);
  IScanner* pScanner = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IScanner, reinterpret_cast<void**>(&pScanner)), S_OK);
  IUnknown* pBack = nullptr;
  ASSERT_EQ(pScanner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pBack)), S_OK);
  // Asking the inner interface for IUnknown must lead back to the outer object, or a client would
  // see two identities.
  EXPECT_EQ(pBack, static_cast<IUnknown*>(&outer));
  pBack->Release();
  const LONG lBefore = outer.lRef;
  pScanner->AddRef();
  EXPECT_EQ(outer.lRef, lBefore + 1);
  // Two releases: one for the AddRef above, one for the reference that QueryInterface gave.
  pScanner->Release();
  pScanner->Release();
  // The inner count reaches 0 because references to pScanner were counted on the outer object, not
  // here.
  EXPECT_EQ(outer.pInner->Release(), 0u);
}

TEST_F(ScannerFrame, LogInterface) {
  ILog* pLog = nullptr;
  ASSERT_EQ(m_pScanner->QueryInterface(IID_ILog, reinterpret_cast<void**>(&pLog)), S_OK);
  // Neither 0 nor 1, so the 0 expected next shows that the method wrote the value.
  BYTE enabled = 7;
  EXPECT_EQ(pLog->IsEnabled(0x10000040, &enabled), S_OK);
  EXPECT_EQ(enabled, 0);  // trace off unless the registry says so
  EXPECT_EQ(pLog->IsEnabled(0x10000040, nullptr), E_POINTER);
  // A null string is accepted, unlike the null result pointer of IsEnabled.
  EXPECT_EQ(pLog->LogString(0x10000040, nullptr), S_OK);
  EXPECT_EQ(pLog->LogString(0x10000040, u"a line"), S_OK);
  pLog->Release();
}

class TracedScanner : public ScannerTest {
 protected:
  void SetUp() override {
    // The trace has to be on before the base SetUp creates the scanner, or the constructor's line
    // checked by the test would be missing.
    EnableTrace();
    ScannerTest::SetUp();
  }
};

TEST_F(TracedScanner, LogStringWritesTheLineWhenTheTraceIsOn) {
  ILog* pLog = nullptr;
  ASSERT_EQ(m_pScanner->QueryInterface(IID_ILog, reinterpret_cast<void**>(&pLog)), S_OK);
  BYTE enabled = 0;
  EXPECT_EQ(pLog->IsEnabled(0x10000040, &enabled), S_OK);
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(pLog->LogString(0x10000040, u"caf\u00e9 line"), S_OK);
  pLog->Release();
  // The accented letter, one UTF-16 unit in the call, must reach the file as the single byte 0xE9
  // and not as a UTF-8 pair.
  EXPECT_NE(TraceText().find("caf\xe9 line"), std::string::npos);
  EXPECT_NE(TraceText().find("scanlib::Constructor"), std::string::npos);
}

// The device layer's trace switched on into a folder of its own, the clock
// set, before the module loads.
class DeviceTracedScanner : public ScannerTest {
 protected:
  static constexpr char kFolder[] = "C:\\zemlogs\\";
  // Clock, folder and registry values must all be in place before the base SetUp loads the module,
  // since the expected file name comes from the time of that load.
  void SetUp() override {
    lumora::clock::UseTestClock();
    // The third field is the day of the week, left at 0; the day of the month follows it.
    const SYSTEMTIME loaded{2026, 6, 0, 27, 17, 32, 22, 0};
    lumora::clock::SetTestLocalTime(loaded);
    CreateDirectoryA(kFolder, nullptr);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\_ZEM", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1, file = 2;
    RegSetValueExA(key, "DebugIsEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
    RegSetValueExA(key, "DebugMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&file), 4);
    // sizeof counts the terminating zero, which belongs to the data of a REG_SZ value: 11
    // characters make 12 bytes.
    RegSetValueExA(key, "SaveFilePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(kFolder), sizeof kFolder);
    RegCloseKey(key);
    // COM keeps a module an earlier test used loaded; only a fresh load attaches.
    CoFreeUnusedLibraries();
    ScannerTest::SetUp();
  }
  void TearDown() override {
    ScannerTest::TearDown();
    // Removed after the base TearDown, so that later tests do not load the module with the device
    // trace still switched on.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\_ZEM");
  }
  // The names and sizes of the folder's log files.
  static std::map<std::string, std::uintmax_t> LogFiles() {
    std::map<std::string, std::uintmax_t> files;
    for (const auto& e : std::filesystem::directory_iterator(*lumora::HostPath(kFolder)))
      files[e.path().filename().string()] = e.file_size();
    return files;
  }
};

TEST_F(DeviceTracedScanner, TheDeviceTraceFileIsNamedAfterTheModulesLoad) {
  // The clock now stands at 17:33:27. A file named at its first line would be 0627_173327.log; the
  // expected 0627_173222.log shows that the load time was kept.
  lumora::clock::AdvanceMs(65 * 1000);  // the first trace line comes a minute later
  // No scanner answers there: the device layer traces its attempt.
  DWORD hSession = 0, err = 0;
  EXPECT_EQ(m_pScanner->OpenScannerSession(u"\\\\.\\usbscan9", 1, &hSession, &err), E_FAIL);
  const auto files = LogFiles();
  // A single file also rules out a second one opened under the later time.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.begin()->first, "0627_173222.log");
  EXPECT_GT(files.begin()->second, 0u);
}

}  // namespace
}  // namespace scanlibtest
