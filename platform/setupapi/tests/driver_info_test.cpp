/*
 * Checks the driver side of a device that came with an INF: the selected driver, its detail
 * record, the choice of the install section and the self-registration of modules. SetUp writes
 * kInf as oem3.inf, adds a device that names it and opens a set with that device as m_device. The
 * registration tests walk the same INF through open, section choice, install and close. They read
 * the outcome from a counter in the registry that the test module raises each time it is
 * registered.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lumora/sysroot.h"
#include "sysroot_fixture.h"
#include "windows.h"
#include "win/setupapi.h"

namespace {

// Only the .NT section names modules to register. Of its three module lines two carry flag 1; the
// line with flag 2 must be passed over. Directory 11 is system32 and 10 is the Windows folder,
// here with the subfolder sub.
constexpr char kInf[] =
    "[Version]\r\nSignature=\"$WINDOWS NT$\"\r\nClass=Image\r\n\r\n"
    "[KQ5130]\r\nAddReg=KQ5130.AddReg\r\n\r\n"
    "[KQ5130.NT]\r\nRegisterDlls=KQ5130.Dlls, KQ5130.More\r\n\r\n"
    "[KQ5130.Dlls]\r\n11,,regsvrtest.dll,1\r\n11,,regsvrtest.dll,2\r\n\r\n"
    "[KQ5130.More]\r\n10,sub,regsvrtest.dll,1\r\n\r\n"
    "[Other]\r\nx=1\r\n";

class Driver : public testing::Test {
 protected:
  void SetUp() override {
    lumora::test::WriteRootFile("drive_c/Windows/inf/oem3.inf", kInf);
    lumora::ImageDevice d;
    d.instanceId = "USB\\VID_04A5&PID_2130\\S1";
    d.mfg = "Orvane";
    d.description = "Lumora 5130";
    d.hardwareIds = {"USB\\VID_04A5&PID_2130&REV_0100", "USB\\VID_04A5&PID_2130"};
    d.infPath = "oem3.inf";
    // The undecorated name is stored; finding KQ5130.NT is left to
    // SetupDiGetActualSectionToInstallA.
    d.infSection = "KQ5130";
    lumora::AddImageDevice(d);
    m_set = SetupDiGetClassDevsA(&GUID_DEVCLASS_IMAGE, nullptr, nullptr, 0);
    m_device.cbSize = sizeof m_device;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(m_set, 0, &m_device));
  }
  void TearDown() override { SetupDiDestroyDeviceInfoList(m_set); }

  HDEVINFO m_set = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA m_device{};
};

TEST_F(Driver, TheDetailRecordKeepsItsFixedPartWhenTheIdsDoNotFit) {
  SP_DRVINFO_DATA_V2_A driver{};
  driver.cbSize = sizeof driver;
  ASSERT_TRUE(SetupDiGetSelectedDriverA(m_set, &m_device, &driver));
  EXPECT_STREQ(driver.Description, "Lumora 5130");
  EXPECT_STREQ(driver.MfgName, "Orvane");

  SP_DRVINFO_DETAIL_DATA_A detail{};
  detail.cbSize = sizeof detail;
  DWORD needed = 0;
  // The plain structure has no room for the id list, so the call fails, but the INF path, section
  // and description must be filled in all the same.
  EXPECT_FALSE(SetupDiGetDriverInfoDetailA(m_set, &m_device, &driver, &detail, sizeof detail, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(detail.InfFileName, "C:\\Windows\\inf\\oem3.inf");
  EXPECT_STREQ(detail.SectionName, "KQ5130");
  EXPECT_STREQ(detail.DrvDescription, "Lumora 5130");
  // The hardware id takes 30 characters and a NUL, the compatible id 21 and a NUL, and one more
  // NUL ends the list.
  EXPECT_EQ(needed, offsetof(SP_DRVINFO_DETAIL_DATA_A, HardwareID) + 31 + 22 + 1);

  std::string big(needed, '\0');
  auto* whole = reinterpret_cast<SP_DRVINFO_DETAIL_DATA_A*>(big.data());
  // cbSize stays the size of the structure even in a larger buffer; the buffer's real size is
  // passed separately.
  whole->cbSize = sizeof(SP_DRVINFO_DETAIL_DATA_A);
  ASSERT_TRUE(SetupDiGetDriverInfoDetailA(m_set, &m_device, &driver, whole, needed, nullptr));
  EXPECT_STREQ(whole->HardwareID, "USB\\VID_04A5&PID_2130&REV_0100");
  // The offset skips the first id with its NUL, 31 characters. The length of 23 is the second id
  // with its NUL, 22, and the NUL that ends the list.
  EXPECT_STREQ(whole->HardwareID + whole->CompatIDsOffset, "USB\\VID_04A5&PID_2130");
  EXPECT_EQ(whole->CompatIDsLength, 23u);
}

TEST_F(Driver, ADeviceWithoutAnInfHasNoSelectedDriver) {
  lumora::ImageDevice bare;
  // S0 sorts before S1, so the device without an INF is at index 0 of the set opened below.
  bare.instanceId = "USB\\VID_04A5&PID_2130\\S0";
  lumora::AddImageDevice(bare);
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_IMAGE, nullptr, nullptr, 0);
  SP_DEVINFO_DATA d{};
  d.cbSize = sizeof d;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &d));
  SP_DRVINFO_DATA_V2_A driver{};
  driver.cbSize = sizeof driver;
  EXPECT_FALSE(SetupDiGetSelectedDriverA(set, &d, &driver));
  EXPECT_EQ(GetLastError(), ERROR_NO_DRIVER_SELECTED);
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(Driver, TheDecoratedSectionAndItsSelfRegistrations) {
  HINF inf = SetupOpenInfFileA("C:\\Windows\\inf\\oem3.inf", nullptr, INF_STYLE_WIN4, nullptr);
  ASSERT_NE(inf, INVALID_HANDLE_VALUE);
  char section[256];
  PSTR extension = nullptr;
  ASSERT_TRUE(SetupDiGetActualSectionToInstallA(inf, "KQ5130", section, sizeof section, nullptr, &extension));
  // The INF has no section for one platform only, so the search falls to .NT in a 32-bit and a
  // 64-bit process alike.
  EXPECT_STREQ(section, "KQ5130.NT");
  EXPECT_STREQ(extension, ".NT");
  // Matches [Other] regardless of case, and the name comes back as the caller spelled it. With no
  // decoration the extension is null.
  ASSERT_TRUE(SetupDiGetActualSectionToInstallA(inf, "other", section, sizeof section, nullptr, &extension));
  EXPECT_STREQ(section, "other");
  EXPECT_EQ(extension, nullptr);
  EXPECT_FALSE(SetupDiGetActualSectionToInstallA(inf, "Missing", section, sizeof section, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SECTION_NOT_FOUND);

  // Two lines ask for DllRegisterServer (flag 1), in system32 and Windows\sub.
  ASSERT_TRUE(lumora::InstallModule("C:\\Windows\\system32\\regsvrtest.dll", REGSVR_MODULE));
  ASSERT_TRUE(lumora::InstallModule("C:\\Windows\\sub\\regsvrtest.dll", REGSVR_MODULE));
  ASSERT_TRUE(SetupDiGetActualSectionToInstallA(inf, "KQ5130", section, sizeof section, nullptr, nullptr));
  EXPECT_TRUE(SetupInstallFromInfSectionA(nullptr, inf, section, SPINST_REGSVR, nullptr, nullptr, 0, nullptr, nullptr,
                                          nullptr, nullptr));
  // The second run passes a device set and device as well, which must make no difference to the
  // registration.
  EXPECT_TRUE(SetupInstallFromInfSectionA(nullptr, inf, section, SPINST_REGSVR, nullptr, nullptr, 0, nullptr, nullptr,
                                          m_set, &m_device));
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\SetupApiTest", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD count = 0, size = sizeof count;
  RegQueryValueExA(key, "Registered", nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size);
  RegCloseKey(key);
  // Two runs with two registering lines each give 4; counting the flag 2 line would give 6.
  EXPECT_EQ(count, 4u);
  SetupCloseInfFile(inf);

  EXPECT_EQ(SetupOpenInfFileA("missing.inf", nullptr, INF_STYLE_WIN4, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Driver, AMissingModuleFailsTheRegistration) {
  HINF inf = SetupOpenInfFileA("oem3.inf", nullptr, INF_STYLE_WIN4, nullptr);
  ASSERT_NE(inf, INVALID_HANDLE_VALUE);
  // No module is installed in this test, so loading fails and the call must report it. The error
  // only has to be non-zero, as its exact value comes from the loader.
  EXPECT_FALSE(SetupInstallFromInfSectionA(nullptr, inf, "KQ5130.NT", SPINST_REGSVR, nullptr, nullptr, 0, nullptr,
                                           nullptr, nullptr, nullptr));
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
  SetupCloseInfFile(inf);
}

}  // namespace
