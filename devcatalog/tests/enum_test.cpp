// Registration, and the lists of installed and connected scanners.
#include <cstring>

#include "devcatalog_fixture.h"
#include "windows.h"

namespace {

// Null as name reads the key's default value. The two marker strings keep a key that cannot be
// opened apart from a key whose value cannot be read.
std::string Value(HKEY root, const std::string& path, const char* name) {
  // The buffer is zeroed and one byte is held back from the size, so a string stored without its
  // terminator still ends. At most 511 bytes fit; a longer value makes the query fail and gives
  // "<no value>".
  char buf[512] = {};
  DWORD size = sizeof(buf) - 1;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "<no key>";
  LSTATUS rc = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? buf : "<no value>";
}

// The caller gets the one reference made here. A failed creation is recorded as a test failure and
// gives null.
IKQScanDriverInfo* Create() {
  IKQScanDriverInfo* info = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_KQScanDriverInfo, nullptr, CLSCTX_ALL, IID_IKQScanDriverInfo,
                             reinterpret_cast<void**>(&info)),
            S_OK);
  return info;
}

}  // namespace

TEST_F(DevCatalog, RegistersItsProgIdsApartmentClassAndTypeLibrary) {
  const std::string clsid = "CLSID\\{7D4C1A30-5B2E-4C61-8E0F-5130D0000001}";
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, clsid, nullptr), "KQScanDriverInfo Class");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, clsid + "\\ProgID", nullptr), "devcatalog.KQScanDriverInfo.1");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, clsid + "\\VersionIndependentProgID", nullptr), "devcatalog.KQScanDriverInfo");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "devcatalog.KQScanDriverInfo.1", nullptr), "KQScanDriverInfo Class");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "devcatalog.KQScanDriverInfo\\CurVer", nullptr), "devcatalog.KQScanDriverInfo.1");
  // Only the key has to be there: "<no value>" passes this check too.
  EXPECT_NE(Value(HKEY_CLASSES_ROOT, "TypeLib\\{7D4C1A32-5B2E-4C61-8E0F-5130D0000003}\\1.0", nullptr), "<no key>");
  CLSID byProgId{};
  // The name without a version must lead to the same class as the registered one, looked up the
  // way a client would do it.
  ASSERT_EQ(CLSIDFromProgID(u"devcatalog.KQScanDriverInfo", &byProgId), S_OK);
  EXPECT_EQ(byProgId, CLSID_KQScanDriverInfo);

  // Unregistering comes last because it removes the keys that the checks above read.
  HMODULE module = LoadLibraryA("C:\\Program Files\\Lumora\\devcatalog.dll");
  ASSERT_NE(module, nullptr);
  auto unreg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllUnregisterServer"));
  ASSERT_EQ(unreg(), S_OK);
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, clsid, nullptr), "<no key>");
  EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "devcatalog.KQScanDriverInfo.1", nullptr), "<no key>");
}

TEST_F(DevCatalog, ListsTheFamilysInstalledScannersInOrderWithTheirModelNumbers) {
  AddInstance("0000", {"KQ Lumora 5130", "5130"});
  AddInstance("0001", {nullptr, "5130"});          // no FriendlyName: skipped, the walk goes on
  AddInstance("0002", {"Other flatbed"});          // not of the family
  // The model number comes from the friendly name, as this instance has no model of its own: "KQ
  // Lumora 56" gives "56", so fewer than four digits are accepted.
  AddInstance("0003", {"KQ Lumora 56", nullptr, nullptr});  // the name ends early; not connected
  AddInstance("0004", {"KQ LUMORA 5650"});         // "umora " is matched with its case
  AddInstance("Properties", {"KQ Lumora 5130"});   // no instance: the walk ends here
  m_info = Create();
  // A start value other than the expected one shows that the call itself writes the count.
  ULONG count = 99;
  KQ_SCAN_DEVICE_INFO* records = nullptr;
  ASSERT_EQ(m_info->EnumKQScanners(&count, &records), S_OK);
  ASSERT_EQ(count, 2u);
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(Narrow(records[0].wszFriendlyName), "KQ Lumora 5130");
  EXPECT_EQ(Narrow(records[0].wszImageClassIndex), "0000");
  EXPECT_EQ(Narrow(records[0].wszModelNumber), "5130");
  EXPECT_EQ(Narrow(records[1].wszFriendlyName), "KQ Lumora 56");
  // The index is the name of the instance's key, not the place in the list: the second record says
  // "0003" because "0001" and "0002" were left out.
  EXPECT_EQ(Narrow(records[1].wszImageClassIndex), "0003");
  EXPECT_EQ(Narrow(records[1].wszModelNumber), "56");
  CoTaskMemFree(records);
  // Listing the installed scanners must not reach the scan manager at all.
  EXPECT_TRUE(ScanManagerCalls().empty());
}

