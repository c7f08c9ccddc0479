// Runs the lock probe (lock_probe.cpp) in a process of its own: what a
// desktop tool gets when it asks for the scanner lock. A test target that
// includes this defines LOCK_PROBE_PROGRAM as the probe's path.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace enginetest {

// The probe's output: "locked" or "refused <code>".
inline std::string ProbeScannerLock() {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char program[] = LOCK_PROBE_PROGRAM;
  char* argv[] = {program, nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buf[64];
  ssize_t n = 0;
  while (rc == 0 && (n = read(fds[0], buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  if (rc == 0) waitpid(pid, nullptr, 0);
  return out;
}

}  // namespace enginetest
