// The scan manager over the emulated scanner and over the scanner object fake.
#include <cstring>

#include "standin_fixture.h"
#include "win/memory.h"

namespace scnmgrtest {
namespace {

constexpr DWORD kContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

// A fresh device list and its connected devices.
void Enumerate(Ref<IScnMgrDeviceList>* list, USHORT* count, SCNMGR_DEVICE_INFO** devices) {
  // The ASSERTs return from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop as well. On success the caller owns the array and frees it with CoTaskMemFree.
  ASSERT_EQ(CoCreateInstance(CLSID_KQScnMgr, nullptr, CLSCTX_ALL, IID_IScnMgrDeviceList, list->out()), S_OK);
  ASSERT_EQ((*list)->EnumConnectedDevices(count, devices), S_OK);
}

TEST_F(ScanManagerTest, GivesTheEmulatedScannerAndAScannerObjectThatReadsItsPanel) {
  AttachScanner();
  auto manager = NewManager();
  ASSERT_TRUE(manager.p);
  SCNMGR_DEVICE_INFO info;
  // The record starts as 0xCC bytes and `current` further down as zeros, so the memcmp of the two
  // passes only if both calls write each byte alike, including those past the string terminators.
  std::memset(&info, 0xCC, sizeof info);
  Ref<IScanner> scanner;
  ASSERT_EQ(manager->GetCurrentScannerInterface(&info, &scanner.p), S_OK);
  EXPECT_EQ(Text(info.wszName), "Orvane Lumora 5130");
  EXPECT_EQ(Text(info.wszDevName), "\\\\.\\usbscan0");
  EXPECT_EQ(Text(info.wszModel), "5130");
  EXPECT_EQ(Text(info.wszImageClassIndex), "0000");
  EXPECT_EQ(info.wDevIOType, 1);
  EXPECT_TRUE(IsEqualGUID(info.clsidScanner, CLSID_SCANLIB));
  ASSERT_TRUE(scanner.p);

  m_device->SetPanel(7);
  DWORD session = 0, err = 99, value = 0;
  ASSERT_EQ(scanner->OpenScannerSession(info.wszDevName, info.wDevIOType, &session, &err), S_OK) << err;
  ASSERT_EQ(scanner->LockScanner(session, T_LOCK_PROCESS, 30000, &err), S_OK) << err;
  Ref<IControlPanel> panel;
  ASSERT_EQ(scanner->QueryInterface(IID_IControlPanel, panel.out()), S_OK);
  EXPECT_EQ(panel->GetControlPanelValue(session, 4, &value, &err), S_OK) << err;
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(scanner->UnlockScanner(session, &err), S_OK);
  EXPECT_EQ(scanner->CloseScannerSession(session, &err), S_OK);

  // The record of GetCurrentDevice is the same one.
  SCNMGR_DEVICE_INFO current{};
  EXPECT_EQ(manager->GetCurrentDevice(&current), S_OK);
  EXPECT_EQ(std::memcmp(&current, &info, sizeof info), 0);
}

TEST_F(ScanManagerTest, EnumeratesIntoTaskAllocatorMemoryTheCallerFrees) {
  AttachScanner();
  AddDevice("0001", "Orvane Lumora 5630", "\\\\.\\usbscan1");
  Ref<IScnMgrDeviceList> list;
  USHORT count = 0;
  SCNMGR_DEVICE_INFO* devices = nullptr;
  ASSERT_NO_FATAL_FAILURE(Enumerate(&list, &count, &devices));
  ASSERT_EQ(count, 2);
  ASSERT_NE(devices, nullptr);
  EXPECT_EQ(lumora::SizedSize(devices), 2 * sizeof(SCNMGR_DEVICE_INFO));
  EXPECT_EQ(Text(devices[0].wszImageClassIndex), "0000");
  EXPECT_EQ(Text(devices[1].wszName), "Orvane Lumora 5630");
  EXPECT_EQ(Text(devices[1].wszModel), "5630");
  CoTaskMemFree(devices);

  // `devices` still holds the freed address, so the null below shows that a call refused for its
  // missing count clears the array pointer too.
  EXPECT_EQ(list->EnumConnectedDevices(nullptr, &devices), E_POINTER);
  EXPECT_EQ(devices, nullptr);
}

TEST_F(ScanManagerTest, ADeviceNameOrModelTooLongForItsFieldIsNotListed) {
  AttachScanner();
  // This port name is 304 characters, 4 for the prefix and 300 letters. A cut path would no longer
  // name the device, so the entry is dropped whole.
  AddDevice("0001", "Orvane Lumora 5630", "\\\\.\\" + std::string(300, 'u'));
  AddDevice("0002", "Orvane Lumora " + std::string(16, '5'), "\\\\.\\usbscan2");
  AddDevice("0003", std::string(400, 'N') + " 5650", "\\\\.\\usbscan3");  // the shown name may be cut
  Ref<IScnMgrDeviceList> list;
  USHORT count = 0;
  SCNMGR_DEVICE_INFO* devices = nullptr;
  ASSERT_NO_FATAL_FAILURE(Enumerate(&list, &count, &devices));
  // Of the four instances 0001 and 0002 are left out, and the count and the array close up over
  // them, so 0003 lands at position 1.
  ASSERT_EQ(count, 2);
  EXPECT_EQ(Text(devices[0].wszImageClassIndex), "0000");
  EXPECT_EQ(Text(devices[1].wszImageClassIndex), "0003");
  // The name is cut to 255 characters, which drops the 5650 at its end. The model still holds it,
  // so it has to be taken from the full description.
  EXPECT_EQ(Text(devices[1].wszName), std::string(255, 'N'));
  EXPECT_EQ(Text(devices[1].wszModel), "5650");
  EXPECT_EQ(Text(devices[1].wszDevName), "\\\\.\\usbscan3");
  CoTaskMemFree(devices);
}

TEST_F(ScanManagerTest, NoDeviceGivesAnEmptyListAndFailuresForRecords) {
  auto manager = NewManager();
  SCNMGR_DEVICE_INFO info{};
  Ref<IScanner> scanner;
  EXPECT_EQ(manager->GetCurrentDevice(&info), scnmgr::SCNMGR_E_NODEVICE);
  EXPECT_EQ(manager->GetDeviceByNumber(0, &info), scnmgr::SCNMGR_E_NODEVICE);
  EXPECT_EQ(manager->GetCurrentScannerInterface(&info, &scanner.p), scnmgr::SCNMGR_E_NODEVICE);
  EXPECT_EQ(scanner.p, nullptr);
  Ref<IScnMgrDeviceList> list;
  ASSERT_EQ(manager->QueryInterface(IID_IScnMgrDeviceList, list.out()), S_OK);
  // Both out values start as something else, so the zero and the null must come from the call. An
  // empty list is a success, and there is no array to free.
  USHORT count = 9;
  SCNMGR_DEVICE_INFO* devices = &info;
  EXPECT_EQ(list->EnumConnectedDevices(&count, &devices), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(devices, nullptr);
}

TEST_F(ScanManagerTest, TheCurrentDeviceLastsForLaterManagersAndLookupsFindByNumberAndIndex) {
  AddDevice("0000", "Orvane Lumora 5630", "\\\\.\\usbscan0");
  AddDevice("0001", "Orvane Lumora 5130", "\\\\.\\usbscan1");
  SCNMGR_DEVICE_INFO second{};
  {
    auto manager = NewManager();
    // Numbers count from 0, so 1 is the instance 0001 and 2, tried below, is just past the end.
    ASSERT_EQ(manager->GetDeviceByNumber(1, &second), S_OK);
    EXPECT_EQ(Text(second.wszDevName), "\\\\.\\usbscan1");
    EXPECT_EQ(manager->SetCurrentDevice(&second), S_OK);
    SCNMGR_DEVICE_INFO none{};
    EXPECT_EQ(manager->GetDeviceByNumber(2, &none), scnmgr::SCNMGR_E_NODEVICE);
    EXPECT_EQ(manager->GetDeviceByIndex(u"0002", &none), scnmgr::SCNMGR_E_NODEVICE);
    // Ten bytes are the four digits and the terminator at two bytes each. The index 0009 is not
    // installed, and the refused call must leave the selection made above in place, which the
    // later manager checks.
    std::memcpy(none.wszImageClassIndex, u"0009", 10);
    EXPECT_EQ(manager->SetCurrentDevice(&none), scnmgr::SCNMGR_E_NODEVICE);
  }
  // The first manager was released at the end of its block, so the selection has to live outside
  // the object. The 5130 sits at 0001, which tells the stored choice from a fall back to the first
  // device.
  auto later = NewManager();
  SCNMGR_DEVICE_INFO current{}, byIndex{};
  ASSERT_EQ(later->GetCurrentDevice(&current), S_OK);
  EXPECT_EQ(Text(current.wszName), "Orvane Lumora 5130");
  ASSERT_EQ(later->GetDeviceByIndex(u"0001", &byIndex), S_OK);
  EXPECT_EQ(std::memcmp(&byIndex, &second, sizeof second), 0);
}

TEST_F(ScanManagerTest, AnInjectedFailureReachesTheCallerOfEachOperation) {
  // The registry entry alone is enough, since these calls create the scanner object without
  // opening a session on it.
  AddDevice("0000", "Orvane Lumora 5130", "\\\\.\\usbscan0");
  auto manager = NewManager();
  Ref<IScnMgrDeviceList> list;
  ASSERT_EQ(manager->QueryInterface(IID_IScnMgrDeviceList, list.out()), S_OK);
  SCNMGR_DEVICE_INFO info{};
  WCHAR index[] = u"0000";
  // The rows run in order and share `info`: the second, successful GetCurrentDevice call fills it,
  // and SetCurrentDevice then passes that record in.
  const struct {
    const char* operation;
    std::function<HRESULT()> call;
  } cases[] = {
      {"GetCurrentDevice", [&] { return manager->GetCurrentDevice(&info); }},
      {"SetCurrentDevice", [&] { return manager->SetCurrentDevice(&info); }},
      {"GetDeviceByNumber", [&] { return manager->GetDeviceByNumber(0, &info); }},
      {"GetDeviceByIndex", [&] { return manager->GetDeviceByIndex(index, &info); }},
      {"GetCurrentScannerInterface",
       [&] {
         // The pointer starts as a non-null dummy, so finding null after a failure proves that the
         // call cleared it. On success the caller owns a reference and has to release it.
         IScanner* s = reinterpret_cast<IScanner*>(1);
         HRESULT hr = manager->GetCurrentScannerInterface(&info, &s);
         if (FAILED(hr)) EXPECT_EQ(s, nullptr);
         else s->Release();
         return hr;
       }},
      {"GetScannerInterfaceByIndex",
       [&] {
         IScanner* s = reinterpret_cast<IScanner*>(1);
         HRESULT hr = manager->GetScannerInterfaceByIndex(index, &info, &s);
         if (FAILED(hr)) EXPECT_EQ(s, nullptr);
         else s->Release();
         return hr;
       }},
      {"EnumConnectedDevices",
       [&] {
         USHORT n = 5;
         SCNMGR_DEVICE_INFO* d = &info;
         HRESULT hr = list->EnumConnectedDevices(&n, &d);
         if (FAILED(hr)) {
           EXPECT_EQ(n, 0);
           EXPECT_EQ(d, nullptr);
         }
         // CoTaskMemFree ignores null. After a failure `d` is not passed on, because it would
         // still be the address of `info` had the call not cleared it.
         CoTaskMemFree(FAILED(hr) ? nullptr : d);
         return hr;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    // Clearing the record for each row leaves two entries, the injected failure at 0 and the
    // normal call at 1. In an entry, field 0 is the operation and field 2 the HRESULT in hex.
    standin::ClearRecords(scnmgr::kScanManagerScript);
    ASSERT_TRUE(scnmgr::InjectFailure(c.operation, E_ACCESSDENIED));
    EXPECT_EQ(c.call(), E_ACCESSDENIED);
    ASSERT_TRUE(scnmgr::ClearFailure(c.operation));
    EXPECT_EQ(c.call(), S_OK);
    auto records = standin::Records(scnmgr::kScanManagerScript);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0][0], c.operation);
    EXPECT_EQ(records[0][2], standin::Hex(static_cast<DWORD>(E_ACCESSDENIED)));
    EXPECT_EQ(records[1][2], "0x00000000");
  }
}

// The fake named by the script: its scripted answers, its lock rules, and
// the record that shows every access made under the lock.
class ScannerFakeTest : public ScanManagerTest {
 protected:
  void SetUp() override {
    ScanManagerTest::SetUp();
    AddDevice("0000", "Orvane Lumora 5630", "\\\\.\\usbscan0");
    // The class has to be in the script before the manager is asked for a scanner, since that call
    // picks the object to create. The clsid check below stops the test if another scanner class
    // came instead.
    ASSERT_TRUE(standin::SetScriptString(scnmgr::kScanManagerScript, "ScannerClass",
                                         "{5C3E1A70-92B4-4F0D-8E61-5130F0000001}"));
    auto manager = NewManager();
    WCHAR index[] = u"0000";
    ASSERT_EQ(manager->GetScannerInterfaceByIndex(index, &m_info, &m_scanner.p), S_OK);
    ASSERT_TRUE(IsEqualGUID(m_info.clsidScanner, CLSID_ScannerFake));
  }
  // EXPECT is used because an ASSERT needs a void function. The caller gets a session with the
  // process lock held and undoes both, first the lock and then the session.
  DWORD OpenLocked() {
    DWORD h = 0, err = 0;
    EXPECT_EQ(m_scanner->OpenScannerSession(m_info.wszDevName, m_info.wDevIOType, &h, &err), S_OK);
    EXPECT_EQ(m_scanner->LockScanner(h, T_LOCK_PROCESS, 30000, &err), S_OK);
    return h;
  }
  // The returned Ref owns the reference that QueryInterface added. If the interface is refused the
  // test goes on with a null pointer inside, so use this only for interfaces the object offers.
  template <class I>
  Ref<I> As(const IID& iid) {
    Ref<I> r;
    EXPECT_EQ(m_scanner->QueryInterface(iid, r.out()), S_OK);
    return r;
  }

  SCNMGR_DEVICE_INFO m_info{};
  Ref<IScanner> m_scanner;
};

TEST_F(ScannerFakeTest, AnswersWhatItsScriptSays) {
  using scannerfake::NVRAMId;
  standin::SetScriptString(scannerfake::kScannerFakeScript, "Model", "5630");
  standin::SetScriptString(scannerfake::kScannerFakeScript, "ADFModel", "K2217A");
  standin::SetScriptString(scannerfake::kScannerFakeScript, "PanelString", "READY");
  standin::SetScriptDword(scannerfake::kScannerFakeScript, "LampWarmup", 1);
  // Three values are offered, one for each case below: 0x1 reads but refuses writes, 0x2000 fails
  // on reading, and 0x1000000 can be both read and written.
  standin::SetScriptDword(scannerfake::kScannerFakeScript, "NVRAMMask", 0x1 | 0x2000 | 0x1000000);
  standin::SetScriptDword(scannerfake::kNVRAMValues, NVRAMId(0x1).c_str(), 12345);
  // A negative number is stored as its 32-bit pattern, 0xFFFFFFFB for -5, and the LONG cast at the
  // read turns it back.
  standin::SetScriptDword(scannerfake::kNVRAMValues, NVRAMId(0x1000000).c_str(), static_cast<DWORD>(-5));
  standin::SetScriptDword(scannerfake::kNVRAMReadErrors, NVRAMId(0x2000).c_str(), 12);
  standin::SetScriptDword(scannerfake::kNVRAMWriteErrors, NVRAMId(0x1).c_str(), 12);
  standin::SetScriptString(scannerfake::kHWStrings, "ADF Firmware Version", "1.2.3.4");
  DWORD h = OpenLocked(), err = 0, value = 0;

  SCANNER_CAPABILITIES caps{};
  EXPECT_EQ(m_scanner->GetScannerCapabilities(h, &caps, &err), S_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(caps.byModelNumber), "5630");
  auto adf = As<IADF2>(IID_IADF2);
  ADF2_CAPABILITIES adfCaps{};
  EXPECT_EQ(adf->GetADF2Capabilities(h, &adfCaps, &err), S_OK);
  EXPECT_EQ(adfCaps.byHasADF, 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(adfCaps.byModelNumber), "K2217A");

  auto panel = As<IControlPanel>(IID_IControlPanel);
  LPWSTR text = nullptr;
  DWORD bytes = 0;
  EXPECT_EQ(panel->GetControlPanelString(h, 1, &text, &bytes, &err), S_OK);
  EXPECT_EQ(standin::Narrow(text), "READY");
  // The size is in bytes and includes the terminator: READY is 5 characters, so (5 + 1) * 2 = 12.
  EXPECT_EQ(bytes, 12u);
  CoTaskMemFree(text);

  auto nvram = As<INVRAMWrapper>(IID_INVRAMWrapper);
  NVRAMWrapper_CAPABILITIES nv{};
  EXPECT_EQ(nvram->GetNVRAMWrapperCapabilities(h, &nv, &err), S_OK);
  EXPECT_EQ(nv.dwNVRAMSupportedValues, 0x1u | 0x2000u | 0x1000000u);
  EXPECT_EQ(nvram->GetNVRAMValue(h, 0x1, &value, &err), S_OK);
  EXPECT_EQ(value, 12345u);
  EXPECT_EQ(nvram->GetNVRAMValue(h, 0x1000000, &value, &err), S_OK);
  EXPECT_EQ(static_cast<LONG>(value), -5);
  EXPECT_EQ(nvram->GetNVRAMValue(h, 0x2000, &value, &err), E_FAIL);
  EXPECT_EQ(err, 12u);
  EXPECT_EQ(nvram->GetNVRAMValue(h, 0x8000, &value, &err), E_FAIL);  // not offered
  EXPECT_EQ(err, 2u);
  EXPECT_EQ(nvram->SetNVRAMValue(h, 0x1, 1, &err), E_FAIL);
  EXPECT_EQ(err, 12u);
  EXPECT_EQ(nvram->SetNVRAMValue(h, 0x1000000, 77, &err), S_OK);
  EXPECT_EQ(nvram->GetNVRAMValue(h, 0x1000000, &value, &err), S_OK);
  EXPECT_EQ(value, 77u);

  auto hw = As<IHWProperty>(IID_IHWProperty);
  EXPECT_EQ(hw->GetHWPropString(h, u"ADF Firmware Version", &text, &err), S_OK);
  EXPECT_EQ(standin::Narrow(text), "1.2.3.4");
  CoTaskMemFree(text);
  // A property absent from the script fails with 14. `text` held the freed string before this, so
  // the null shows that it is cleared on failure.
  EXPECT_EQ(hw->GetHWPropString(h, u"Firmware Version", &text, &err), E_FAIL);
  EXPECT_EQ(err, 14u);
  EXPECT_EQ(text, nullptr);

  auto lamp = As<ILampInstantWarmup>(IID_ILampInstantWarmup);
  BYTE state = 0;
  EXPECT_EQ(lamp->GetLampInstantWarmupState(h, &state, &err), S_OK);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(lamp->SetLampInstantWarmupState(h, 0, &err), S_OK);
  EXPECT_EQ(lamp->GetLampInstantWarmupState(h, &state, &err), S_OK);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(m_scanner->UnlockScanner(h, &err), S_OK);
  EXPECT_EQ(m_scanner->CloseScannerSession(h, &err), S_OK);
}

TEST_F(ScannerFakeTest, RefusesAccessWithoutTheLockAndRecordsWhetherEachCallHeldIt) {
  DWORD h = 0, err = 0, value = 0;
  standin::ClearRecords(scannerfake::kScannerFakeScript);
  ASSERT_EQ(m_scanner->OpenScannerSession(m_info.wszDevName, m_info.wDevIOType, &h, &err), S_OK);
  auto panel = As<IControlPanel>(IID_IControlPanel);
  EXPECT_EQ(panel->GetControlPanelValue(h, 4, &value, &err), E_FAIL);
  EXPECT_EQ(err, 4u);
  EXPECT_EQ(m_scanner->UnlockScanner(h, &err), E_FAIL);
  EXPECT_EQ(err, 4u);
  EXPECT_EQ(m_scanner->LockScanner(h, T_LOCK_PROCESS, 30000, &err), S_OK);
  // The same thread is refused too while it holds the process lock, and the refused attempt leaves
  // that lock in place for the read that follows.
  EXPECT_EQ(m_scanner->LockScanner(h, T_LOCK_THREAD, 0, &err), E_FAIL);  // the other type
  EXPECT_EQ(err, 5u);
  EXPECT_EQ(panel->GetControlPanelValue(h, 4, &value, &err), S_OK);
  EXPECT_EQ(m_scanner->UnlockScanner(h, &err), S_OK);
  EXPECT_EQ(m_scanner->CloseScannerSession(h, &err), S_OK);
  // The handle is dead after the close and is refused with 1, not with a lock error.
  EXPECT_EQ(m_scanner->LockScanner(h, T_LOCK_PROCESS, 0, &err), E_FAIL);
  EXPECT_EQ(err, 1u);

  auto calls = scannerfake::RecordedCalls();
  // Refused calls are recorded too, but QueryInterface is not. The nine are open, read, unlock,
  // lock, lock, read, unlock, close, lock, which puts the unlocked read at 1 and the locked one at
  // 5.
  ASSERT_EQ(calls.size(), 9u);
  EXPECT_EQ(calls[0].operation, "OpenScannerSession");
  EXPECT_EQ(calls[0].arguments, "\\\\.\\usbscan0 1");
  EXPECT_EQ(calls[1].operation, "GetControlPanelValue");
  EXPECT_FALSE(calls[1].locked);
  EXPECT_EQ(calls[5].operation, "GetControlPanelValue");
  EXPECT_TRUE(calls[5].locked);
  EXPECT_EQ(calls[5].arguments, "4");
  EXPECT_EQ(calls[5].result, S_OK);
}

TEST_F(ScannerFakeTest, ScriptedLockAndOpenFailuresAndWithheldInterfaces) {
  DWORD h = 0, err = 0;
  standin::SetScriptDword(scannerfake::kScannerFakeScript, "OpenError", 3);
  EXPECT_EQ(m_scanner->OpenScannerSession(m_info.wszDevName, 1, &h, &err), E_FAIL);
  EXPECT_EQ(err, 3u);
  // OpenError would otherwise refuse the next open as well. LockError is already set at that open
  // and does not affect it.
  standin::ClearScriptValue(scannerfake::kScannerFakeScript, "OpenError");
  standin::SetScriptDword(scannerfake::kScannerFakeScript, "LockError", 5);
  ASSERT_EQ(m_scanner->OpenScannerSession(m_info.wszDevName, 1, &h, &err), S_OK);
  EXPECT_EQ(m_scanner->LockScanner(h, T_LOCK_PROCESS, 30000, &err), E_FAIL);
  EXPECT_EQ(err, 5u);
  EXPECT_EQ(m_scanner->CloseScannerSession(h, &err), S_OK);

  // The object already exists from SetUp, so the list of withheld interfaces has to be read at
  // QueryInterface and not at creation.
  standin::SetScriptStrings(scannerfake::kScannerFakeScript, "Without", {"ILampInstantWarmup", "IControlPanel"});
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(m_scanner->QueryInterface(IID_ILampInstantWarmup, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m_scanner->QueryInterface(IID_IControlPanel, &p), E_NOINTERFACE);
  Ref<IHWProperty> hw;
  EXPECT_EQ(m_scanner->QueryInterface(IID_IHWProperty, hw.out()), S_OK);
}

TEST_F(ScannerFakeTest, ALockHeldByAnotherThreadTimesOutWithError5) {
  DWORD h = 0, err = 0;
  ASSERT_EQ(m_scanner->OpenScannerSession(m_info.wszDevName, 1, &h, &err), S_OK);
  ASSERT_EQ(m_scanner->LockScanner(h, T_LOCK_THREAD, 0, &err), S_OK);
  // The thread lock belongs to the thread that took it, so a second thread is refused for both
  // locking and unlocking. It keeps its own `e`, and join ends it before the lock is released.
  std::thread([&] {
    DWORD e = 0;
    EXPECT_EQ(m_scanner->LockScanner(h, T_LOCK_THREAD, 0, &e), E_FAIL);
    EXPECT_EQ(e, 5u);
    EXPECT_EQ(m_scanner->UnlockScanner(h, &e), E_FAIL);
    EXPECT_EQ(e, 4u);
  }).join();
  EXPECT_EQ(m_scanner->UnlockScanner(h, &err), S_OK);
  EXPECT_EQ(m_scanner->CloseScannerSession(h, &err), S_OK);
}

}  // namespace
}  // namespace scnmgrtest
