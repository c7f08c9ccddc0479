// A program the kernel tests start. What it does comes from its environment
// (KCHILD_MODE), so its argv stays exactly what the test passed:
//   argv            writes its argv, command line, folder and root to
//                   <root>/child-<pid>.txt, then ExitProcess(KCHILD_EXIT)
//   hold-semaphore  takes the named semaphore KCHILD_NAME, sets the named
//                   event KCHILD_READY and waits to be killed
//   hold-mutex      the same with a named mutex
//   set-event       sets the named event KCHILD_NAME
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "lumora/sysroot.h"
#include "windows.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

[[noreturn]] void ReadyAndWait() {
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, Env("KCHILD_READY").c_str());
  SetEvent(ready);
  alarm(60);  // never outlives a test that lost track of it
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = Env("KCHILD_MODE");
  if (mode == "argv") {
    std::ofstream out(lumora::SystemRoot() / ("child-" + std::to_string(GetCurrentProcessId()) + ".txt"));
    for (int i = 0; i < argc; ++i) out << "argv=" << argv[i] << '\n';
    out << "cmdline=" << GetCommandLineA() << '\n';
    out << "cwd=" << lumora::WindowsPath(std::filesystem::current_path()) << '\n';
    out << "root=" << Env("LUMORA_SYSROOT") << '\n';
    out << "extra=" << Env("KCHILD_EXTRA") << '\n';
    out.close();
    ExitProcess(static_cast<UINT>(std::strtol(Env("KCHILD_EXIT").c_str(), nullptr, 10)));
  }
  if (mode == "hold-semaphore") {
    HANDLE s = CreateSemaphoreA(nullptr, 1, 1, Env("KCHILD_NAME").c_str());
    if (WaitForSingleObject(s, 0) != WAIT_OBJECT_0) return 3;
    ReadyAndWait();
  }
  if (mode == "hold-mutex") {
    if (!CreateMutexA(nullptr, TRUE, Env("KCHILD_NAME").c_str())) return 3;
    ReadyAndWait();
  }
  if (mode == "set-event") {
    return SetEvent(OpenEventA(EVENT_MODIFY_STATE, FALSE, Env("KCHILD_NAME").c_str())) ? 0 : 4;
  }
  if (mode == "sleep") {
    alarm(60);
    for (;;) pause();
  }
  return 2;
}
