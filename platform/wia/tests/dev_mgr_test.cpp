// The device managers' event registration: for every device under the global
// Still Image event keys, for one device under its own event keys.
#include <gtest/gtest.h>

#include <string>

#include "lumora/sti_service.h"
#include "lumora/wia_events.h"
#include "sysroot_fixture.h"
#include "win/com.h"
#include "win/oleauto.h"
#include "win/registry.h"
#include "win/wia.h"

namespace {

// Relative to HKEY_LOCAL_MACHINE. The tests append an event's key name and then a handler's class
// id in braces.
constexpr const char* kGlobalEvents = "SYSTEM\\CurrentControlSet\\Control\\StillImage\\Events";
constexpr CLSID kWizard{0xD13E3F25, 0x1688, 0x45A0, {0x97, 0x43, 0x75, 0x9E, 0xB3, 0x5C, 0xDF, 0x9A}};
// kAppKey below is this id as text and must change with it: the tests register with the binary
// form and look in the registry with the text.
constexpr CLSID kApp{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr const char* kAppKey = "{11111111-2222-3333-4444-555555555555}";
// The text of WIA_EVENT_HANDLER_NO_ACTION, compared exactly with what a registration stores, so
// letter case and braces matter.
constexpr const char* kNoActionKey = "{E0372B7D-E115-4525-BC55-B629E68C745A}";
// A device id is the class GUID in braces, a backslash and the instance, here the "0000" that
// InstallDevice is given.
const std::u16string kDevice0 = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";

// Owns one BSTR for the length of a scope. It must not be copied, because both copies would free
// the same string.
struct Bstr {
  BSTR s;
  // A null text stays a null BSTR instead of becoming an empty string; Register relies on this to
  // name no device.
  explicit Bstr(const char16_t* t) : s(t ? SysAllocString(t) : nullptr) {}
  explicit Bstr(const std::u16string& t) : s(SysAllocStringLen(t.data(), static_cast<UINT>(t.size()))) {}
  ~Bstr() { SysFreeString(s); }
};

// A string value, or "<none>" when the key or value is missing.
std::string Value(const std::string& key, const char* name) {
  HKEY h;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<none>";
  char buf[1024];
  DWORD type = 0, size = sizeof buf;
  LSTATUS rc = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(h);
  return rc == ERROR_SUCCESS && type == REG_SZ && size > 0 ? std::string(buf, size - 1) : "<none>";
}

// A key that cannot be opened for reading for any reason counts as absent.
bool KeyExists(HKEY root, const std::string& key) {
  HKEY h;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// Creates the key with its missing parents, or opens the one that is there. The assertion leaves
// only this helper, so a failure is reported while the calling test goes on.
void SetValue(const std::string& key, const char* name, const std::string& v) {
  HKEY h;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, key.c_str(), &h), ERROR_SUCCESS);
  // The size includes the terminating zero, which Value takes off again.
  RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()), static_cast<DWORD>(v.size() + 1));
  RegCloseKey(h);
}

// The second argument is the name of the event's key, not its GUID: "0000" and "ScanButton" give
// kImageClassKey\0000\Events\ScanButton.
std::string EventKey(const std::string& instance, const std::string& event) {
  return std::string(lumora::kImageClassKey) + "\\" + instance + "\\Events\\" + event;
}

