// Per-device registration: identity, serial rules, the device-instance tree,
// Windows 2000 numbering, the network values, the Plug and Play flags and the
// context manager.
#include "devsetup_fixture.h"
#include "win/modules.h"

namespace {

using namespace devsetup_test;

// Calls the registration steps of the co-installer one by one, without the host's request
// sequence. Add puts a device in the tree and writes its INF values, which must be there before
// Register or Unregister looks the device up in a newly opened set. The results are read back from
// the registry, the test root and the log. Much of what is checked lies in the 32-bit view, so
// those reads pass KEY_WOW64_32KEY. Reading the log ends the object, so it comes after the last
// call that needs ext.
class Registration : public Extension {
 protected:
  // Devices get their instance numbers in the order they are added, so on an empty tree the first
  // is 0000 and the second 0001.
  std::string Add(const std::string& instanceId, const std::string& description = "Lumora 5130") {
    const std::string instance = lumora::AddImageDevice(Scanner(instanceId, description));
    WriteInfValues(instanceId, instance);
    return instance;
  }
  BOOL Register(const std::string& instanceId) {
    DeviceRef device(instanceId);
    EXPECT_TRUE(device.found);
    return ext->RegisterDevice(device.set, device.Device());
  }
  BOOL Unregister(const std::string& instanceId) {
    DeviceRef device(instanceId);
    return ext->UnregisterDevice(device.set, device.Device());
  }
};

// The serial is what follows the last backslash of the instance id, and both rules leave up to 70
// characters alone. Beyond that, rule A keeps the first 70, while rule B keeps 66 and appends the
// sum of all characters in hexadecimal, so that long serials with a common start can still differ.
TEST(SerialRules, KeepSeventyCharactersOrCutAndSum) {
  const std::string s70(70, 'a'), s71 = std::string(70, 'a') + "b";
  char sum[8];
  // For 70 times 'a' and one 'b' the sum is 70 * 97 + 98 = 6888, printed as 1AE8. Its four digits
  // after 66 characters make 70 again.
  std::snprintf(sum, sizeof sum, "%X", 70 * 'a' + 'b');
  struct Case {
    std::string serial, ruleA, ruleB;
  };
  // An id that ends in a backslash has an empty serial, which no path takes.
  for (const Case& c : {Case{"abc", "abc", "abc"}, Case{"", "", ""}, Case{s70, s70, s70},
                        Case{s71, s70, std::string(66, 'a') + sum}}) {
    const std::string id = "USB\\VID_F3A1&PID_5130\\" + c.serial;
    EXPECT_EQ(CSetupExtension::SerialRuleA(id), c.ruleA);
    EXPECT_EQ(CSetupExtension::SerialRuleB(id), c.ruleB);
  }
  // Bytes count as signed and the sum prints as an unsigned 16-bit value.
  const std::string high(71, '\xE9');
  char hex[8];
  // As a signed byte E9 is -23, so the sum is 71 * -23 = -1633, which is 63903 in 16 unsigned bits
  // and prints as F99F. Unsigned bytes would give another suffix.
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(static_cast<uint16_t>(71 * -23)));
  EXPECT_EQ(CSetupExtension::SerialRuleB("X\\" + high), high.substr(0, 66) + hex);
  EXPECT_EQ(CSetupExtension::BuildQorDeviceId("M", "D", "abc"), "#M#D#abc");
  // The uncut identity would have 1 + 300 + 6 = 307 characters, so the result is limited to 271.
  EXPECT_EQ(CSetupExtension::BuildQorDeviceId(std::string(300, 'm'), "D", "abc").size(), 271u);
}

TEST_F(Registration, TwoScannersOfOneDescriptionShareTheDescriptionKey) {
  Add("USB\\VID_F3A1&PID_5130\\SNA");
  Add("USB\\VID_F3A1&PID_5130\\SNB");
  EXPECT_TRUE(Register("USB\\VID_F3A1&PID_5130\\SNA"));
  EXPECT_TRUE(Register("USB\\VID_F3A1&PID_5130\\SNB"));
  // SNB was added second, so its entry must point to class instance 0001 even though it shares the
  // description key with SNA.
  EXPECT_EQ(Value(Vistrel("Orvane", "Lumora 5130", "SNB") + "\\Functions\\Scan", "ImagingClassIndex",
                  KEY_WOW64_32KEY),
            "0001");
  // Removing one scanner may delete only its own serial key. The shared description key goes with
  // the last scanner under it.
  EXPECT_TRUE(Unregister("USB\\VID_F3A1&PID_5130\\SNA"));
  EXPECT_FALSE(KeyExists(Vistrel("Orvane", "Lumora 5130", "SNA"), KEY_WOW64_32KEY));
  EXPECT_TRUE(KeyExists(Vistrel("Orvane", "Lumora 5130", "SNB") + "\\Strings", KEY_WOW64_32KEY));
  EXPECT_TRUE(Unregister("USB\\VID_F3A1&PID_5130\\SNB"));
  EXPECT_FALSE(KeyExists("Software\\Orvane\\Vistrel\\Lumora 5130", KEY_WOW64_32KEY));
}

