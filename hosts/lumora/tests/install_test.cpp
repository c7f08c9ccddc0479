// lumora install on an empty system root, twice, and what the other commands
// say while no imaging driver is built.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "sysroot_fixture.h"
#include "registry_text.h"
#include "win/registry.h"

namespace {

struct CommandRun {
  int rc;
  std::string out;
};

CommandRun Lumora(const std::string& args) {
  setenv("LUMORA_SYSROOT", lumora::test::TestRoot().c_str(), 1);
  std::string cmd = std::string("'") + LUMORA_PROGRAM + "' " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  int status = p ? pclose(p) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string Registry() {
  return lumora::test::ExportWithoutTimes(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet") +
         lumora::test::ExportWithoutTimes(HKEY_LOCAL_MACHINE, "Software\\Classes");
}

TEST(LumoraInstall, PreparesAnEmptyRootAndAgainChangesNothing) {
  // The scanner the install attaches is detached however the test ends.
  struct Detach {
    ~Detach() { Lumora("emu detach"); }
  } detach;
  CommandRun first = Lumora("install");
  ASSERT_EQ(first.rc, 0) << first.out;
  EXPECT_NE(first.out.find("scanner: attached at \\\\.\\usbscan0"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("device: Orvane Lumora 5130, Image class instance 0000"), std::string::npos);
  const std::string registry = Registry();
  EXPECT_TRUE(std::filesystem::exists(lumora::test::TestRoot() / "drive_c/Windows/inf/imgdrv.inf"));

  CommandRun second = Lumora("install");
  EXPECT_EQ(second.rc, 0) << second.out;
  EXPECT_NE(second.out.find("scanner: already attached"), std::string::npos);
  EXPECT_EQ(Registry(), registry);

  CommandRun devices = Lumora("devices");
  EXPECT_NE(devices.out.find("0000  Orvane Lumora 5130  on \\\\.\\usbscan0"), std::string::npos) << devices.out;
  CommandRun scan = Lumora("scan --source duplex --batch -o page.bmp");
  EXPECT_EQ(scan.rc, 1);
  EXPECT_NE(scan.out.find("no imaging driver is installed"), std::string::npos) << scan.out;
  EXPECT_EQ(Lumora("scan --source sideways").rc, 2);
}

}  // namespace