// Holds one object of each manager class for the length of a test. Register goes through the
// second interface; the wizard test also calls the first one directly.
class DevMgr : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_WiaDevMgr, nullptr, CLSCTX_ALL, IID_IWiaDevMgr, reinterpret_cast<void**>(&mgr_)),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_WiaDevMgr2, nullptr, CLSCTX_ALL, IID_IWiaDevMgr2,
                               reinterpret_cast<void**>(&mgr2_)),
              S_OK);
    // The record of registrations lives outside the fixture, so it is emptied here; otherwise the
    // counts the tests check would include calls made by earlier tests.
    lumora::ClearWiaEventRegistrations();
  }
  // Runs even when an assertion in SetUp failed, so either pointer may still be null. Both
  // interfaces have to be released before COM is shut down.
  void TearDown() override {
    if (mgr_) mgr_->Release();
    if (mgr2_) mgr2_->Release();
    CoUninitialize();
  }
  // A device with a scan event (GUID in lower case) and a copy event.
  static void InstallDevice(const std::string& instance) {
    // The event is identified by this GUID value. The key names only tell the tests where to look
    // afterwards.
    SetValue(EventKey(instance, "ScanButton"), "GUID", "{a6c5a715-8c6e-11d2-977a-0000f87a926f}");
    SetValue(EventKey(instance, "CopyButton"), "GUID", "{B441F425-8C6E-11D2-977A-0000F87A926F}");
  }
  HRESULT Register(LONG flags, const std::u16string& device, const GUID& event, const CLSID& clsid,
                   const char16_t* name = u"Name", const char16_t* desc = u"Desc", const char16_t* icon = u"Icon") {
    // An empty device becomes a null BSTR, which asks for all devices. The four strings are freed
    // when Register returns, after the call has finished with them.
    Bstr id(device.empty() ? nullptr : device.c_str()), n(name), d(desc), i(icon);
    return mgr2_->RegisterEventCallbackCLSID(flags, id.s, &event, &clsid, n.s, d.s, i.s);
  }
  IWiaDevMgr* mgr_ = nullptr;
  IWiaDevMgr2* mgr2_ = nullptr;
};

