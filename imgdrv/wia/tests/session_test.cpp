// WIA sessions over the real scan engine: the engine made once per period of
// open sessions, the counted teardown, the item tree, the capability list,
// the formats and the driver's simple answers.
#include <string>

#include "driver_fixture.h"
#include "win/files.h"

namespace imgdrvtest {
namespace {

bool Has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// The length comes from the BSTR itself, so characters after an embedded null are kept. A null
// BSTR reads as an empty string, and the caller still owns and frees s.
std::u16string Text(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : u""; }

// The driver's WIA face with strings of the service's making.
class Session : public DriverTest {
 protected:
  // The strings stay alive until the test body is over, because the driver was handed these very
  // pointers. SysFreeString takes null, so tests that never call Open need no check here.
  void TearDown() override {
    SysFreeString(m_id);
    SysFreeString(m_root);
    DriverTest::TearDown();
  }
  // Starts a session with fresh strings held by the fixture. A second call frees the pair given to
  // the first, so only the latest pair is valid. Each session opened this way gets the same
  // context address, and the inner object that comes back is dropped.
  HRESULT Open(IWiaMiniDrv* pWia, const char16_t* id, const char16_t* root, IWiaDrvItem** ppRoot, LONG* plErr) {
    SysFreeString(m_id);
    SysFreeString(m_root);
    m_id = SysAllocString(id);
    m_root = SysAllocString(root);
    IUnknown* pInner = nullptr;
    return pWia->drvInitializeWia(&m_context, 0, m_id, m_root, nullptr, nullptr, ppRoot, &pInner, plErr);
  }
  // Returns a borrowed pointer: the caller must not release it, nor use it once the driver's last
  // reference is gone.
  IWiaMiniDrv* Wia(IUnknown* pDriver) {
    IWiaMiniDrv* p = nullptr;
    EXPECT_EQ(pDriver->QueryInterface(IID_IWiaMiniDrv, reinterpret_cast<void**>(&p)), S_OK);
    p->Release();  // the driver's own reference keeps it
    return p;
  }
  // Only its address is used here; the same address goes in when a session opens and when it ends.
  BYTE m_context = 0;
  BSTR m_id = nullptr, m_root = nullptr;
};

TEST_F(Session, TwoSessionsShareOneEngineAndTheLastOneTearsItDown) {
  EnableTrace();
  Ref driver{NewDriver()};
  std::unique_ptr<lumora::WiaDevice> device;
  // Start opens the first session on the device's behalf, and resetting the device ends it. Open
  // below therefore makes the second.
  ASSERT_EQ(Start(driver.p, &device), S_OK);
  IWiaMiniDrv* pWia = device->MiniDrv();
  ASSERT_EQ(device->Items().size(), 2u);
  EXPECT_EQ(device->Items()[0].name, u"Root");
  EXPECT_EQ(device->Items()[0].fullName, u"0000\\Root");
  EXPECT_EQ(device->Items()[0].flags, 76);
  // The child's name includes its backslash, so its full name is the root's full name with this
  // appended: "0000\Root" and "\Top" give "0000\Root\Top".
  EXPECT_EQ(device->Items()[1].name, u"\\Top");
  EXPECT_EQ(device->Items()[1].fullName, u"0000\\Root\\Top");
  EXPECT_EQ(device->Items()[1].flags, 67);

  // The second session keeps the first one's names, engine and tree.
  IWiaDrvItem* pRoot = nullptr;
  // Starting at -1 makes the later check for 0 prove that the driver wrote the value.
  LONG lErr = -1;
  // The id and root name differ from the first session's on purpose: a rebuilt tree would show up
  // as "0001\Root" in the full name read below.
  ASSERT_EQ(Open(pWia, u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001", u"0001\\Root", &pRoot, &lErr), S_OK);
  EXPECT_EQ(lErr, 0);
  ASSERT_NE(pRoot, nullptr);
  BSTR full = nullptr;
  ASSERT_EQ(pRoot->GetFullItemName(&full), S_OK);
  EXPECT_EQ(Text(full), u"0000\\Root");
  SysFreeString(full);
  // The trace has not been cleared since the first session, so this count covers both.
  EXPECT_EQ(Count(TraceText(), "+++CKQScan::initDriver"), 1u);

  // Clearing the trace here makes every line found from now on belong to the two session ends and
  // the destructor.
  DeleteFileA(kTraceFile);
  // The count goes from 2 to 1, so the engine has to stay.
  EXPECT_EQ(pWia->drvUnInitializeWia(&m_context), S_OK);
  EXPECT_FALSE(Has(TraceText(), "Freeing Vellux and KQScan classes"));

  device.reset();  // the last session ends, then the driver goes
  driver.p->Release();
  // Ref releases what it still holds when it goes out of scope. Clearing p prevents a second
  // release after the explicit one, which is needed so that the destructor's lines are in the
  // trace before it is read.
  driver.p = nullptr;
  const std::string trace = TraceText();
  const size_t freeing = trace.find("Freeing Vellux and KQScan classes");
  // Each search begins at the previous hit, so the four finds prove the order and not just the
  // presence of the lines. A missing line gives npos, and the searches after it then fail as well.
  const size_t closed = trace.find("+++CKQScan::closeDriver", freeing);
  const size_t freed = trace.find("CKQScan::drvUnInitializeWia free m_pKQScan", closed);
  const size_t destructor = trace.find("CKQwiaMiniDrv::Destructor: m_pKQScan already null", freed);
  EXPECT_NE(freeing, std::string::npos) << trace;
  EXPECT_NE(closed, std::string::npos);
  EXPECT_NE(freed, std::string::npos);
  EXPECT_NE(destructor, std::string::npos);
  EXPECT_TRUE(Has(trace, "CKQwiaMiniDrv::Destructor: About to delete the log"));
}

TEST_F(Session, AnUnmatchedEndFreesNothingAndKeepsTheCountAtZero) {
  EnableTrace();
  Ref driver{NewDriver()};
  IWiaMiniDrv* pWia = Wia(driver.p);
  // No session is open and the driver has not even been initialized, yet the end answers S_OK and
  // takes the teardown path with nothing to free.
  EXPECT_EQ(pWia->drvUnInitializeWia(&m_context), S_OK);
  EXPECT_EQ(pWia->drvUnInitializeWia(&m_context), S_OK);
  std::string trace = TraceText();
  EXPECT_EQ(Count(trace, "Freeing Vellux and KQScan classes"), 2u);
  EXPECT_EQ(Count(trace, "CKQScan::drvUnInitializeWia NO m_pKQScan to free"), 2u);

  // One session, one end: the engine goes at once (the count did not go below 0).
  ASSERT_EQ(Initialize(driver.p), S_OK);
  IWiaDrvItem* pRoot = nullptr;
  LONG lErr = 0;
  ASSERT_EQ(Open(pWia, u"dev", u"0000\\Root", &pRoot, &lErr), S_OK);
  DeleteFileA(kTraceFile);
  // The count runs 0, 1, 0 here. The line expected next says "free m_pKQScan" straight after the
  // function name, so the earlier "NO m_pKQScan to free" could not match it.
  EXPECT_EQ(pWia->drvUnInitializeWia(&m_context), S_OK);
  EXPECT_TRUE(Has(TraceText(), "CKQScan::drvUnInitializeWia free m_pKQScan"));
}

TEST_F(Session, BadPointersAreRefusedBeforeAnythingIsTouched) {
  Ref driver{NewDriver()};
  IWiaMiniDrv* pWia = Wia(driver.p);
  ASSERT_EQ(Initialize(driver.p), S_OK);
  // An address that is never dereferenced. Being neither null nor a real item, it reveals a
  // refused call that clears the output as well as one that fills it.
  auto* sentinel = reinterpret_cast<IWiaDrvItem*>(0x1234);
  IWiaDrvItem* pRoot = sentinel;
  IUnknown* pInner = nullptr;
  BSTR id = SysAllocString(u"dev");
  BSTR root = SysAllocString(u"0000\\Root");
  LONG lErr = 0;
  // Each of the two calls lacks just one pointer, first the error value and then the context, so
  // each refusal has a single cause.
  EXPECT_EQ(pWia->drvInitializeWia(&m_context, 0, id, root, nullptr, nullptr, &pRoot, &pInner, nullptr), E_INVALIDARG);
  EXPECT_EQ(pWia->drvInitializeWia(nullptr, 0, id, root, nullptr, nullptr, &pRoot, &pInner, &lErr), E_INVALIDARG);
  EXPECT_EQ(pRoot, sentinel);
  EXPECT_EQ(pInner, nullptr);
  // The refused calls took nothing: the first real session names the items.
  pRoot = nullptr;
  ASSERT_EQ(pWia->drvInitializeWia(&m_context, 0, id, root, nullptr, nullptr, &pRoot, &pInner, &lErr), S_OK);
  EXPECT_NE(pInner, nullptr);
  BSTR full = nullptr;
  ASSERT_EQ(pRoot->GetFullItemName(&full), S_OK);
  EXPECT_EQ(Text(full), u"0000\\Root");
  SysFreeString(full);
  pWia->drvUnInitializeWia(&m_context);
  SysFreeString(id);
  SysFreeString(root);
}

TEST_F(Session, AnEngineThatCouldNotOpenIsMadeAgainByTheNextSession) {
  EnableTrace();
  MarkSettingsDone();
  Ref driver{NewDriver()};
  IWiaMiniDrv* pWia = Wia(driver.p);
  ASSERT_EQ(Initialize(driver.p), S_OK);
  // The server stops only after Initialize has succeeded, so the failure falls on the opening of
  // the session.
  m_pServer.reset();  // the scanner is gone
  IWiaDrvItem* pRoot = nullptr;
  LONG lErr = 0;
  const HRESULT hr = Open(pWia, u"dev", u"0000\\Root", &pRoot, &lErr);
  EXPECT_TRUE(FAILED(hr));
  // The exact code is left open; what counts is that the error value and the return value agree.
  EXPECT_EQ(lErr, hr);
  EXPECT_EQ(pRoot, nullptr);
  EXPECT_TRUE(Has(TraceText(), "initDriver failed m_szDeviceName = \\\\.\\usbscan0 "));

  // The emulated device outlived its server, so a new server brings the same scanner back.
  m_pServer = std::make_unique<lumora::emu::DeviceServer>(m_pDevice, 0);
  std::string error;
  ASSERT_TRUE(m_pServer->Start(&error)) << error;
  ASSERT_EQ(Open(pWia, u"dev", u"0000\\Root", &pRoot, &lErr), S_OK);
  EXPECT_NE(pRoot, nullptr);
  EXPECT_EQ(lErr, 0);
  // The failed attempt logged its entry line before it gave up, so one failure and one success
  // make two.
  EXPECT_EQ(Count(TraceText(), "+++CKQScan::initDriver"), 2u);
  pWia->drvUnInitializeWia(&m_context);
}

TEST_F(Session, TheCapabilitiesAreTheFixedOnesAndOneEventPerButton) {
  Ref driver{NewDriver()};
  std::unique_ptr<lumora::WiaDevice> device;
  ASSERT_EQ(Start(driver.p, &device), S_OK);
  IWiaMiniDrv* pWia = device->MiniDrv();
  // Order matters, as the lists are compared by index: three fixed events with flags 1, then the
  // three buttons with flags 3.
  const struct {
    GUID guid;
    const char16_t* name;
    ULONG flags;
    const char16_t* icon;
  } events[] =
      {
          {WIA_EVENT_DEVICE_CONNECTED, u"Device connected", 1, u"sti.dll,-1001"},
          {WIA_EVENT_DEVICE_DISCONNECTED, u"Device disconnected", 1, u"sti.dll,-1001"},
          {WIA_EVENT_CANCEL_IO, u"Cancel", 1, u"sti.dll,-1001"},
          {WIA_EVENT_SCAN_IMAGE, u"Scan", 3, u"sti.dll,-1001"},
          {WIA_EVENT_SCAN_PRINT_IMAGE, u"Copy", 3, u"sti.dll,-1001"},
          {{0x4126D880, 0x1019, 0x42BA, {0xAA, 0x1D, 0xF1, 0x04, 0xD3, 0x52, 0xBB, 0x8D}},
           u"Button panel",
           3,
           u"sti.dll,-1001"},
      },
    commands[] = {
        {WIA_CMD_SYNCHRONIZE, u"Synchronize", 0, u"sti.dll,-2000"},
        {WIA_CMD_BUILD_DEVICE_TREE, u"Build device tree", 0, u"sti.dll,-2006"},
    };
  // Compares one entry by content; the description has to repeat the name. The failure message
  // shows the first three letters of the name, so a name in the tables needs at least three.
  auto expect = [](const WIA_DEV_CAP_DRV& got, const auto& want) {
    EXPECT_TRUE(IsEqualGUID(*got.guid, want.guid)) << std::string(want.name, want.name + 3);
    EXPECT_EQ(Text(got.wszName), want.name);
    EXPECT_EQ(Text(got.wszDescription), want.name);
    EXPECT_EQ(got.ulFlags, want.flags);
    EXPECT_EQ(Text(got.wszIcon), want.icon);
  };
  for (int round = 0; round < 2; ++round) {  // asking again adds nothing
    LONG n = 0, lErr = -1;
    WIA_DEV_CAP_DRV* p = nullptr;
    ASSERT_EQ(pWia->drvGetCapabilities(nullptr, WIA_DEVICE_COMMANDS, &n, &p, &lErr), S_OK);
    EXPECT_EQ(lErr, 0);
    ASSERT_EQ(n, 2);
    for (int i = 0; i < 2; ++i) expect(p[i], commands[i]);
    ASSERT_EQ(pWia->drvGetCapabilities(nullptr, WIA_DEVICE_EVENTS, &n, &p, &lErr), S_OK);
    ASSERT_EQ(n, 6);
    for (int i = 0; i < 6; ++i) expect(p[i], events[i]);
    // Asked for together, events come before commands: entries 0 to 5 are the events, 6 and 7 the
    // commands.
    ASSERT_EQ(pWia->drvGetCapabilities(nullptr, WIA_DEVICE_COMMANDS | WIA_DEVICE_EVENTS, &n, &p, &lErr), S_OK);
    ASSERT_EQ(n, 8);
    for (int i = 0; i < 6; ++i) expect(p[i], events[i]);
    for (int i = 0; i < 2; ++i) expect(p[6 + i], commands[i]);
    // 4 contains neither the command bit nor the event bit, so there is nothing to list.
    EXPECT_EQ(pWia->drvGetCapabilities(nullptr, 4, &n, &p, &lErr), E_INVALIDARG);
  }
}

TEST_F(Session, AButtonNoSubkeyFilledIsNotAdvertised) {
  // Three subkeys, two of them naming entry 2: entry 1 stays empty.
  SetDword("Events\\CopyButton", "Index", 2);
  Ref driver{NewDriver()};
  std::unique_ptr<lumora::WiaDevice> device;
  ASSERT_EQ(Start(driver.p, &device), S_OK);
  LONG n = 0, lErr = 0;
  WIA_DEV_CAP_DRV* p = nullptr;
  ASSERT_EQ(device->MiniDrv()->drvGetCapabilities(nullptr, WIA_DEVICE_EVENTS, &n, &p, &lErr), S_OK);
  // Three fixed events and two filled buttons make five. The empty entry leaves no gap: entry 2
  // moves up to follow entry 0.
  ASSERT_EQ(n, 5);
  EXPECT_EQ(Text(p[3].wszName), u"Scan");
  // Enumeration order: CopyButton, then PanelButton overwrites entry 2.
  EXPECT_EQ(Text(p[4].wszName), u"Button panel");
}

TEST_F(Session, CommandsFormatsAndTheSimpleAnswers) {
  Ref driver{NewDriver()};
  std::unique_ptr<lumora::WiaDevice> device;
  ASSERT_EQ(Start(driver.p, &device), S_OK);
  IWiaMiniDrv* pWia = device->MiniDrv();
  LONG lErr = -1;
  BYTE* root = device->RootItem();

  EXPECT_EQ(pWia->drvDeviceCommand(root, 0, &WIA_CMD_SYNCHRONIZE, nullptr, &lErr), S_OK);
  EXPECT_EQ(lErr, 0);
  EXPECT_EQ(pWia->drvDeviceCommand(root, 0, &WIA_CMD_BUILD_DEVICE_TREE, nullptr, &lErr), E_NOTIMPL);
  // A null command gets the same answer as a command that is not carried out, not E_INVALIDARG.
  EXPECT_EQ(pWia->drvDeviceCommand(root, 0, nullptr, nullptr, &lErr), E_NOTIMPL);

  LONG n = 0;
  WIA_FORMAT_INFO *pFormats = nullptr, *pAgain = nullptr;
  ASSERT_EQ(pWia->drvGetWiaFormatInfo(root, 0, &n, &pFormats, &lErr), S_OK);
  ASSERT_EQ(n, 2);
  EXPECT_TRUE(IsEqualGUID(pFormats[0].guidFormatID, WiaImgFmt_MEMORYBMP));
  EXPECT_EQ(pFormats[0].lTymed, TYMED_CALLBACK);
  EXPECT_TRUE(IsEqualGUID(pFormats[1].guidFormatID, WiaImgFmt_BMP));
  EXPECT_EQ(pFormats[1].lTymed, TYMED_FILE);
  ASSERT_EQ(pWia->drvGetWiaFormatInfo(root, 0, &n, &pAgain, &lErr), S_OK);
  // Both calls return the same address, so the list belongs to the driver and callers only borrow
  // it.
  EXPECT_EQ(pAgain, pFormats);
  EXPECT_EQ(pWia->drvGetWiaFormatInfo(root, 0, nullptr, &pAgain, &lErr), E_INVALIDARG);

  EXPECT_EQ(pWia->drvDeleteItem(root, 0, &lErr), STG_E_ACCESSDENIED);
  EXPECT_EQ(pWia->drvFreeDrvItemContext(0, nullptr, &lErr), S_OK);
  EXPECT_EQ(pWia->drvLockWiaDevice(root, 0, &lErr), S_OK);
  EXPECT_EQ(pWia->drvUnLockWiaDevice(root, 0, &lErr), S_OK);
  EXPECT_EQ(pWia->drvLockWiaDevice(nullptr, 0, &lErr), E_INVALIDARG);
  EXPECT_EQ(pWia->drvAnalyzeItem(root, 0, &lErr), E_NOTIMPL);

  // Three codes have a text of their own. The last two have none and must give a null pointer, not
  // an empty string.
  const struct {
    HRESULT hr;
    const char16_t* text;
  } texts[] = {
      {E_OUTOFMEMORY, u"Error: failed to allocate memory"},
      {static_cast<HRESULT>(0x80040007), u"Error: lost communication with the scanner device"},
      {static_cast<HRESULT>(0x80040015), u"Error: scanner device automatic document feeder failed to load paper"},
      {static_cast<HRESULT>(0x80040016), nullptr},
      {static_cast<HRESULT>(0x80070005), nullptr},
  };
  for (const auto& t : texts) {
    LPOLESTR psz = nullptr;
    // The call succeeds for a code without text too, so a caller has to test the pointer and not
    // the result.
    EXPECT_EQ(pWia->drvGetDeviceErrorStr(0, t.hr, &psz, &lErr), S_OK);
    // A string cannot be built from a null pointer, so null becomes a visible marker on both
    // sides.
    EXPECT_EQ(psz ? std::u16string(psz) : u"(null)", t.text ? t.text : u"(null)");
    CoTaskMemFree(psz);
  }
}

TEST_F(Session, TheProfileComesFromTheDriversOwnResourceUnderTheDevicesSearchNames) {
  EnableTrace();
  // Both values must be in place before Start, since they supply the folders "Acme\ScanData" of
  // the path tried first.
  SetString("", "Vendor", "Acme");
  SetString("DeviceData", "CommonDataFolder", "ScanData");
  Ref driver{NewDriver()};
  std::unique_ptr<lumora::WiaDevice> device;
  ASSERT_EQ(Start(driver.p, &device), S_OK);
  const std::string trace = TraceText();
  EXPECT_TRUE(Has(trace, "SPF: Cannot Load C:\\Program Files (x86)\\Common Files\\Acme\\ScanData\\kqql5130.spf"))
      << trace;
  // The expected text stops before the version number, so a newer resource does not break the
  // test.
  EXPECT_TRUE(Has(trace, "SPF: Using internal resource \"kqql5130\" data, version "));
}

}  // namespace
}  // namespace imgdrvtest
