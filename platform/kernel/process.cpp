// CreateProcess over fork and execve: the child gets the argv the Windows
// rules make of the command line, the command line itself, the same system
// root, and a pipe for its full exit code. A reaper thread per child signals
// the process handle when the child ends.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "exit_object.h"
#include "identity.h"
#include "input_idle.h"
#include "lumora/process_start.h"
#include "lumora/sysroot.h"
#include "spawn_env.h"
#include "wide.h"
#include "win/process.h"

extern char** environ;

namespace fs = std::filesystem;

namespace lumora {
namespace {

// The parent's side of one started child. Three parties share it: the handles, the detached reaper
// thread that runs Reap once, and callers of Terminate and WaitForIdle. The reaper holds its own
// shared pointer, so closing every handle does not destroy the object before the child is reaped.
class ProcessObject final : public ExitObject {
 public:
  ProcessObject(pid_t pid, int exitPipe, int idlePipe, fs::path program)
      : m_pid(pid), m_exitPipe(exitPipe), m_idlePipe(idlePipe), m_program(std::move(program)) {}
  // Reap closes the exit pipe itself; the idle pipe has to stay open until here because
  // WaitForIdle may poll it even after the child has ended.
  ~ProcessObject() override {
    if (m_idlePipe >= 0) close(m_idlePipe);
  }

  pid_t Pid() const { return m_pid; }
  // The primary thread: it ends with the process, with the same exit code.
  const std::shared_ptr<ExitObject>& MainThread() const { return m_mainThread; }

  // Waits for the child without reaping it first, so the pid cannot be
  // reused while TerminateProcess may still signal it.
  void Reap() {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) == -1 && errno == EINTR) {
    }
    {
      // Set under the lock while the child is still a zombie. Terminate checks m_ended and kills
      // under the same lock, so its signal cannot reach a stranger that got the pid after waitpid
      // below.
      std::lock_guard guard(m_lock);
      m_ended = true;
    }
    int status = 0;
    while (waitpid(m_pid, &status, 0) == -1 && errno == EINTR) {
    }
    DWORD code = 0;
    std::uint32_t reported = 0;
    // From the most exact source to the least: the code given to TerminateProcess, the 32-bit code
    // the child wrote to the pipe, then the wait status, which keeps only 8 bits. An
    // ExitProcess(300) arrives whole through the pipe, while the status alone would say 44. An
    // empty pipe does not block, because Spawn made this end non-blocking.
    if (m_terminated) {
      code = m_terminateCode;
    } else if (read(m_exitPipe, &reported, sizeof reported) == static_cast<ssize_t>(sizeof reported)) {
      code = reported;
    } else if (WIFEXITED(status)) {
      code = static_cast<DWORD>(WEXITSTATUS(status));
    } else {
      code = 128 + static_cast<DWORD>(WTERMSIG(status));  // as a shell reports a signal
    }
    close(m_exitPipe);
    m_mainThread->Finish(code);
    Finish(code);
  }