// A plain test without the fixture, so it initializes COM itself. It covers both classes, with
// each one refusing the other's interface.
TEST(DevMgrClass, CreatableInEveryContextWhileRegistered) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  struct Case {
    const CLSID* clsid;
    const IID* iid;
    DWORD context;
    HRESULT hr;
  };
  for (const Case& c : {Case{&CLSID_WiaDevMgr, &IID_IWiaDevMgr, CLSCTX_ALL, S_OK},
                        Case{&CLSID_WiaDevMgr, &IID_IWiaDevMgr, CLSCTX_INPROC_SERVER, S_OK},
                        Case{&CLSID_WiaDevMgr, &IID_IUnknown, 7, S_OK},
                        Case{&CLSID_WiaDevMgr2, &IID_IWiaDevMgr2, CLSCTX_ALL, S_OK},
                        Case{&CLSID_WiaDevMgr2, &IID_IWiaDevMgr2, CLSCTX_LOCAL_SERVER, S_OK},
                        Case{&CLSID_WiaDevMgr, &IID_IWiaDevMgr2, CLSCTX_ALL, E_NOINTERFACE},
                        Case{&CLSID_WiaDevMgr2, &IID_IWiaDevMgr, CLSCTX_ALL, E_NOINTERFACE}}) {
    // Reset for each case, so the check below shows whether this very call delivered an object. A
    // refused interface must leave the pointer null.
    IUnknown* p = nullptr;
    EXPECT_EQ(CoCreateInstance(*c.clsid, nullptr, c.context, *c.iid, reinterpret_cast<void**>(&p)), c.hr);
    EXPECT_EQ(p != nullptr, c.hr == S_OK);
    if (p) p->Release();
  }
  // Any outer pointer that is not null asks for aggregation. This one is no object, so the call
  // has to refuse without using it.
  IUnknown* outer = reinterpret_cast<IUnknown*>(1);
  IUnknown* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_WiaDevMgr, outer, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&p)),
            CLASS_E_NOAGGREGATION);

  // Without its registration the class cannot be created.
  ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{A1F4E726-8CF1-11D1-BF92-0060081ED811}"), ERROR_SUCCESS);
  // The key is deleted only after the other cases, because they need the same class to be
  // creatable.
  EXPECT_EQ(CoCreateInstance(CLSID_WiaDevMgr, nullptr, CLSCTX_ALL, IID_IWiaDevMgr, reinterpret_cast<void**>(&p)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  CoUninitialize();
}

TEST_F(DevMgr, TheWizardRegistersForEveryDeviceUnderTheGlobalEventKeyOfItsGuid) {
  // The path of a global handler: the event's key first, then the handler's class id as a subkey.
  const std::string wizard = std::string(kGlobalEvents) + "\\ScanButton\\{D13E3F25-1688-45A0-9743-759EB35CDF9A}";
  // A fresh machine knows the wizard, with no command line of its own.
  EXPECT_EQ(Value(std::string(kGlobalEvents) + "\\ScanButton", "GUID"), "{A6C5A715-8C6E-11D2-977A-0000F87A926F}");
  EXPECT_NE(Value(wizard, "Name"), "<none>");
  EXPECT_NE(Value(wizard, "Icon"), "<none>");
  EXPECT_EQ(Value(wizard, "CmdLine"), "<none>");

  // The key is found by its GUID value (any case), not by its name.
  SetValue(std::string(kGlobalEvents) + "\\LumoraCopy", "GUID", "{b441f425-8c6e-11d2-977a-0000f87a926f}");
  // The accented letter in the description shows how text outside ASCII is converted on its way
  // into the registry.
  Bstr name(u"Scanner and Camera Wizard"), desc(u"Wizard \u00e9"), icon(u"sti.dll,0");
  for (const GUID* event : {&WIA_EVENT_SCAN_IMAGE, &WIA_EVENT_SCAN_PRINT_IMAGE}) {
    // A null device id registers for every device. The first event is found under ScanButton, the
    // second under LumoraCopy, whose name says nothing about the event and whose GUID was written
    // in lower case.
    EXPECT_EQ(mgr_->RegisterEventCallbackCLSID(WIA_REGISTER_EVENT_CALLBACK, nullptr, event, &kWizard, name.s, desc.s,
                                               icon.s),
              S_OK);
  }
  EXPECT_EQ(Value(wizard, "Name"), "Scanner and Camera Wizard");
  // The letter U+00E9 is read back through the ANSI call as the single byte E9; in UTF-8 it would
  // take two bytes.
  EXPECT_EQ(Value(wizard, "Desc"), "Wizard \xe9");
  // The wizard had no command line before, so its own class id is stored as one. The next test
  // shows the two cases in which another text is used.
  EXPECT_EQ(Value(wizard, "CmdLine"), "{D13E3F25-1688-45A0-9743-759EB35CDF9A}");
  const std::string copy = std::string(kGlobalEvents) + "\\LumoraCopy\\{D13E3F25-1688-45A0-9743-759EB35CDF9A}";
  EXPECT_EQ(Value(copy, "Icon"), "sti.dll,0");
  EXPECT_FALSE(Value(copy, "CmdLine").empty());

  // An event without a global key gets one named by its GUID.
  const GUID panel{0x4126D880, 0x1019, 0x42BA, {0xAA, 0x1D, 0xF1, 0x04, 0xD3, 0x52, 0xBB, 0x8D}};
  // The manager creates both levels here: the event's key with its GUID value, and the handler's
  // subkey below it.
  ASSERT_EQ(Register(WIA_REGISTER_EVENT_CALLBACK, u"", panel, kApp), S_OK);
  const std::string panelKey = std::string(kGlobalEvents) + "\\{4126D880-1019-42BA-AA1D-F104D352BB8D}";
  EXPECT_EQ(Value(panelKey, "GUID"), "{4126D880-1019-42BA-AA1D-F104D352BB8D}");
  EXPECT_EQ(Value(panelKey + "\\" + kAppKey, "Name"), "Name");

  // The record keeps the order of the calls: two from the loop above, then the one for the panel
  // event. Values the test wrote directly into the registry do not count.
  const auto calls = lumora::WiaEventRegistrations();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].flags, WIA_REGISTER_EVENT_CALLBACK);
  EXPECT_TRUE(calls[0].deviceId.empty());
  EXPECT_TRUE(IsEqualGUID(calls[0].clsid, kWizard));
  EXPECT_TRUE(IsEqualGUID(calls[1].event, WIA_EVENT_SCAN_PRINT_IMAGE));
  EXPECT_EQ(calls[1].description, u"Wizard \u00e9");
}

