/*
 * Checks how CDriverCalls walks the imaging devices, reads their instance numbers and finds their
 * friendly names. The fixture registers three devices before each test, and Walk turns one pass
 * over them into a list of numbers that a test can compare. A test that needs an extra device, a
 * failing index or another Windows version sets it up before it creates its CDriverCalls. Where
 * the steps of the walk matter, the log is read after the logger has been destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CDriverCalls.h"
#include "CLogger.h"
#include "setup_test_log.h"
#include "sysroot_fixture.h"
#include "windows.h"

namespace {

// The three devices get the instance numbers "0000" to "0002" in the order they are added.
class DriverCalls : public testing::Test {
 protected:
  void SetUp() override {
    for (int n = 0; n < 3; ++n) {
      lumora::ImageDevice device;
      device.instanceId = "USB\\VID_04A5&PID_2130\\SERIAL" + std::to_string(n);
      device.mfg = "Orvane";
      device.description = "Lumora 5130";
      // Only the first device has the property, so the friendly name test can tell a name from the
      // property from one out of the registry.
      if (n == 0) device.friendlyName = "Lumora 5130 #1";
      m_instances.push_back(lumora::AddImageDevice(device));
    }
  }

  // The instance numbers one walk of the list gives.
  static std::vector<std::string> Walk(CDriverCalls& calls, CLogger* log) {
    std::vector<std::string> seen;
    SP_DEVINFO_DATA device{};
    // SetupAPI tells the structure's version by this size and refuses a record in which it is not
    // set.
    device.cbSize = sizeof device;
    while (calls.EnumImagingDevices(&device, true, log)) {
      char instance[8];
      EXPECT_TRUE(calls.GetDriverInstance(&device, instance, sizeof instance, false, nullptr));
      seen.emplace_back(instance);
    }
    return seen;
  }

  std::vector<std::string> m_instances;
};

TEST_F(DriverCalls, WalksEveryDeviceAndStartsOverAtTheEnd) {
  CDriverCalls calls;
  EXPECT_EQ(Walk(calls, nullptr), (std::vector<std::string>{"0000", "0001", "0002"}));
  // The same object walks again, which works only if the call that returned false also put the
  // index back to the start.
  EXPECT_EQ(Walk(calls, nullptr), (std::vector<std::string>{"0000", "0001", "0002"}));
}

TEST_F(DriverCalls, AnInstanceNumberTooLongForTheBufferIsRefusedNotCut) {
  lumora::ImageDevice device;
  device.instanceId = "USB\\VID_04A5&PID_2130\\SERIAL9";
  device.description = "Lumora 5130";
  // Five digits need six bytes with the NUL, so a size of 5 must be refused and 6 is the smallest
  // that works.
  device.instance = "00010";
  ASSERT_EQ(lumora::AddImageDevice(device), "00010");
  struct Case {
    DWORD size;
    bool found;
  };
  for (const Case& c : {Case{5, false}, Case{6, true}}) {
    CDriverCalls calls;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    std::vector<std::string> seen;
    while (calls.EnumImagingDevices(&info, false, nullptr)) {
      char instance[8] = "x";
      // The method is told c.size and not the array's real 8 bytes, so a limit that is ignored
      // shows up as a wrong result without running past the array.
      if (calls.GetDriverInstance(&info, instance, c.size, false, nullptr)) seen.emplace_back(instance);
    }
    // "0001" appears once, as its own device's number, never as a cut "00010".
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "0001"), 1) << c.size;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "00010"), c.found ? 1 : 0) << c.size;
  }
}

TEST_F(DriverCalls, SkipsAnEnumerationHoleAndEndsAtNoMoreItems) {
  // Index 1 fails with error 13, which is not the end of the list, so the walk has to go on to
  // index 2. Index 3 lies past the last device and ends it.
  lumora::SetDeviceEnumerationFailure(1, ERROR_INVALID_DATA);
  std::vector<std::string> seen;
  {
    // The inner block destroys the logger before the file is read.
    CLogger log("_coInst.log");
    CDriverCalls calls;
    seen = Walk(calls, &log);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"0000", "0002"}));
  EXPECT_NE(setup_test::TempFile("_coInst.log")
                .find("SetupDiEnumDeviceInfo returned 1, m_idx = 0\r\n"
                      "SetupDiEnumDeviceInfo returned 0, m_idx = 1\r\n"
                      " EnumImagingDevices non-terminating error, GetLastError returned 13\r\n"
                      "SetupDiEnumDeviceInfo returned 1, m_idx = 2\r\n"
                      "SetupDiEnumDeviceInfo returned 0, m_idx = 3\r\n"
                      "EnumImagingDevices terminating condition, m_idx = 3\r\n"),
            std::string::npos);
}

TEST_F(DriverCalls, AListThatFailsEverywhereEndsAfterIndex1001) {
  // More indexes fail than the walk may try, so it has to stop by its own limit. Without one it
  // would run on to index 1100, the first that is not set to fail, and the log would show that
  // number.
  for (DWORD i = 0; i < 1100; ++i) lumora::SetDeviceEnumerationFailure(i, ERROR_INVALID_DATA);
  {
    CLogger log("_coInst.log");
    CDriverCalls calls;
    EXPECT_TRUE(Walk(calls, &log).empty());
  }
  EXPECT_NE(setup_test::TempFile("_coInst.log").find("EnumImagingDevices terminating condition, m_idx = 1001\r\n"),
            std::string::npos);
}

TEST_F(DriverCalls, FriendlyNameFromThePropertyOrTheClassKey) {
  // Devices 1 and 2 have no friendly name property; their keys do.
  HKEY key;
  // Both keys belong to number 0001: the first is the class key of NT systems, the second that of
  // Windows 9x. Their different names show which one was read. Number 0002 gets no key here, so
  // its lookup is expected to fail.
  for (const char* path : {"System\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001",
                           "System\\CurrentControlSet\\Services\\Class\\Image\\0001"}) {
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, path, &key), ERROR_SUCCESS);
    const std::string name = std::string(path).find("Services") != std::string::npos ? "9x name" : "class name";
    RegSetValueExA(key, "FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   static_cast<DWORD>(name.size() + 1));
    RegCloseKey(key);
  }
  struct Case {
    DWORD platform, major, minor;
    DWORD index;
    bool found;
    const char* name;
  };
  constexpr Case kCases[] = {
      {VER_PLATFORM_WIN32_NT, 6, 0, 0, true, "Lumora 5130 #1"},  // the property
      {VER_PLATFORM_WIN32_NT, 5, 1, 1, true, "class name"},      // XP falls back to the class key
      {VER_PLATFORM_WIN32_NT, 5, 0, 0, false, ""},              // 2000 reads only the class key
      {VER_PLATFORM_WIN32_NT, 5, 0, 1, true, "class name"},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1, true, "9x name"},
      {VER_PLATFORM_WIN32_NT, 6, 1, 2, false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.major * 100 + c.minor) + " device " + std::to_string(c.index));
    lumora::MachineInfo machine;
    machine.platform = c.platform;
    machine.major = c.major;
    machine.minor = c.minor;
    lumora::SetMachine(machine);
    CDriverCalls calls;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(SetupDiGetClassDevsA(&GUID_DEVCLASS_IMAGE, nullptr, nullptr, 0), 0, &device));
    // The walk has to be stepped index + 1 times: for index 1 the second call leaves device "0001"
    // in the record.
    for (DWORD i = 0; i <= c.index; ++i) ASSERT_TRUE(calls.EnumImagingDevices(&device, false, nullptr));
    // The old text must be gone even after a failure, where the expected name is empty.
    char name[64] = "stale";
    EXPECT_EQ(calls.GetFriendlyName(&device, name, sizeof name, false, nullptr), c.found);
    EXPECT_STREQ(name, c.name);
  }
}

}  // namespace
