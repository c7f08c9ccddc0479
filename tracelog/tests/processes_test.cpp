/*
 * Forks real processes that meet at one log file, since threads alone would not exercise the
 * semaphore between processes. The first test lets two children append at the same time, then
 * splits the file at its NULs and checks every entry. The second has a child take the file's
 * semaphore and keep it, and expects the parent's line to be written regardless.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <string>

#include "lumora/sysroot.h"
#include "sysroot_fixture.h"
#include "trace_fixture.h"

namespace {

constexpr const char* kLogPath = "C:\\Windows\\Temp\\shared.log";

std::string ReadLog() { return lumora::test::ReadHostFile(*lumora::HostPath(kLogPath)); }

}  // namespace

TEST(TraceProcesses, TwoProcessesAppendWholeEntriesInTurn) {
  std::error_code ec;
  std::filesystem::remove(*lumora::HostPath(kLogPath), ec);
  tracetest::WriteTraceSettings(1, 0xF00000FF, 1, kLogPath);
  // Taken before the fork, so both children start with a copy of the same settings.
  tracetest::ScopedSettings settings;
  constexpr int kEntries = 150;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    if (children[c] == 0) {
      CLog log;
      for (int i = 0; i < kEntries; ++i) log.Printf("child %d entry %d %s", c, i, std::string(200, 'a' + c).c_str());
      // Leaves without running the test program's exit handlers or returning into the parent's
      // part of the test.
      _exit(0);
    }
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string text = ReadLog();
  std::set<std::string> seen;
  size_t start = 0;
  for (size_t nul = text.find('\0'); nul != std::string::npos; start = nul + 1, nul = text.find('\0', start)) {
    std::string entry = text.substr(start, nul - start);
    size_t at = entry.find("child ");
    ASSERT_NE(at, std::string::npos) << entry;
    std::string line = entry.substr(at);
    int c = line[6] - '0';
    // Whole and not interleaved: the line is exactly the text one child wrote.
    std::string tail = std::string(200, 'a' + c) + "\r\n";
    ASSERT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    // Position 14 is the first digit of the entry number, so the key is, for example, "child 0
    // entry 37". A lost entry leaves the set below 300.
    seen.insert(line.substr(0, line.find(' ', 14)));
  }
  EXPECT_EQ(seen.size(), 2u * kEntries);
}

TEST(TraceProcesses, AHungOrDeadLockHolderDoesNotStopTheWriter) {
  lumora::clock::UseTestClock();
  tracetest::WriteTraceSettings(1, 0xF00000FF, 1, kLogPath);
  tracetest::ScopedSettings settings;
  char name[MAX_PATH];
  LockNameForPath(kLogPath, name, sizeof(name));
  // A semaphore, unlike a mutex, is not handed on when its holder dies, so both passes leave the
  // writer facing a count of zero.
  for (bool dies : {false, true}) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
      HANDLE sem = CreateSemaphoreA(nullptr, 1, 1, name);
      WaitForSingleObject(sem, INFINITE);
      (void)!write(ready[1], "x", 1);
      if (dies) _exit(0);  // never gives the count back
      pause();
      _exit(0);
    }
    char c;
    // Blocks until the child has the semaphore; without this the writer could get there first.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    CLog log;
    log.Printf("written while %s", dies ? "the holder is dead" : "the holder hangs");
    // A child that has already exited keeps its process id until waitpid, so the signal cannot
    // reach another process.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
  }
  std::string text = ReadLog();
  EXPECT_NE(text.find("written while the holder hangs"), std::string::npos);
  EXPECT_NE(text.find("written while the holder is dead"), std::string::npos);
}