TEST_F(DevMgr, AHandlerKeepsItsOwnCommandLineAndAClassStartsItsLocalServer) {
  const std::string handler = std::string(kGlobalEvents) + "\\ScanButton\\" + kAppKey;
  // Stored before the registration, which must update the name and leave this value alone.
  SetValue(handler, "CmdLine", "C:\\Tools\\evtlaunch.exe");
  ASSERT_EQ(Register(WIA_REGISTER_EVENT_CALLBACK, u"", WIA_EVENT_SCAN_IMAGE, kApp, u"App"), S_OK);
  EXPECT_EQ(Value(handler, "CmdLine"), "C:\\Tools\\evtlaunch.exe");
  EXPECT_EQ(Value(handler, "Name"), "App");

  constexpr CLSID kServer{0x99999999, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  // The empty name addresses the key's default value, which is where LocalServer32 holds the
  // server's command line.
  SetValue("Software\\Classes\\CLSID\\{99999999-0000-0000-0000-000000000001}\\LocalServer32", "",
           "C:\\Tools\\handler.exe /Embedding");
  ASSERT_EQ(Register(WIA_REGISTER_EVENT_CALLBACK, u"", WIA_EVENT_SCAN_IMAGE, kServer), S_OK);
  // This handler had no command line of its own, so the server's is copied whole, with its
  // arguments.
  EXPECT_EQ(Value(std::string(kGlobalEvents) + "\\ScanButton\\{99999999-0000-0000-0000-000000000001}", "CmdLine"),
            "C:\\Tools\\handler.exe /Embedding");
}

TEST_F(DevMgr, ADeviceDefaultHandlerIsSetAndRestoredUnderTheDeviceEventKeys) {
  InstallDevice("0000");
  InstallDevice("0001");
  const std::string scan = EventKey("0000", "ScanButton");
  // The starting point is a device whose scan event already has a program as its default handler.
  SetValue(scan + "\\" + kAppKey, "CmdLine", "C:\\Tools\\evtlaunch.exe");
  SetValue(scan, "DefaultHandler", kAppKey);

  // Disabling: the no-action handler registered for the device, then made its default.
  for (LONG flags : {WIA_REGISTER_EVENT_CALLBACK, WIA_SET_DEFAULT_HANDLER}) {
    // The first pass registers the handler and the second makes it the default, both with the same
    // texts and for device 0000 only.
    EXPECT_EQ(Register(flags, kDevice0, WIA_EVENT_SCAN_IMAGE, WIA_EVENT_HANDLER_NO_ACTION, u"internal",
                       u"internal handler", u"wiashext.dll, -101"),
              S_OK);
  }
  EXPECT_EQ(Value(scan, "DefaultHandler"), kNoActionKey);
  EXPECT_EQ(Value(scan + "\\" + kNoActionKey, "Name"), "internal");
  EXPECT_EQ(Value(scan + "\\" + kNoActionKey, "Desc"), "internal handler");
  EXPECT_EQ(Value(scan + "\\" + kNoActionKey, "Icon"), "wiashext.dll, -101");
  // Only that device's event changed, and no global key.
  EXPECT_EQ(Value(EventKey("0000", "CopyButton"), "DefaultHandler"), "<none>");
  EXPECT_EQ(Value(EventKey("0001", "ScanButton"), "DefaultHandler"), "<none>");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::string(kGlobalEvents) + "\\ScanButton\\" + kNoActionKey));

  // Enabling: the saved handler becomes the default again and keeps its program.
  EXPECT_EQ(Register(WIA_SET_DEFAULT_HANDLER, kDevice0, WIA_EVENT_SCAN_IMAGE, kApp, u"App"), S_OK);
  EXPECT_EQ(Value(scan, "DefaultHandler"), kAppKey);
  // Making another handler the default left this subkey in place, so the program is still known
  // when its handler returns.
  EXPECT_EQ(Value(scan + "\\" + kAppKey, "CmdLine"), "C:\\Tools\\evtlaunch.exe");
  EXPECT_EQ(Value(scan + "\\" + kAppKey, "Name"), "App");
  // The device id's prefix is matched without regard to case.
  EXPECT_EQ(Register(WIA_SET_DEFAULT_HANDLER, u"{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0001",
                     WIA_EVENT_SCAN_PRINT_IMAGE, kApp),
            S_OK);
  // kApp was never registered for device 0001 in this test, so setting a default needs no
  // registration beforehand.
  EXPECT_EQ(Value(EventKey("0001", "CopyButton"), "DefaultHandler"), kAppKey);
}