TEST_F(Registration, Windows2000NumbersDevicesOfOneDescriptionAndReusesNumbers) {
  RunOn(5, 0);
  // The object is made anew once the version is set, so that it works as on Windows 2000 from its
  // start.
  NewObject();
  auto number = [&](const std::string& id) {
    DeviceRef device(id);
    ext->NumberSoftwareInstances(device.set, device.Device());
  };
  const std::string a = Add("USB\\VID_F3A1&PID_5130\\SNA");
  const std::string b = Add("USB\\VID_F3A1&PID_5130\\SNB");
  number("USB\\VID_F3A1&PID_5130\\SNA");
  number("USB\\VID_F3A1&PID_5130\\SNB");
  // Value reads text, so the number needs a reader of its own. A missing key or value gives 0,
  // which cannot be mistaken for a number given out, as these start at 1. Both returns must have
  // the same type for the lambda's return type to be deduced, hence the cast.
  auto dword = [](const std::string& instance) {
    HKEY key;
    DWORD v = 0, size = sizeof v;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Driver(instance).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0u;
    RegQueryValueExA(key, "SWDevInst", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(key);
    return static_cast<unsigned>(v);
  };
  EXPECT_EQ(dword(a), 1u);
  // The first device keeps the plain name; from the second on the number is appended.
  EXPECT_EQ(Value(Driver(a), "FriendlyName"), "Lumora 5130");
  EXPECT_EQ(dword(b), 2u);
  EXPECT_EQ(Value(Driver(b), "FriendlyName"), "Lumora 5130 #2");
  // Frees number 1 while SNB still holds 2. SNC must then get 1, the lowest free number, and not
  // 3; counting the devices would give 2, which is taken.
  lumora::RemoveImageDevice("USB\\VID_F3A1&PID_5130\\SNA");
  const std::string c = Add("USB\\VID_F3A1&PID_5130\\SNC");
  number("USB\\VID_F3A1&PID_5130\\SNC");
  EXPECT_EQ(dword(c), 1u);
}

TEST_F(Registration, NetworkValuesAreCopiedOnlyForANetworkDevice) {
  struct Case {
    const char* values;
    bool copied;
  };
  int n = 0;
  // NetworkDeviceID decides whether a device counts as a network device. The second case has a
  // port and a host name but no such id, so nothing is copied and the call returns false.
  for (const Case c : {Case{"\"NetworkDeviceID\"=\"net\"\n\"PortID\"=\"1\"\n", true},
                       Case{"\"PortID\"=\"1\"\n\"NetworkHostName\"=\"host\"\n", false}}) {
    const std::string id = "USB\\VID_F3A1&PID_5130\\NET" + std::to_string(n++);
    const std::string instance = Add(id);
    Import("[HKEY_LOCAL_MACHINE\\" + Hardware(id) + "]\n" + c.values + "\n");
    DeviceRef device(id);
    EXPECT_EQ(ext->CopyNetworkValues(device.set, device.Device()), c.copied);
    EXPECT_EQ(Value(Driver(instance) + "\\DeviceData", "PortID") != "<none>", c.copied);
    // Empty in both cases for different reasons: the first device has no host name to copy, and
    // the second has one that must stay where it is.
    EXPECT_EQ(Value(Driver(instance) + "\\DeviceData", "NetworkHostName"), "<none>");
  }
}

TEST_F(Registration, ClearingTheFlagsRemovesOnlyWhatNoOtherModelUses) {
  const std::string flags = "Software\\Orvane\\kqd\\c32\\kqd";
  ext->SetPnPFinished();
  EXPECT_EQ(Value(flags, "_PnPFinishedEvent", KEY_WOW64_32KEY), "1");
  EXPECT_EQ(Value(flags, "kqd5130", KEY_WOW64_32KEY), "1");
  EXPECT_EQ(Value("Software\\Orvane\\kqd\\c32", "kqd_PNPFinishedEvent_99", KEY_WOW64_32KEY), "");

  // Another model installed: only this model's value goes.
  CSetupExtension::WriteRegString(HKEY_LOCAL_MACHINE, "Software\\WOW6432Node\\Orvane\\kqd\\c32\\kqd", "kqd9000", "1");
  // With kqd9000 still present the key has another user, so only kqd5130 may be deleted.
  ext->ClearPnPFinished();
  EXPECT_EQ(Value(flags, "kqd5130", KEY_WOW64_32KEY), "<none>");
  EXPECT_EQ(Value(flags, "kqd9000", KEY_WOW64_32KEY), "1");

  // This model alone: the chain goes, as far as it can.
  ext->SetPnPFinished();
  HKEY key;
  // Takes the other model's value away by hand, which leaves this model as the only user of the
  // key.
  RegOpenKeyExA(HKEY_LOCAL_MACHINE, flags.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key);
  RegDeleteValueA(key, "kqd9000");
  RegCloseKey(key);
  // WriteRegString takes no view, so the path spells out WOW6432Node to reach the key that the
  // 32-bit view shows. The extra subkey keeps c32 from being empty.
  CSetupExtension::WriteRegString(HKEY_LOCAL_MACHINE, "Software\\WOW6432Node\\Orvane\\kqd\\c32\\other", "v", "1");
  ext->ClearPnPFinished();
  // The innermost key is deleted, but c32 still has a subkey, and the registry does not delete a
  // key that has one.
  EXPECT_FALSE(KeyExists(flags, KEY_WOW64_32KEY));
  EXPECT_TRUE(KeyExists("Software\\Orvane\\kqd\\c32", KEY_WOW64_32KEY));

  // With the extra subkey gone, the next clearing can go up through c32 and kqd. It must stop
  // below the maker's key, which other software may share.
  RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvane\\kqd\\c32\\other", KEY_WOW64_32KEY, 0);
  ext->SetPnPFinished();
  ext->ClearPnPFinished();
  EXPECT_FALSE(KeyExists("Software\\Orvane\\kqd", KEY_WOW64_32KEY));
  EXPECT_TRUE(KeyExists("Software\\Orvane", KEY_WOW64_32KEY));
  EXPECT_TRUE(Logged("dwIndex = 2"));
  // c32 kept its other subkey, so the chain stopped there.
  EXPECT_TRUE(Logged(" while removing Software\\Orvane\\kqdc32\n"));
}

TEST_F(Registration, TheContextManagerIsToldOfTheNewDevice) {
  ASSERT_TRUE(lumora::InstallModule("C:\\Windows\\system32\\ctxmgr.dll", CTXMGR_MODULE));
  HMODULE server = LoadLibraryA("ctxmgr.dll");
  ASSERT_NE(server, nullptr);
  // Registering the server enters its class in the registry, where CoCreateInstance looks it up;
  // loading the module alone would not be enough.
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(server, "DllRegisterServer"));
  ASSERT_EQ(reg(), S_OK);
  // On a thread without COM, as on Windows 2000.
  EXPECT_TRUE(ext->RefreshContextManager("#M#D#abc"));
  // The server's own record shows that the identity arrived unchanged and that the 1 handed out by
  // BeginNewContext was given back to EndNewContext.
  EXPECT_EQ(lumora::test::ReadHostFile(*lumora::HostPath("C:\\Windows\\Temp\\ctxmgr_calls.txt")),
            "BeginNewContext \"#M#D#abc\" \"\" \"\" -> 1\nEndNewContext 1\n");
  EXPECT_TRUE(Logged("CoCreateInstance succeeded in RefreshContextManager\n"
                     "pICtxMgr->BeginNewContext succeeded in RefreshContextManager\n"
                     "pICtxMgr->EndNewContext succeeded in RefreshContextManager\n"));
  FreeLibrary(server);
}

