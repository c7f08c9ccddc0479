/*
 * Checks that Vista and later systems are recognised by platform as well as by number, even with
 * an overlong service pack text.
 */
#include <gtest/gtest.h>

#include "COsInfo.h"
#include "windows.h"

namespace {

TEST(WideOsInfo, TellsVistaAndLaterSystems) {
  struct Case {
    DWORD platform, major, minor;
    bool vista, later;
  };
  // The last row gives a 9x platform the number 601, which would pass for later than Vista if both
  // platforms shared one field.
  constexpr Case kCases[] = {
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, false, false}, {VER_PLATFORM_WIN32_NT, 5, 1, false, false},
      {VER_PLATFORM_WIN32_NT, 6, 0, true, false},        {VER_PLATFORM_WIN32_NT, 6, 1, false, true},
      {VER_PLATFORM_WIN32_WINDOWS, 6, 1, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.major * 100 + c.minor);
    lumora::MachineInfo machine;
    machine.platform = c.platform;
    machine.major = c.major;
    machine.minor = c.minor;
    machine.csdVersion = std::string(100, 'S');  // longer than the class keeps
    lumora::SetMachine(machine);
    const COsInfo os;
    EXPECT_EQ(os.IsVista(), c.vista);
    EXPECT_EQ(os.IsLaterThanVista(), c.later);
  }
}

}  // namespace