TEST_F(DevMgr, RefusedRegistrationsWriteNothing) {
  InstallDevice("0000");
  // Device 0002 exists but has no event keys. That sets it apart from 0009, which does not exist
  // at all and gets a different result in the table.
  SetValue(std::string(lumora::kImageClassKey) + "\\0002", "DriverDesc", "no events");
  struct Case {
    LONG flags;
    std::u16string device;
    const GUID* event;
    const CLSID* clsid;
    HRESULT hr;
  };
  // Neither event of device 0000 has this GUID. An unknown event is refused for a single device,
  // whereas the global registration creates a key for it, as the panel event shows.
  const GUID other{0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
  for (const Case& c : {
           Case{0, u"", &WIA_EVENT_SCAN_IMAGE, &kApp, E_INVALIDARG},
           Case{WIA_UNREGISTER_EVENT_CALLBACK, u"", &WIA_EVENT_SCAN_IMAGE, &kApp, E_INVALIDARG},
           Case{8, kDevice0, &WIA_EVENT_SCAN_IMAGE, &kApp, E_INVALIDARG},
           Case{WIA_SET_DEFAULT_HANDLER, u"", &WIA_EVENT_SCAN_IMAGE, &kApp, E_INVALIDARG},
           Case{WIA_REGISTER_EVENT_CALLBACK, u"", nullptr, &kApp, E_INVALIDARG},
           Case{WIA_REGISTER_EVENT_CALLBACK, u"", &WIA_EVENT_SCAN_IMAGE, nullptr, E_INVALIDARG},
           Case{WIA_REGISTER_EVENT_CALLBACK, u"", &GUID_NULL, &kApp, E_INVALIDARG},
           Case{WIA_SET_DEFAULT_HANDLER, u"0000", &WIA_EVENT_SCAN_IMAGE, &kApp, E_INVALIDARG},
           Case{WIA_SET_DEFAULT_HANDLER, u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\", &WIA_EVENT_SCAN_IMAGE, &kApp,
                E_INVALIDARG},
           Case{WIA_SET_DEFAULT_HANDLER, kDevice0 + u"\\Events", &WIA_EVENT_SCAN_IMAGE, &kApp, E_INVALIDARG},
           Case{WIA_SET_DEFAULT_HANDLER, u"{4D36E96D-E325-11CE-BFC1-08002BE10318}\\0000", &WIA_EVENT_SCAN_IMAGE,
                &kApp, E_INVALIDARG},
           Case{WIA_SET_DEFAULT_HANDLER, u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0009", &WIA_EVENT_SCAN_IMAGE,
                &kApp, WIA_S_NO_DEVICE_AVAILABLE},
           Case{WIA_SET_DEFAULT_HANDLER, u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0002", &WIA_EVENT_SCAN_IMAGE,
                &kApp, E_INVALIDARG},
           Case{WIA_SET_DEFAULT_HANDLER, kDevice0, &other, &kApp, E_INVALIDARG},
       }) {
    // As in Register, an empty device is passed as null. The event and class pointers go through
    // unchanged, so the table can also try null ones.
    Bstr id(c.device.empty() ? nullptr : c.device.c_str()), n(u"n");
    EXPECT_EQ(mgr2_->RegisterEventCallbackCLSID(c.flags, id.s, c.event, c.clsid, n.s, n.s, n.s), c.hr)
        << c.flags << " " << std::string(c.device.begin(), c.device.end());
  }
  // The cases ran one after another on the same registry, so these three checks cover them all: no
  // default, no handler under the device and none under the global key.
  EXPECT_EQ(Value(EventKey("0000", "ScanButton"), "DefaultHandler"), "<none>");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, EventKey("0000", "ScanButton") + "\\" + kAppKey));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::string(kGlobalEvents) + "\\ScanButton\\" + kAppKey));

  // A fault a test sets is answered and recorded, and changes nothing.
  lumora::ClearWiaEventRegistrations();
  // The fault stays in force until S_OK is set. It is taken back right after the call so that
  // later registrations work again.
  lumora::FailWiaEventRegistrations(E_FAIL);
  // Apart from the fault this call is valid; the same arguments succeed in the default handler
  // test.
  EXPECT_EQ(Register(WIA_SET_DEFAULT_HANDLER, kDevice0, WIA_EVENT_SCAN_IMAGE, kApp), E_FAIL);
  lumora::FailWiaEventRegistrations(S_OK);
  EXPECT_EQ(Value(EventKey("0000", "ScanButton"), "DefaultHandler"), "<none>");
  const auto calls = lumora::WiaEventRegistrations();
  // A failed call is recorded too, together with the result its caller received.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].result, E_FAIL);
  EXPECT_EQ(calls[0].deviceId, kDevice0);
}

}  // namespace
