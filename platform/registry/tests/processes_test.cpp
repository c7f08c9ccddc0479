// Several processes on one system root: each sees the others' writes, writers
// of different keys lose nothing, and a writer killed at any moment leaves a
// whole hive with everything it committed.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "registry_fixture.h"

namespace lumora::test {
namespace {

using RegistryProcesses = RegistryTest;

constexpr int kWrites = 40;

// Runs body in a child process; its exit status is 0 when body returned true.
pid_t Spawn(const std::function<bool()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() ? 0 : 1);
  return pid;
}

int ExitStatus(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool WriteValues(const std::string& keyPath, int count) {
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_CURRENT_USER, keyPath.c_str(), &key) != ERROR_SUCCESS) return false;
  for (DWORD i = 0; i < static_cast<DWORD>(count); ++i) {
    std::string name = "v" + std::to_string(i);
    if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4) != ERROR_SUCCESS) {
      return false;
    }
  }
  return RegCloseKey(key) == ERROR_SUCCESS;
}

DWORD CountValues(HKEY root, const std::string& keyPath) {
  HKEY key = nullptr;
  DWORD values = 0;
  if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                   nullptr);
  RegCloseKey(key);
  return values;
}

TEST_F(RegistryProcesses, WritersOfDifferentKeysLoseNothingAndEveryoneSeesTheirWrites) {
  HKEY shared = Create(HKEY_CURRENT_USER, "Software\\Shared");
  SetString(shared, "state", "parent");
  EXPECT_EQ(GetString(shared, "state"), "parent");  // cached in this process now

  pid_t a = Spawn([] { return WriteValues("Software\\Shared\\A", kWrites); });
  pid_t b = Spawn([] { return WriteValues("Software\\Shared\\B", kWrites); });
  EXPECT_EQ(ExitStatus(a), 0);
  EXPECT_EQ(ExitStatus(b), 0);
  EXPECT_EQ(CountValues(HKEY_CURRENT_USER, "Software\\Shared\\A"), static_cast<DWORD>(kWrites));
  EXPECT_EQ(CountValues(HKEY_CURRENT_USER, "Software\\Shared\\B"), static_cast<DWORD>(kWrites));

  // A child's change to a value this process has read shows on the next call.
  pid_t c = Spawn([] {
    HKEY key = nullptr;
    return RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Shared", &key) == ERROR_SUCCESS &&
           RegSetValueExA(key, "state", 0, REG_SZ, reinterpret_cast<const BYTE*>("child"), 6) == ERROR_SUCCESS;
  });
  EXPECT_EQ(ExitStatus(c), 0);
  EXPECT_EQ(GetString(shared, "state"), "child");
}

TEST_F(RegistryProcesses, AWriterKilledMidWriteLeavesAWholeHive) {
  // A large hive, so most of each write is spent writing the file.
  std::string text = "Windows Registry Editor Version 5.00\n\n";
  for (int i = 0; i < 2000; ++i) {
    text += "[HKEY_CURRENT_USER\\Software\\Bulk\\Key" + std::to_string(i) + "]\n\"Data\"=\"" + std::string(60, 'x') +
            "\"\n\n";
  }
  ASSERT_EQ(ImportRegistryText(text, "bulk", nullptr), ERROR_SUCCESS);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t writer = Spawn([&] {
    ::close(fds[0]);
    HKEY key = nullptr;
    if (RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Killed", &key) != ERROR_SUCCESS) return false;
    for (DWORD i = 0;; ++i) {
      std::string name = "v" + std::to_string(i);
      if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4) != ERROR_SUCCESS) {
        return false;
      }
      if (::write(fds[1], &i, sizeof i) != sizeof i) return false;  // committed
    }
  });
  ::close(fds[1]);
  // Meanwhile this process reads: it must never meet a half-written hive.
  HKEY bulk = Create(HKEY_CURRENT_USER, "Software\\Bulk\\Key7");
  DWORD committed = 0, last = 0;
  int badReads = 0;
  while (committed < 20) {
    pollfd ready{fds[0], POLLIN, 0};
    if (::poll(&ready, 1, 0) == 1) {
      if (::read(fds[0], &last, sizeof last) != sizeof last) break;
      ++committed;
    }
    if (GetString(bulk, "Data") != std::string(60, 'x')) ++badReads;
  }
  ::kill(writer, SIGKILL);
  EXPECT_EQ(ExitStatus(writer), 128 + SIGKILL);
  while (::read(fds[0], &last, sizeof last) == sizeof last) ++committed;
  ::close(fds[0]);

  EXPECT_EQ(badReads, 0);
  ASSERT_GE(committed, 20u);
  HKEY key = nullptr;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\Killed", KEY_READ, &key), ERROR_SUCCESS);
  for (DWORD i = 0; i < committed; ++i) {
    DWORD v = 99, size = 4;
    std::string name = "v" + std::to_string(i);
    ASSERT_EQ(RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_SUCCESS)
        << name;
    EXPECT_EQ(v, i);
  }
  EXPECT_EQ(CountValues(HKEY_CURRENT_USER, "Software\\Bulk\\Key1999"), 1u);
}

}  // namespace
}  // namespace lumora::test