  // Waits until the program's first thread waits for input (it says so on
  // the idle pipe) or the program ended (the pipe closes); at once for a
  // program without a message loop. 0, or WAIT_TIMEOUT.
  DWORD WaitForIdle(DWORD timeout) {
    // A lock of its own, as it is held through the poll; with m_lock here, Reap and Terminate
    // would be stuck until the wait ended.
    std::lock_guard guard(m_idleLock);
    if (m_idle) return 0;
    if (!m_kindKnown) {
      m_windowed = HasMessageLoop(m_program);
      m_kindKnown = true;
    }
    if (!m_windowed || m_idlePipe < 0) return 0;
    pollfd p{m_idlePipe, POLLIN, 0};
    int n;
    // poll takes a signed int where a negative value waits for ever, so INFINITE maps to -1 and a
    // large finite timeout such as 0x80000000 is cut to 0x7FFFFFFF.
    while ((n = poll(&p, 1, timeout == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(timeout, 0x7FFFFFFF)))) ==
               -1 &&
           errno == EINTR) {
    }
    if (n <= 0) return WAIT_TIMEOUT;
    m_idle = true;  // idle for good: the byte came, or the program is gone
    return 0;
  }

  bool Terminate(DWORD code) {
    std::lock_guard guard(m_lock);
    if (m_ended) return false;
    // The code is stored before the atomic flag, since Reap reads both without the lock: once it
    // sees m_terminated, the code is there.
    m_terminateCode = code;
    m_terminated = true;
    kill(m_pid, SIGKILL);
    return true;
  }

 private:
  pid_t m_pid;
  int m_exitPipe;
  int m_idlePipe;
  fs::path m_program;
  std::mutex m_idleLock;
  bool m_kindKnown = false, m_windowed = false, m_idle = false;
  std::shared_ptr<ExitObject> m_mainThread = std::make_shared<ExitObject>();
  std::mutex m_lock;
  bool m_ended = false;
  std::atomic<bool> m_terminated{false};
  DWORD m_terminateCode = 0;
};

HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

fs::path StartsFile() { return SystemRoot() / "process-starts.log"; }

