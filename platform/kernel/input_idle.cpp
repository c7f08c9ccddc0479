// The input-idle pipe of a started program and the message-loop test of a
// program file (its dynamic symbol table's undefined symbols).
#include "input_idle.h"

#include <elf.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string_view>
#include <vector>

#include "identity.h"
#include "spawn_env.h"

namespace lumora {
namespace {

// Functions through which a program waits for input, by name (the layer
// declares them as C++ functions, so they come mangled as _Z<length><name>),
// and the framework's members that run a message loop, by mangled prefix.
constexpr std::string_view kInputWaits[] = {
    "GetMessageA",     "GetMessageW",     "WaitMessage",      "MsgWaitForMultipleObjects", "MsgWaitForMultipleObjectsEx",
    "DialogBoxParamA", "DialogBoxParamW", "DialogBoxIndirectParamA", "DialogBoxIndirectParamW",
    "MessageBoxA",     "MessageBoxW",     "AfxWinMain",       "AfxMessageBox",
};
constexpr std::string_view kLoopMembers[] = {"_ZN7CWinApp3RunEv", "_ZN7CDialog7DoModalEv",
                                             "_ZN14CPropertySheet7DoModalEv"};

bool IsInputWait(std::string_view name) {
  for (std::string_view m : kLoopMembers)
    if (name.substr(0, m.size()) == m) return true;
  if (name.substr(0, 2) == "_Z") {
    std::size_t i = 2, length = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && length < 1000) length = length * 10 + (name[i++] - '0');
    if (i == 2 || length > name.size() - i) return false;
    name = name.substr(i, length);
  }
  for (std::string_view w : kInputWaits)
    if (name == w) return true;
  return false;
}

bool ReadAt(int fd, std::uint64_t offset, void* out, std::size_t size) {
  return pread(fd, out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// The idle pipe's write end, or -1 (not started by the layer, or told).
int IdleFd() {
  const char* fd = getenv(kEnvIdleFd);
  return fd && SpawnedByLayer() ? std::atoi(fd) : -1;
}

// The pipe must not leak into programs this one starts by other means.
struct IdlePipeGuard {
  IdlePipeGuard() {
    if (int fd = IdleFd(); fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
} g_idlePipeGuard;

std::atomic<bool> g_told{false};

}  // namespace

void NoteWaitingForInput() {
  if (g_told.load(std::memory_order_relaxed) || CurrentTid() != static_cast<std::uint32_t>(getpid())) return;
  if (g_told.exchange(true)) return;
  int fd = IdleFd();
  if (fd < 0) return;
  const char idle = 'I';
  ssize_t ignored = write(fd, &idle, 1);
  (void)ignored;
  close(fd);
}

bool HasMessageLoop(const std::filesystem::path& program) {
  int fd = open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool found = false;
  Elf64_Ehdr eh{};
  if (ReadAt(fd, 0, &eh, sizeof eh) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
      eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_shentsize == sizeof(Elf64_Shdr) && eh.e_shnum < 4096) {
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (ReadAt(fd, eh.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) {
      for (const Elf64_Shdr& s : sections) {
        if (s.sh_type != SHT_DYNSYM || s.sh_link >= sections.size() || s.sh_entsize != sizeof(Elf64_Sym)) continue;
        const Elf64_Shdr& strtab = sections[s.sh_link];
        if (s.sh_size > (64u << 20) || strtab.sh_size > (64u << 20)) break;
        std::vector<Elf64_Sym> symbols(s.sh_size / sizeof(Elf64_Sym));
        std::vector<char> names(strtab.sh_size + 1, '\0');
        if (!ReadAt(fd, s.sh_offset, symbols.data(), symbols.size() * sizeof(Elf64_Sym)) ||
            !ReadAt(fd, strtab.sh_offset, names.data(), strtab.sh_size))
          break;
        for (const Elf64_Sym& sym : symbols) {
          if (sym.st_shndx != SHN_UNDEF || sym.st_name >= strtab.sh_size) continue;
          if (IsInputWait(names.data() + sym.st_name)) {
            found = true;
            break;
          }
        }
        break;
      }
    }
  }
  close(fd);
  return found;
}

}  // namespace lumora
