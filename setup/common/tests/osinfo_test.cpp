/*
 * Runs the predicates of COsInfo on a table of simulated Windows versions and compares the names
 * of those that hold with an expected text. Each machine is set before the COsInfo is built,
 * because the constructor reads the version. Comparing the whole text also catches a predicate
 * that holds where it should not.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "COsInfo.h"
#include "windows.h"

namespace {

// Pairs a predicate with the name it has in the expected texts.
struct Predicate {
  const char* name;
  bool (COsInfo::*test)() const;
};
// The order here is the order of the names in the result, so the texts in kMachines must follow
// it. A predicate added here must also be added to the text of each machine on which it holds.
constexpr Predicate kPredicates[] = {
    {"Win98", &COsInfo::IsWin98},
    {"Win98SE", &COsInfo::IsWin98SE},
    {"Win98Any", &COsInfo::IsWin98Any},
    {"WinMe", &COsInfo::IsWinMe},
    {"Win2000", &COsInfo::IsWin2000},
    {"WinXP", &COsInfo::IsWinXP},
    {"XP64", &COsInfo::IsXP64},
    {"Vista", &COsInfo::IsVista},
    {"LaterThanVista", &COsInfo::IsLaterThanVista},
    {"HasWow64", &COsInfo::HasWow64},
    {"XPWithWow64", &COsInfo::IsXPWithWow64},
    {"XPWithoutWow64", &COsInfo::IsXPWithoutWow64},
    {"XP64WithWow64", &COsInfo::IsXP64WithWow64},
    {"XP64WithoutWow64", &COsInfo::IsXP64WithoutWow64},
    {"VistaOrLaterWithWow64", &COsInfo::IsVistaOrLaterWithWow64},
    {"VistaOrLaterWithoutWow64", &COsInfo::IsVistaOrLaterWithoutWow64},
    {"Admin", &COsInfo::IsAdmin},
};

std::string TruePredicates(const COsInfo& os) {
  std::string names;
  for (const auto& p : kPredicates) {
    // Names are joined by single spaces, and a system on which nothing holds gives an empty text,
    // such as NT 4 without IsWow64Process.
    if ((os.*p.test)()) names += std::string(names.empty() ? "" : " ") + p.name;
  }
  return names;
}

// One simulated system with two expected texts, since the same version is tried with and without
// IsWow64Process.
struct Machine {
  const char* system;
  DWORD platform, major, minor;
  const char* csd;
  const char* withWow64;     // the true predicates, the user no administrator
  const char* withoutWow64;
};

// Every version the layer can report; on NT the user is no administrator, so
// only Windows 9x answers IsAdmin.
constexpr Machine kMachines[] = {
    {"Win32s", VER_PLATFORM_WIN32s, 3, 10, "", "HasWow64", ""},
    {"95", VER_PLATFORM_WIN32_WINDOWS, 4, 0, "", "HasWow64", ""},
    {"98", VER_PLATFORM_WIN32_WINDOWS, 4, 10, "", "Win98 Win98Any HasWow64 Admin", "Win98 Win98Any Admin"},
    {"98 SE", VER_PLATFORM_WIN32_WINDOWS, 4, 10, " A ", "Win98SE Win98Any HasWow64 Admin", "Win98SE Win98Any Admin"},
    {"98, text beginning with \" A \"", VER_PLATFORM_WIN32_WINDOWS, 4, 10, " A B", "Win98 Win98Any HasWow64 Admin",
     "Win98 Win98Any Admin"},
    {"Me", VER_PLATFORM_WIN32_WINDOWS, 4, 90, "", "WinMe HasWow64 Admin", "WinMe Admin"},
    {"NT 4", VER_PLATFORM_WIN32_NT, 4, 0, "", "HasWow64", ""},
    {"2000", VER_PLATFORM_WIN32_NT, 5, 0, "", "Win2000 HasWow64", "Win2000"},
    {"XP", VER_PLATFORM_WIN32_NT, 5, 1, "", "WinXP HasWow64 XPWithWow64", "WinXP XPWithoutWow64"},
    {"2003", VER_PLATFORM_WIN32_NT, 5, 2, "", "XP64 HasWow64 XP64WithWow64", "XP64 XP64WithoutWow64"},
    {"Vista", VER_PLATFORM_WIN32_NT, 6, 0, "", "Vista HasWow64 VistaOrLaterWithWow64",
     "Vista VistaOrLaterWithoutWow64"},
    {"7", VER_PLATFORM_WIN32_NT, 6, 1, "", "LaterThanVista HasWow64 VistaOrLaterWithWow64",
     "LaterThanVista VistaOrLaterWithoutWow64"},
    {"10", VER_PLATFORM_WIN32_NT, 10, 0, "", "LaterThanVista HasWow64 VistaOrLaterWithWow64",
     "LaterThanVista VistaOrLaterWithoutWow64"},
};

TEST(OsInfo, PredicatesOverEveryVersionWithAndWithoutIsWow64Process) {
  for (const auto& m : kMachines) {
    // Both settings are tried even on systems such as 95, which shows that HasWow64 follows the
    // presence of the call and not the version.
    for (bool wow64 : {true, false}) {
      SCOPED_TRACE(std::string(m.system) + (wow64 ? " with" : " without") + " IsWow64Process");
      lumora::MachineInfo machine;
      machine.platform = m.platform;
      machine.major = m.major;
      machine.minor = m.minor;
      machine.csdVersion = m.csd;
      machine.isAdministrator = false;
      machine.hasIsWow64Process = wow64;
      lumora::SetMachine(machine);
      // The left side is a std::string, so the texts are compared and not their addresses.
      EXPECT_EQ(TruePredicates(COsInfo()), wow64 ? m.withWow64 : m.withoutWow64);
    }
  }
}

TEST(OsInfo, AnAdministratorOnNtIsAdmin) {
  lumora::MachineInfo machine;  // Vista, an administrator
  lumora::SetMachine(machine);
  // Vista is no 9x system, so true can only come from opening the service manager.
  EXPECT_TRUE(COsInfo().IsAdmin());
}

}  // namespace