// Tabs separate fields and newlines separate records, so both are written as hex, and the percent
// sign too so that Unescape can tell them apart: a tab becomes %09 and 5% becomes 5%25.
std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\t' || c == '\n' || c == '\r' || c == '%') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two characters after the percent sign; a cut-off one at the end, such as %0,
    // is kept as it stands.
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::strtoul(std::string(s.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One line per start, written with one append so lines of several
// processes never mix.
void Record(const ProcessStart& start) {
  char flags[16];
  std::snprintf(flags, sizeof flags, "%08X", start.flags);
  std::string line = std::to_string(start.result) + '\t' + Escape(start.program) + '\t' +
                     Escape(start.commandLine) + '\t' + flags + '\t' + Escape(start.folder) + '\n';
  int fd = open(StartsFile().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line.data(), line.size());
  (void)ignored;
  close(fd);
}

// The first token of a command line: inside quotes, or up to the first blank.
std::string FirstToken(std::string_view line) {
  if (!line.empty() && line[0] == '"') {
    // end counts from the opening quote, so the length is end - 1; without a closing quote the
    // rest of the line is the token. An unquoted path stops at its first blank: C:\My App\a.exe
    // gives C:\My.
    std::size_t end = line.find('"', 1);
    return std::string(line.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
  return std::string(line.substr(0, line.find_first_of(" \t")));
}

// The host file of a program name, or nullopt with the Win32 error.
std::optional<fs::path> ResolveProgram(const std::string& program, DWORD* error) {
  *error = ERROR_FILE_NOT_FOUND;
  if (program.empty()) return std::nullopt;
  std::vector<std::string> names;
  if (program.find_first_of("\\/:") == std::string::npos) {
    for (const char* dir : {".\\", "C:\\Windows\\system32\\", "C:\\Windows\\"}) names.push_back(dir + program);
  } else {
    names.push_back(program);
  }
  std::size_t base = program.find_last_of("\\/:");
  // Only a dot after the last separator counts, so C:\v1.2\tool has no extension and is tried as
  // tool, then as tool.exe.
  bool hasExtension = program.find('.', base == std::string::npos ? 0 : base + 1) != std::string::npos;
  for (const std::string& name : names) {
    for (int withExe = 0; withExe < (hasExtension ? 1 : 2); ++withExe) {
      std::string candidate = withExe ? name + ".exe" : name;
      auto host = HostPath(candidate);
      std::error_code ec;
      if (!host || !fs::exists(*host, ec)) continue;
      if (fs::is_directory(*host, ec)) {
        *error = ERROR_ACCESS_DENIED;
        return std::nullopt;
      }
      return host;
    }
  }
  return std::nullopt;
}

// KEY=VALUE strings of an environment block (or the caller's environment).
std::vector<std::string> EnvironmentOf(LPVOID block, bool unicode) {
  std::vector<std::string> out;
  if (!block) {
    for (char** e = environ; *e; ++e) out.emplace_back(*e);
    return out;
  }
  // The block is a run of NUL-terminated strings closed by an empty one. For A=1 then B=2 each
  // step skips 3 characters and the terminator, and the loop stops on the second terminator in a
  // row.
  if (unicode) {
    for (auto* p = static_cast<const char16_t*>(block); *p; p += std::char_traits<char16_t>::length(p) + 1)
      out.push_back(NarrowText(p));
  } else {
    for (auto* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1) out.emplace_back(p);
  }
  return out;
}

// Start drops these from the inherited list before adding its own values: descriptor numbers and
// the pid describe this process, not the new child. The check for = spares a longer name that
// merely starts the same.
bool IsOurVariable(const std::string& entry) {
  for (const char* name : {"LUMORA_SYSROOT", kEnvCommandLine, kEnvSpawnPid, kEnvExitFd, kEnvIdleFd}) {
    std::size_t n = std::strlen(name);
    if (entry.size() > n && entry.compare(0, n, name) == 0 && entry[n] == '=') return true;
  }
  return false;
}

DWORD ErrorOfErrno(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENOTDIR: return ERROR_DIRECTORY;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_ACCESS_DENIED;
  }
}

constexpr std::size_t kPidDigits = 10;

// Forks and executes; the pid, or -1 with *error set.
pid_t Spawn(const fs::path& program, const std::vector<std::string>& argv, std::vector<std::string> env,
            const std::optional<fs::path>& folder, int* exitPipeRead, int* idlePipeRead, DWORD* error) {
  // execPipe carries errno back when exec fails, exitPipe the full exit code, and idlePipe the
  // sign of waiting for input. All are made close-on-exec, so a successful exec closes execPipe by
  // itself.
  int execPipe[2], exitPipe[2], idlePipe[2];
  if (pipe2(execPipe, O_CLOEXEC) != 0) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return -1;
  }
  if (pipe2(exitPipe, O_CLOEXEC) != 0) {
    close(execPipe[0]);
    close(execPipe[1]);
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return -1;
  }
  if (pipe2(idlePipe, O_CLOEXEC) != 0) {
    for (int fd : {execPipe[0], execPipe[1], exitPipe[0], exitPipe[1]}) close(fd);
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return -1;
  }
  // Reap reads this end after the child is gone; if a grandchild still held the write end open and
  // nothing was written, a blocking read would hang.
  fcntl(exitPipe[0], F_SETFL, O_NONBLOCK);
  env.push_back(std::string(kEnvExitFd) + '=' + std::to_string(exitPipe[1]));
  env.push_back(std::string(kEnvIdleFd) + '=' + std::to_string(idlePipe[1]));
  // Has to be the last entry, because pidDigits is taken from env.back(); the zeros reserve room
  // the child fills in place.
  env.push_back(std::string(kEnvSpawnPid) + '=' + std::string(kPidDigits, '0'));
  // Everything the child touches is made before fork: between fork and exec
  // only async-signal-safe calls are allowed.
  std::vector<char*> envp, args;
  // These point into the strings, so env and argvCopy must not grow or change size from here to
  // execve.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvCopy = argv;
  for (auto& a : argvCopy) args.push_back(a.data());
  args.push_back(nullptr);
  char* pidDigits = env.back().data() + std::strlen(kEnvSpawnPid) + 1;
  std::string programPath = program.string();
  std::string folderPath = folder ? folder->string() : std::string();

  pid_t pid = fork();
  if (pid == 0) {
    unsigned long me = static_cast<unsigned long>(getpid());
    // Written by hand from the last digit, as formatting functions may allocate: pid 4321 becomes
    // 0000004321, which SpawnedByLayer parses as decimal despite the zeros.
    for (std::size_t i = kPidDigits; i-- > 0; me /= 10) pidDigits[i] = static_cast<char>('0' + me % 10);
    fcntl(exitPipe[1], F_SETFD, 0);  // the pipe ends the program keeps
    fcntl(idlePipe[1], F_SETFD, 0);
    int err = 0;
    if (!folderPath.empty() && chdir(folderPath.c_str()) != 0) err = ENOTDIR;
    if (!err) {
      execve(programPath.c_str(), args.data(), envp.data());
      err = errno;
    }
    ssize_t ignored = write(execPipe[1], &err, sizeof err);
    (void)ignored;
    // _exit, not exit: the forked copy must not run the parent's exit handlers or flush its copied
    // stdio buffers.
    _exit(127);
  }
  // The parent must drop its write ends, or the read below would never see the end of execPipe and
  // idlePipe would not close with the child.
  close(execPipe[1]);
  close(exitPipe[1]);
  close(idlePipe[1]);
  if (pid < 0) {
    close(execPipe[0]);
    close(exitPipe[0]);
    close(idlePipe[0]);
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return -1;
  }
  int childErr = 0;
  ssize_t n;
  // Blocks until the exec settles: 0 bytes mean it worked and closed the pipe, a whole int is the
  // errno of the failure.
  while ((n = read(execPipe[0], &childErr, sizeof childErr)) == -1 && errno == EINTR) {
  }
  close(execPipe[0]);
  if (n == static_cast<ssize_t>(sizeof childErr)) {
    waitpid(pid, nullptr, 0);
    close(exitPipe[0]);
    close(idlePipe[0]);
    *error = ErrorOfErrno(childErr);
    return -1;
  }
  *exitPipeRead = exitPipe[0];
  *idlePipeRead = idlePipe[0];
  return pid;
}

BOOL Start(LPCSTR app, LPCSTR cmd, DWORD flags, LPVOID env, LPCSTR dir, LPPROCESS_INFORMATION pi) {
  if ((!app && !cmd) || !pi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ProcessStart start;
  start.commandLine = cmd ? cmd : app;
  start.program = app ? app : FirstToken(start.commandLine);
  start.flags = flags;
  start.folder = dir ? dir : "";
  auto finish = [&](DWORD error) {
    start.result = error;
    Record(start);
    if (error) SetLastError(error);
    return error ? FALSE : TRUE;
  };

  DWORD error = 0;
  auto program = ResolveProgram(start.program, &error);
  if (!program) return finish(error);
  std::optional<fs::path> folder;
  if (dir && *dir) {
    folder = HostPath(dir);
    std::error_code ec;
    if (!folder || !fs::is_directory(*folder, ec)) return finish(ERROR_DIRECTORY);
  }
  std::vector<std::string> envList;
  for (auto& e : EnvironmentOf(env, (flags & CREATE_UNICODE_ENVIRONMENT) != 0))
    if (!IsOurVariable(e)) envList.push_back(std::move(e));
  envList.push_back("LUMORA_SYSROOT=" + SystemRoot().string());
  envList.push_back(std::string(kEnvCommandLine) + '=' + start.commandLine);

  int exitPipe = -1, idlePipe = -1;
  pid_t pid = Spawn(*program, ParseCommandLine(start.commandLine), std::move(envList), folder, &exitPipe, &idlePipe,
                    &error);
  if (pid < 0) return finish(error);
  auto obj = std::make_shared<ProcessObject>(pid, exitPipe, idlePipe, *program);
  std::thread([obj] { obj->Reap(); }).detach();
  pi->hProcess = InsertHandle(obj);
  pi->hThread = InsertHandle(obj->MainThread());
  pi->dwProcessId = static_cast<DWORD>(pid);
  pi->dwThreadId = static_cast<DWORD>(pid);  // the main thread's id is the pid
  return finish(0);
}

// The exit pipe must not leak into programs this one starts by other means.
struct ExitPipeGuard {
  // Runs while the program's static objects are set up. The descriptor arrives without
  // close-on-exec, since it had to survive the exec that started this program.
  ExitPipeGuard() {
    const char* fd = getenv(kEnvExitFd);
    if (fd && SpawnedByLayer()) fcntl(std::atoi(fd), F_SETFD, FD_CLOEXEC);
  }
} g_exitPipeGuard;

}  // namespace

// The environment passes on to grandchildren started by other means, along with descriptor numbers
// that mean nothing there. The pid in it matches the process Spawn made, because exec keeps the
// pid.
bool SpawnedByLayer() {
  const char* pid = getenv(kEnvSpawnPid);
  return pid && std::strtoul(pid, nullptr, 10) == static_cast<unsigned long>(getpid());
}

void ReportExitCode(unsigned code) {
  const char* fd = getenv(kEnvExitFd);
  if (!fd || !SpawnedByLayer()) return;
  std::uint32_t value = code;
  ssize_t ignored = write(std::atoi(fd), &value, sizeof value);
  (void)ignored;
}

bool InstallProgram(std::string_view windowsPath, const fs::path& hostBinary) {
  auto host = HostPath(windowsPath);
  if (!host) return false;
  std::error_code ec;
  fs::create_directories(host->parent_path(), ec);
  fs::remove(*host, ec);
  fs::create_symlink(fs::absolute(hostBinary, ec), *host, ec);
  return !ec;
}

std::vector<ProcessStart> RecordedProcessStarts() {
  std::vector<ProcessStart> out;
  std::ifstream in(StartsFile());
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
    // An empty folder leaves the line ending in a tab, and getline yields no field after it: four
    // fields are a whole record, which resize completes with an empty folder.
    if (f.size() < 4) continue;
    f.resize(5);
    ProcessStart s;
    s.result = static_cast<DWORD>(std::strtoul(f[0].c_str(), nullptr, 10));
    s.program = Unescape(f[1]);
    s.commandLine = Unescape(f[2]);
    s.flags = static_cast<DWORD>(std::strtoul(f[3].c_str(), nullptr, 16));
    s.folder = Unescape(f[4]);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace lumora

BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD dwCreationFlags, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, LPSTARTUPINFOA,
                    LPPROCESS_INFORMATION lpProcessInformation) {
  return lumora::Start(lpApplicationName, lpCommandLine, dwCreationFlags, lpEnvironment, lpCurrentDirectory,
                       lpProcessInformation);
}

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION lpProcessInformation) {
  auto narrow = [](LPCWSTR s) { return s ? std::optional<std::string>(lumora::NarrowText(s)) : std::nullopt; };
  // These own the text that Start reads through bare pointers, so they must live until it returns.
  // The environment block is passed as it is; the flag in dwCreationFlags tells its width.
  auto app = narrow(lpApplicationName), cmd = narrow(lpCommandLine), dir = narrow(lpCurrentDirectory);
  auto ptr = [](const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; };
  return lumora::Start(ptr(app), ptr(cmd), dwCreationFlags, lpEnvironment, ptr(dir), lpProcessInformation);
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hProcess == lumora::kCurrentProcess) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto obj = lumora::LookupHandleAs<lumora::ProcessObject>(hProcess);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *lpExitCode = obj->ExitCode();
  return TRUE;
}

void ExitProcess(UINT uExitCode) {
  // Comes before std::exit, whose status reaches the parent with only its low 8 bits.
  lumora::ReportExitCode(uExitCode);
  std::exit(static_cast<int>(uExitCode));
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  if (hProcess == lumora::kCurrentProcess) {
    lumora::ReportExitCode(uExitCode);
    // Ends at once, without the exit handlers and static destructors that ExitProcess runs.
    _exit(static_cast<int>(uExitCode));
  }
  auto obj = lumora::LookupHandleAs<lumora::ProcessObject>(hProcess);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!obj->Terminate(uExitCode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

DWORD WaitForInputIdle(HANDLE hProcess, DWORD dwMilliseconds) {
  auto obj = lumora::LookupHandleAs<lumora::ProcessObject>(hProcess);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return obj->WaitForIdle(dwMilliseconds);
}
