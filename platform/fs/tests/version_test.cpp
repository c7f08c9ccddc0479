/*
 * Checks the version queries first against the default machine, then against one described through
 * SetMachine. The description lives in the test root and not in the process, so a forked child
 * must see it too, and the second test has to put the defaults back for whatever runs after it.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "win/errors.h"
#include "win/version.h"

TEST(GetVersionEx, DefaultsToVistaAndChecksTheRecordSize) {
  OSVERSIONINFOEXA ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExA(&ex));
  EXPECT_EQ(ex.dwMajorVersion, 6u);
  EXPECT_EQ(ex.dwMinorVersion, 0u);
  EXPECT_EQ(ex.dwBuildNumber, 6000u);
  EXPECT_EQ(ex.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);

  // The A call accepts exactly 148 and 156 bytes: 147 is one short, 152 lies between them, and 276
  // is the plain W size.
  for (DWORD size : {0u, 147u, 152u, 276u}) {
    OSVERSIONINFOEXA bad{};
    bad.dwOSVersionInfoSize = size;
    EXPECT_FALSE(GetVersionExA(&bad)) << size;
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  }
  for (DWORD size : {148u, 284u}) {  // the plain A form; the EX W form
    // The largest of the four records, so it has room for either size claimed here.
    OSVERSIONINFOEXW w{};
    w.dwOSVersionInfoSize = size;
    EXPECT_EQ(size == 148u ? GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&w)) : GetVersionExW(&w), TRUE);
  }
}

TEST(GetVersionEx, AnswersTheMachineOfTheRootInEveryProcess) {
  lumora::MachineInfo me;
  me.major = 4;
  me.minor = 10;
  me.build = 2222;
  me.platform = VER_PLATFORM_WIN32_WINDOWS;
  me.csdVersion = " A ";
  me.isAdministrator = false;
  me.hasIsWow64Process = false;
  lumora::SetMachine(me);

  OSVERSIONINFOA a{};
  a.dwOSVersionInfoSize = sizeof a;
  ASSERT_TRUE(GetVersionExA(&a));
  EXPECT_EQ(a.dwMajorVersion * 100 + a.dwMinorVersion, 410u);
  EXPECT_STREQ(a.szCSDVersion, " A ");  // blanks kept: 98 SE
  OSVERSIONINFOEXW w{};
  w.dwOSVersionInfoSize = sizeof w;
  ASSERT_TRUE(GetVersionExW(&w));
  EXPECT_EQ(std::u16string(w.szCSDVersion), u" A ");
  EXPECT_FALSE(lumora::CurrentMachine().isAdministrator);

  pid_t child = fork();
  if (child == 0) {
    auto m = lumora::CurrentMachine();
    // Leaves without running the exit handlers or flushing the output buffers inherited from the
    // test program.
    _exit(m.major == 4 && m.minor == 10 && !m.hasIsWow64Process ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  lumora::SetMachine({});
}