TEST_F(DevCatalog, ListsNothingWithoutTheImageClassKeyAndFailsThen) {
  m_info = Create();
  ULONG count = 99;
  // The pointer starts out non-null, at an address that is never read, so the null check below
  // proves that the call clears it on failure.
  KQ_SCAN_DEVICE_INFO* records = reinterpret_cast<KQ_SCAN_DEVICE_INFO*>(&count);
  EXPECT_EQ(m_info->EnumKQScanners(&count, &records), E_FAIL);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(records, nullptr);
}

TEST_F(DevCatalog, CopiesTheConnectedScannersFromTheScanManager) {
  AddInstance("0000", {"KQ Lumora 5130", "5130"});
  AddInstance("0001", {"KQ Lumora 5620 #2", "5620", "\\\\.\\usbscan1", 5});
  AddInstance("0002", {"KQ Lumora 5130", "5130", nullptr});  // installed, not connected
  m_info = Create();
  ULONG count = 0;
  KQ_SCAN_DEVICE_INFO* records = nullptr;
  ASSERT_EQ(m_info->EnumConnectedKQScanners(&count, &records), S_OK);
  // Three instances are installed, but "0002" has no device name and is not counted.
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(Narrow(records[1].wszFriendlyName), "KQ Lumora 5620 #2");
  EXPECT_EQ(Narrow(records[1].wszModelNumber), "5620");
  EXPECT_EQ(Narrow(records[1].wszImageClassIndex), "0001");
  EXPECT_EQ(Narrow(records[0].wszImageClassIndex), "0000");
  CoTaskMemFree(records);
  // The whole list is compared, so a further scan manager call, such as one that fetches a
  // scanner, would fail the test.
  EXPECT_EQ(ScanManagerCalls(), (std::vector<std::string>{"EnumConnectedDevices"}));
}

TEST_F(DevCatalog, NoConnectedScannerOrAFailedEnumerationGivesACountOfZeroAndNoArray) {
  m_info = Create();
  // The first pass enumerates successfully with no instance. The second has an instance, so its
  // zero count can only come from the injected failure. The caller sees S_OK in both cases.
  for (HRESULT enumResult : {S_OK, E_FAIL}) {
    if (FAILED(enumResult)) {
      AddInstance("0000", {"KQ Lumora 5130", "5130"});
      ASSERT_TRUE(scnmgr::InjectFailure("EnumConnectedDevices", enumResult));
    }
    ULONG count = 99;
    KQ_SCAN_DEVICE_INFO* records = reinterpret_cast<KQ_SCAN_DEVICE_INFO*>(&count);
    EXPECT_EQ(m_info->EnumConnectedKQScanners(&count, &records), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(records, nullptr);
  }
}

TEST_F(DevCatalog, AScanManagerThatCannotBeCreatedGivesItsFailure) {
  HMODULE manager = LoadLibraryA(scnmgr::kModuleName);
  ASSERT_NE(manager, nullptr);
  // With the manager's class unregistered, creating it gives REGDB_E_CLASSNOTREG. Unlike a failed
  // enumeration, this error is passed on to the caller, with both outputs still cleared.
  auto unreg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(manager, "DllUnregisterServer"));
  ASSERT_EQ(unreg(), S_OK);
  m_info = Create();
  ULONG count = 99;
  KQ_SCAN_DEVICE_INFO* records = nullptr;
  EXPECT_EQ(m_info->EnumConnectedKQScanners(&count, &records), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(records, nullptr);
}