TEST_F(Registration, WithoutTheContextManagerRegistrationGoesOn) {
  Add(kScanner);
  EXPECT_TRUE(Register(kScanner));
  // The number is 0x80040154, REGDB_E_CLASSNOTREG, printed as a signed value: no server is
  // registered in this test. The failure is logged and Register still returns TRUE.
  EXPECT_TRUE(Logged("CoCreateInstance failed RefreshContextManager\nCoCreateInstance returned: -2147221164\n"));
  EXPECT_EQ(Value(Driver("0000") + "\\DeviceData", "TwainDS"), "Lumora 5130 Document TWAIN");
}

TEST_F(Registration, TheSerialIsFoundByTheWholeInstanceNumber) {
  Add("USB\\VID_F3A1&PID_5130\\SNA");
  Add("USB\\VID_F3A1&PID_5130\\SNB");
  // Of the numbers tried next, 0800, 2092 and 8002 occur in the class GUID, and 000 is the start
  // of both real instance numbers. A search for part of the driver text would accept them all.
  std::string serial;
  // Digits of the class GUID are no instance number.
  for (const char* other : {"0800", "2092", "8002", "000"}) EXPECT_FALSE(ext->FindDeviceSerial(other, &serial));
  ASSERT_TRUE(ext->FindDeviceSerial("0001", &serial));
  EXPECT_EQ(serial, "SNB");
  // Register is not called in this test, so the lookup itself writes Index, and only for the
  // device it found.
  EXPECT_EQ(Value(Hardware("USB\\VID_F3A1&PID_5130\\SNB"), "Index"), "0001");
  EXPECT_EQ(Value(Hardware("USB\\VID_F3A1&PID_5130\\SNA"), "Index"), "<none>");
}

