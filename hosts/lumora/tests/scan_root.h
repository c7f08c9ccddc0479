// A system root of the test's own with the package installed and the
// emulated scanner at instant speed, and lumora run in it as a child whose
// output, error output and exit are kept apart.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sysroot_fixture.h"

namespace lumoratest {

struct ChildRun {
  int rc = -1;
  std::string out, err;
};

class ScanRoot : public testing::Test {
 protected:
  void SetUp() override {
    m_Root = lumora::test::TestRoot();  // fresh for every test
    std::filesystem::create_directories(m_Dir = m_Root / "scans");
    const ChildRun install = Lumora("install");
    ASSERT_EQ(install.rc, 0) << install.out << install.err;
    ASSERT_EQ(Emu("speed 0"), "ok\n");
  }
  void TearDown() override { Lumora("emu detach"); }

  // Starts `lumora ARGS` (words split at blanks) in the scans folder; a file
  // size limit in bytes when given.
  pid_t Start(const std::string& args, rlim_t fileSizeLimit = 0) {
    std::vector<std::string> words{LUMORA_PROGRAM};
    std::istringstream in(args);
    for (std::string w; in >> w;) words.push_back(w);
    const std::string out = (m_Root / "out.txt").string(), err = (m_Root / "err.txt").string();
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(m_Dir.c_str()) != 0) _exit(126);
      setenv("LUMORA_SYSROOT", m_Root.c_str(), 1);
      if (fileSizeLimit) {
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }
  ChildRun Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(m_Root / "out.txt"), Slurp(m_Root / "err.txt")};
  }
  ChildRun Lumora(const std::string& args, rlim_t fileSizeLimit = 0) { return Wait(Start(args, fileSizeLimit)); }
  ChildRun Scan(const std::string& args, rlim_t fileSizeLimit = 0) { return Lumora("scan " + args, fileSizeLimit); }
  std::string Emu(const std::string& command) { return Lumora("emu " + command).out; }
  // The sheets left in the main tray, as the emulated scanner counts them.
  int TraySheets() {
    const std::string state = Emu("state");
    const auto at = state.find("tray 0: ");
    return at == std::string::npos ? -1 : std::atoi(state.c_str() + at + 8);
  }
  // The files in the scans folder, hidden ones too, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_Dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Waits (at most 60 s) until the condition holds.
  static bool Until(const std::function<bool()>& condition) {
    for (int i = 0; i < 6000; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
      if (condition()) return true;
    return false;
  }
  static std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path m_Root, m_Dir;
};

}  // namespace lumoratest
