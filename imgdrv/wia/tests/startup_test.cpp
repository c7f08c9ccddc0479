// Device start-up through the real scanner library over the emulated
// scanner: the registry data read and written back, the I/O type, the
// session kept for button polling, and the lamp warm-up preference.
#include <string>

#include "driver_fixture.h"
#include "win/files.h"
#include "win/registry.h"

namespace imgdrvtest {
namespace {

using Startup = DriverTest;

bool Has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

// The preference as the maker's scanning software keeps it (32-bit view).
void WriteLampPreference(const char* value) {
  HKEY key = nullptr;
  // A failed assertion leaves only this helper, not the test that called it. The call also creates
  // missing keys along the path.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                            "Software\\Orvane\\Lumora\\QOR Settings\\Defaults\\Orvane Lumora 5130\\"
                            "ScanPreferencesDefaults",
                            0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size of a REG_SZ value includes the terminating null, so "1" is written as 2 bytes.
  RegSetValueExA(key, "InstantLampWarmUp", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                 static_cast<DWORD>(strlen(value) + 1));
  RegCloseKey(key);
}

TEST_F(Startup, TheFirstStartWritesTheModelAndCapabilityValuesOnce) {
  EnableTrace(kScanlibClass, "scanlib.log");
  WriteLampPreference("1");
  {
    // The inner scope ends this driver before the values are read, so the one made further down is
    // a true second start.
    Ref driver{NewDriver()};
    ASSERT_EQ(Initialize(driver.p), S_OK);
  }
  // Values are compared as text, numbers with a "dword:" prefix. The lamp preference was stored as
  // the string "1" but has to arrive in the device data as a number.
  const struct {
    const char* name;
    std::string value;
  } written[] = {
      {"ModelString", "5130"},
      {"ExactModelString", "5130"},
      {"HWCompressionTypesSupported", "dword:0"},
      {"HWCompressionTypeDefault", "dword:0"},
      {"HWMaxPixelDepth", "dword:16"},
      {"HWLegalConfigSupported", "dword:1"},
      {"HWExtendedLampSupported", "dword:1"},
      {"ADFSupported", "dword:1"},
      {"TMASupported", "dword:0"},
      {"ADFDuplexSupported", "dword:1"},
      {"HasADFDuplexSwitch", "dword:0"},
      {"HW6ColorScanCapableGlass", "dword:0"},
      {"HW6ColorScanCapableTMA", "dword:0"},
      {"HWDustAndScratchRemovalCapable", "dword:0"},
      {"HasScanButton", "dword:1"},
      {"LoadSettingsOnce", "dword:2"},
      {"InstantLampWarmUp", "dword:1"},
  };
  for (const auto& w : written) EXPECT_EQ(Value("DeviceData", w.name), w.value) << w.name;
  const std::string first = TraceText("scanlib.log");
  EXPECT_TRUE(Has(first, "+++scanlib::OpenScannerSession"));

  // Settings done, events without polling, the preference applied: the
  // second start asks nothing of the scanner.
  Ref driver{NewDriver()};
  ASSERT_EQ(Initialize(driver.p), S_OK);
  // The whole log is compared, so a single added line would show that the second start had reached
  // the scanner library.
  EXPECT_EQ(TraceText("scanlib.log"), first);
}

// Clears the trace file between the rows of one test.
void ClearTrace() { DeleteFileA(kTraceFile); }

TEST_F(Startup, ThePollingDecisionKeepsTheSessionOnlyForPolledButtons) {
  EnableTrace();
  MarkSettingsDone();
  // Without the lowest capability bit nothing is kept. With capabilities 1 only subtypes 2 and 5
  // keep the session; with 3, subtypes 1 and 4 do as well.
  const struct {
    DWORD subType, capabilities;
    bool kept;
  } rows[] = {
      {1, 1, false}, {2, 1, true}, {3, 1, false}, {4, 1, false}, {5, 1, true},
      {1, 3, true},  {4, 3, true}, {1, 0, false}, {2, 0, false}, {2, 2, false},
  };
  for (const auto& r : rows) {
    SetDword("", "DeviceSubType", r.subType);
    SetDword("", "Capabilities", r.capabilities);
    ClearTrace();
    {
      // The driver has to be gone before the trace is read, because the line that shows a kept
      // session comes from its destructor.
      Ref driver{NewDriver()};
      ASSERT_EQ(Initialize(driver.p), S_OK);
    }
    const std::string trace = TraceText();
    const std::string row = "subtype " + std::to_string(r.subType) + ", caps " + std::to_string(r.capabilities);
    EXPECT_EQ(Has(trace, "CKQwiaMiniDrv::Destructor: deleted m_pIScanner"), r.kept) << row;
    // The two lines exclude each other, so each row is checked from both sides.
    EXPECT_EQ(Has(trace, "settings done,nuvaro not loaded"), !r.kept) << row;
  }
}

TEST_F(Startup, TheIoTypeComesFromTheWholePortNameOnlyWhenTheInfSetsNone) {
  EnableTrace();
  MarkSettingsDone();
  // A type set in the registry would win over the port name, so it is removed first.
  DeleteValue("DeviceData", "NuvaroIOType");
  // Case is ignored but the whole name must match: "uSb" gives 1, "usb0" gives 0. The device name
  // keeps the port's spelling, except for "lpt", where it is empty.
  const struct {
    const char16_t* port;
    int ioType;
    const char* deviceName;
  } rows[] = {
      {u"usb", 1, "usb"},
      {u"uSb", 1, "uSb"},
      {u"SCSI", 3, "SCSI"},
      {u"lpt", 2, ""},
      {u"Par", 4, "Par"},
      {u"usb0", 0, "usb0"},
      {u"\\\\.\\usbscan0", 0, "\\\\.\\usbscan0"},
  };
  for (const auto& r : rows) {
    ClearTrace();
    Ref driver{NewDriver()};
    ASSERT_EQ(Initialize(driver.p, r.port), S_OK);
    IWiaMiniDrv* pWia = nullptr;
    ASSERT_EQ(driver.p->QueryInterface(IID_IWiaMiniDrv, reinterpret_cast<void**>(&pWia)), S_OK);
    BYTE context = 0;
    IWiaDrvItem* pRoot = nullptr;
    IUnknown* pInner = nullptr;
    LONG lErr = 0;
    BSTR id = SysAllocString(u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000");
    BSTR root = SysAllocString(u"0000\\Root");
    // The result is not checked, as the rows are about the traced type and name, whether or not a
    // session opens. An end without a session is answered with S_OK, so the next call can follow
    // either way.
    pWia->drvInitializeWia(&context, 0, id, root, nullptr, nullptr, &pRoot, &pInner, &lErr);
    pWia->drvUnInitializeWia(&context);
    pWia->Release();
    SysFreeString(id);
    SysFreeString(root);
    const std::string trace = TraceText();
    // The line end in the expected text makes the match exact. Without it "usb" would also match
    // "usb0", and the empty name of "lpt" would match any name.
    EXPECT_TRUE(Has(trace, "drvInitializeWia: m_dwIOType " + std::to_string(r.ioType) + "\r\n")) << trace;
    EXPECT_TRUE(Has(trace, std::string("drvInitializeWia: Device Name1:  ") + r.deviceName + "\r\n")) << trace;
  }
}

TEST_F(Startup, ANetworkDeviceNeedsItsIdAndAnEmptyPortFails) {
  EnableTrace();
  MarkSettingsDone();
  SetDword("DeviceData", "NuvaroIOType", 5);
  {
    Ref driver{NewDriver()};
    EXPECT_EQ(Initialize(driver.p), E_INVALIDARG);
    EXPECT_TRUE(Has(TraceText(), "Error:  No NetworkDeviceID found in registry for network device"));
  }
  // With the id present the same start succeeds, and the id rather than the port becomes the
  // device name.
  SetString("DeviceData", "NetworkDeviceID", "NET-5130-7");
  {
    Ref driver{NewDriver()};
    EXPECT_EQ(Initialize(driver.p), S_OK);
    EXPECT_TRUE(Has(TraceText(), "Device Name:  NET-5130-7\r\n"));
  }
  // Back to a type other than network, so the failure below comes from the empty port alone.
  SetDword("DeviceData", "NuvaroIOType", 1);
  Ref driver{NewDriver()};
  EXPECT_TRUE(FAILED(Initialize(driver.p, u"")));
}

TEST_F(Startup, TheNamedPipeValueMustStayAPipeName) {
  EnableTrace();
  MarkSettingsDone();
  // A backslash, a colon and a double dot are each enough for refusal. The prefix "\\.\pipe\" has
  // 9 characters, so 250 more make 259, which is accepted, while 251 make 260, which is refused.
  const struct {
    std::string value, line;
  } rows[] = {
      {"MyPanel", "Using named pipe \\\\.\\pipe\\MyPanel\r\n"},
      {"..\\..\\evil", "refused, defauling to \\\\.\\pipe\\KQQLPanelEcho"},
      {"a\\b", "refused, defauling to \\\\.\\pipe\\KQQLPanelEcho"},
      {"C:x", "refused, defauling to \\\\.\\pipe\\KQQLPanelEcho"},
      {"a..b", "refused, defauling to \\\\.\\pipe\\KQQLPanelEcho"},
      {std::string(250, 'p'), "Using named pipe \\\\.\\pipe\\" + std::string(250, 'p') + "\r\n"},
      {std::string(251, 'p'), "refused, defauling to \\\\.\\pipe\\KQQLPanelEcho"},
  };
  for (const auto& r : rows) {
    SetString("DeviceData", "NamedPipe", r.value);
    ClearTrace();
    Ref driver{NewDriver()};
    // A refused name does not fail the start; the driver goes on with the default pipe.
    ASSERT_EQ(Initialize(driver.p), S_OK);
    EXPECT_TRUE(Has(TraceText(), r.line)) << r.value;
  }
  // A missing value leads to the same default as a refused one but is traced with a line of its
  // own.
  DeleteValue("DeviceData", "NamedPipe");
  ClearTrace();
  Ref driver{NewDriver()};
  ASSERT_EQ(Initialize(driver.p), S_OK);
  EXPECT_TRUE(Has(TraceText(), "No NamedPipe found in registry, defauling to \\\\.\\pipe\\KQQLPanelEcho"));
}

}  // namespace
}  // namespace imgdrvtest