TEST_F(Registration, DeviceDataSettingsKeepOrDefault) {
  // Added without WriteInfValues, so the device has no DeviceData yet.
  const std::string instance = lumora::AddImageDevice(Scanner());
  ext->m_TwainDSmodule = "kept";
  ext->m_InstallCLSID = "kept";
  DeviceRef device(kScanner);
  // Missing values leave the module and the CLSID as they were, but the registry path is set to
  // its default.
  ext->LoadDeviceDataSettings(device.set, device.Device());
  EXPECT_EQ(ext->m_TwainDSmodule, "kept");
  EXPECT_EQ(ext->m_InstallCLSID, "kept");
  EXPECT_EQ(ext->m_InstallRegPath, "Software\\Orvane\\Vistrel");
  WriteInfValues(kScanner, instance);
  // Once the INF values exist, reading by instance number replaces both the kept text and the
  // default.
  ext->LoadInstanceDataSettings(instance);
  EXPECT_EQ(ext->m_TwainDSmodule, "kqtwainsrc");
  EXPECT_EQ(ext->m_InstallRegPath, "Software\\Orvane\\Lumora");
  EXPECT_TRUE(ext->ReadDeviceSettings(device.set, device.Device()));
}

TEST_F(Registration, OutsideTextNeverReachesOtherKeysOrFolders) {
  PutGenericSource();
  // A backslash in the description: the tree is refused, the rest goes on.
  Add(kScanner, "Lumora\\..\\5130");
  // Registration reports success although the tree was refused, because the steps that do not use
  // the description as a path still run.
  EXPECT_TRUE(Register(kScanner));
  // Used as a path, the description would have created a key named Lumora here.
  EXPECT_FALSE(KeyExists("Software\\Orvane\\Vistrel\\Lumora", KEY_WOW64_32KEY));
  // The identity is stored as a value and not as a key name, so its backslashes do no harm and are
  // kept.
  EXPECT_EQ(Value(Driver("0000") + "\\DeviceData", "QorDeviceID"), "#Orvane#Lumora\\..\\5130#SN5130A");
  // An empty serial.
  EXPECT_FALSE(ext->WriteDeviceInstanceTree("Orvane", "Lumora 5130", "", "0000"));
  // The refusal comes before any key is created, so not even the description key is left behind.
  EXPECT_FALSE(KeyExists("Software\\Orvane\\Vistrel\\Lumora 5130", KEY_WOW64_32KEY));
  // An instance number that is not four digits.
  lumora::ImageDevice odd = Scanner("USB\\VID_F3A1&PID_5130\\ODD");
  // Four characters long but not all digits, so a check of the length alone would let it pass.
  odd.instance = "12a4";
  lumora::AddImageDevice(odd);
  WriteInfValues(odd.instanceId, "12a4");
  std::string instance;
  DeviceRef device(odd.instanceId);
  EXPECT_FALSE(ext->GetImageClassInstance(device.set, device.Device(), &instance));
  // The device is skipped without an error: the call returns TRUE, yet no identity and no data
  // source folder are written for it.
  EXPECT_TRUE(ext->RegisterDevice(device.set, device.Device()));
  EXPECT_EQ(Value(Driver("12a4") + "\\DeviceData", "QorDeviceID"), "<none>");
  EXPECT_FALSE(Exists(TwainFile("kqql_12a4")));
  // This would be the folder's name if the refused number were used as empty text.
  EXPECT_FALSE(Exists(TwainFile("kqql_")));
  EXPECT_TRUE(Logged("Device instance key refused: \"Orvane\" \"Lumora\\..\\5130\" \"SN5130A\""));
  EXPECT_TRUE(Logged("Image class instance number refused: \"12a4\""));
}

}  // namespace
