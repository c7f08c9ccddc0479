// The upgrade host: setup's order of calls, what it reads back and what the
// program prints.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lumora/sysroot.h"
#include "sysroot_fixture.h"
#include "upgrade_host.h"

namespace {

using lumora::upgrade::RunUpgrade;
using lumora::upgrade::UpgradeOptions;

// Returns the export names in call order and checks on the way that each returned ERROR_SUCCESS.
// EXPECT does not stop the loop, so one failing export still leaves the full list to compare.
std::vector<std::string> Names(const lumora::upgrade::UpgradeRecord& record) {
  std::vector<std::string> names;
  for (const auto& c : record.calls) {
    EXPECT_EQ(c.result, ERROR_SUCCESS) << c.name;
    names.push_back(c.name);
  }
  return names;
}

TEST(UpgradeHost, CallsTheExportsInSetupsOrderAndReadsBackTheFiles) {
  UpgradeOptions options;
  options.module = lumora::WindowsPath(MIGRATE_MODULE);
  // The trailing backslash is deliberate: the expected paths below hold a single one before
  // migrate.inf, so neither RunUpgrade nor Report may add another.
  options.workingDir = "C:\\UPGRADE\\WORK\\";  // made by the host
  options.answerFile = "C:\\UPGRADE\\UNATTEND.TXT";
  // Two users make both per-user exports appear twice in a row, which gives nine calls from seven
  // exports.
  options.users = {"Anna", "Ben"};
  const auto record = RunUpgrade(options);
  // Stops here when the DLL did not load, since the rest of the record would be empty.
  ASSERT_TRUE(record.loaded);
  EXPECT_EQ(Names(record), (std::vector<std::string>{"QueryVersion", "Initialize9x", "MigrateUser9x", "MigrateUser9x",
                                                     "MigrateSystem9x", "InitializeNT", "MigrateUserNT",
                                                     "MigrateUserNT", "MigrateSystemNT"}));
  EXPECT_EQ(record.productId, "QOR 1.0");
  EXPECT_EQ(record.dllVersion, 1u);
  EXPECT_FALSE(record.codePages);
  EXPECT_TRUE(record.exeNames.empty());
  EXPECT_STREQ(record.vendor.CompanyName, "Orvane");
  // rfind with position 0 is a prefix test: the file must begin with these lines, whatever
  // follows.
  EXPECT_EQ(record.migrateInf.rfind("[Handled]\r\nHKLM\\Enum\\USB\\VID_2F1D&PID_0101\\=Registry\r\n", 0), 0u);
  EXPECT_NE(record.answerFile.find("\"USB\\VID_2F1D&PID_0203\"=C:\\UPGRADE\\WORK\\kqzold03.inf\r\n"),
            std::string::npos)
      << record.answerFile;

  const std::string report = lumora::upgrade::Report(record, options);
  // The two "---" entries run from the heading into the first section name, so they also show that
  // the file text follows directly.
  for (const char* line : {"QueryVersion returned 0\n", "MigrateSystemNT returned 0\n", "product id: QOR 1.0\n",
                           "executables: (none)\n", "support number: \n", "--- C:\\UPGRADE\\WORK\\migrate.inf\n[Handled]",
                           "--- C:\\UPGRADE\\UNATTEND.TXT\n[DeviceDrivers]"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  }
}

// The empty call list shows that no export ran before the module was refused.
TEST(UpgradeHost, AModuleWithoutTheExportsIsRefused) {
  UpgradeOptions options;
  options.module = "C:\\Windows\\system32\\nothing.dll";
  const auto record = RunUpgrade(options);
  EXPECT_FALSE(record.loaded);
  EXPECT_TRUE(record.calls.empty());
  EXPECT_NE(lumora::upgrade::Report(record, options).find("is no migration DLL"), std::string::npos);
}

// rc is the exit code, or -1 when the program did not exit normally; out holds stdout and stderr
// together.
struct ProgramRun {
  int rc;
  std::string out;
};

// args goes through the shell, so a caller must quote Windows paths to keep their backslashes.
// LUMORA_SYSROOT is set first because the child inherits it.
ProgramRun RunUpgradeProgram(const std::string& args) {
  setenv("LUMORA_SYSROOT", lumora::test::TestRoot().c_str(), 1);
  FILE* p = popen((std::string("'") + UPGRADE_PROGRAM + "' " + args + " 2>&1").c_str(), "r");
  std::string out;
  char buf[512];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  // A failed popen gives -1, which does not count as a normal exit, so rc becomes -1 as well.
  const int status = p ? pclose(p) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(UpgradeHost, TheProgramPrintsWhatTheDllWrote) {
  // Neither --work nor --answer is given, so the C:\SETUP paths below come from the defaults in
  // UpgradeOptions.
  const ProgramRun run = RunUpgradeProgram("--module '" + lumora::WindowsPath(MIGRATE_MODULE) + "' --language 0x0411");
  const std::string& out = run.out;
  EXPECT_EQ(run.rc, 0) << out;
  EXPECT_NE(out.find("company: Orvane\n"), std::string::npos) << out;
  EXPECT_NE(out.find("--- C:\\SETUP\\WORK\\migrate.inf\n[Handled]\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\"USB\\VID_2F1D&PID_0101\"=C:\\SETUP\\WORK\\kqdold01.inf\r\n"), std::string::npos) << out;
}

// Covers a word that is no option, a missing value and a language one above the limit of 0xFFFF.
// Each must end with code 2 and put its message before any usage text.
TEST(UpgradeHost, TheProgramNamesWhatIsWrongWithItsArguments) {
  const struct {
    const char* args;
    const char* message;
  } kCases[] = {
      {"extra", "lumora-upgrade: unknown option extra\n"},
      {"--modul x", "lumora-upgrade: unknown option --modul\n"},
      {"--module", "lumora-upgrade: --module needs a value\n"},
      {"--language 0x10000", "lumora-upgrade: bad language 0x10000\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    const ProgramRun run = RunUpgradeProgram(c.args);
    EXPECT_EQ(run.rc, 2);
    EXPECT_EQ(run.out.rfind(c.message, 0), 0u) << run.out;
  }
}

}  // namespace
