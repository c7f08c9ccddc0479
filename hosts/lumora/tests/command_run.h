// Runs the lumora command in this test's system root, its output captured.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sysroot_fixture.h"

namespace lumoratest {

struct CommandRun {
  int rc;
  std::string out;
};

// Runs `lumora ARGS` in the folder cwd (the current one when empty).
inline CommandRun Lumora(const std::string& args, const std::string& cwd = {}) {
  setenv("LUMORA_SYSROOT", lumora::test::TestRoot().c_str(), 1);
  std::string cmd = (cwd.empty() ? "" : "cd '" + cwd + "' && ") + "'" + LUMORA_PROGRAM + "' " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  int status = p ? pclose(p) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace lumoratest
