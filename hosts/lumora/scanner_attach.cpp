// The emulated scanner lumora install attaches at \\.\usbscanN and
// lumora uninstall ends, and the lock that lets one install or uninstall at
// a time work on a system root.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "lumora/sysroot.h"
#include "lumoraemu/server.h"

extern char** environ;

namespace lumora::cli {
namespace {

namespace fs = std::filesystem;

// The interrupt block and button decoding the INF gives the driver.
constexpr const char* kAttachOptions[] = {"--background", "--quiet", "--event-block", "264", "--button-mode", "4"};

// Marks a scanner that install attached, so uninstall ends it and no other.
fs::path AttachedMark(unsigned scanner) {
  return SystemRoot() / "devices" / ("usbscan" + std::to_string(scanner) + ".installed");
}

// Runs lumora-emu with an argument vector (no shell reads the folder's name)
// and waits for it: in the background mode it returns once the scanner is
// attached, leaving the server running.
bool RunEmulator(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

fs::path InstallStamp() { return SystemRoot() / "devices" / "installed-from"; }

std::string ScannerPort(unsigned scanner) { return "\\\\.\\usbscan" + std::to_string(scanner); }

RootInstallLock::RootInstallLock() {
  const fs::path file = SystemRoot() / "devices" / "install.lock";
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // Not inherited: the scanner server started meanwhile must not hold it.
  m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (m_fd < 0) return;  // a root that cannot be written fails on its own later
  if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) return;
  std::printf("waiting for another lumora install or uninstall on this system root...\n");
  std::fflush(stdout);
  while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

RootInstallLock::~RootInstallLock() {
  if (m_fd >= 0) ::close(m_fd);
}

bool EnsureScanner(unsigned scanner) {
  const std::string port = ScannerPort(scanner);
  std::string answer;
  if (emu::SendControlCommand(scanner, "state", &answer)) {
    std::printf("scanner: already attached at %s\n", port.c_str());
    return true;
  }
  const fs::path emuProgram = PackageFolder() / "lumora-emu";
  std::vector<std::string> args{"attach", std::to_string(scanner)};
  args.insert(args.end(), std::begin(kAttachOptions), std::end(kAttachOptions));
  if (!RunEmulator(emuProgram, args) || !emu::SendControlCommand(scanner, "paper 0 3", &answer)) {
    std::fprintf(stderr, "lumora: the emulated scanner could not be attached at %s (%s attach %u)\n", port.c_str(),
                 emuProgram.c_str(), scanner);
    return false;
  }
  std::error_code ec;
  fs::create_directories(AttachedMark(scanner).parent_path(), ec);
  if (FILE* f = std::fopen(AttachedMark(scanner).c_str(), "w")) std::fclose(f);
  std::printf("scanner: attached at %s with the test chart in the feeder\n", port.c_str());
  return true;
}

void EndInstalledScanner(unsigned scanner) {
  const std::string port = ScannerPort(scanner);
  std::string answer;
  const bool running = emu::SendControlCommand(scanner, "state", &answer);
  std::error_code ec;
  const bool ours = fs::exists(AttachedMark(scanner), ec);
  fs::remove(AttachedMark(scanner), ec);
  if (!running) return;
  if (ours && emu::SendControlCommand(scanner, "detach", &answer)) {
    // The server leaves after its answer: it is ended once it no longer answers.
    for (int i = 0; i < 100 && emu::SendControlCommand(scanner, "state", &answer); ++i) usleep(50 * 1000);
    std::printf("scanner: the emulated scanner at %s that lumora install attached is detached\n", port.c_str());
    return;
  }
  std::printf("scanner: the emulated scanner at %s keeps running (lumora install did not attach it); "
              "end it with: lumora emu %u detach\n",
              port.c_str(), scanner);
}

}  // namespace lumora::cli
