// The module loader: LoadLibrary and its search, the module table, names,
// paths and the attach and detach hooks.
#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>
#include <mutex>

#include "elf_resources.h"
#include "lumora/cp1252.h"
#include "lumora/sysroot.h"
#include "module_table.h"
#include "win/errors.h"
#include "win/resources.h"

namespace fs = std::filesystem;

namespace lumora::mod {
namespace {

using DllMainProc = BOOL (*)(HINSTANCE, DWORD, LPVOID);

constexpr const char* kKernel32Path = "C:\\Windows\\system32\\kernel32.dll";
constexpr const char* kAdvapi32Path = "C:\\Windows\\system32\\advapi32.dll";
// The largest resource library read whole; larger files are not ours.
constexpr std::uintmax_t kMaxResourceLibrary = 256u << 20;

// Held while the table changes and around DllMain, like the Windows loader
// lock; recursive so a DllMain may load or query modules.
std::recursive_mutex g_lock;
std::atomic<UINT> g_errorMode{0};
char g_kernel32Anchor;
char g_advapi32Anchor;

struct Table {
  std::map<HMODULE, std::shared_ptr<Module>> modules;
  std::shared_ptr<Module> program;
  std::string programPath;         // set by the process area or a test
  std::string defaultProgramPath;  // worked out once
  fs::path linkedRoot;             // the root whose system32 holds the program's image
};

// The load address of the module a dlopen handle names.
HMODULE BaseOfHandle(void* dl) {
  link_map* lm = nullptr;
  Dl_info info;
  if (!dl || dlinfo(dl, RTLD_DI_LINKMAP, &lm) != 0 || !lm || !dladdr(lm->l_ld, &info)) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

// A symbol of the module itself; dlsym would also search the modules it uses.
void* OwnSymbol(const Module& m, const char* name) {
  if (!m.dl) return nullptr;
  void* sym = dlsym(m.dl, name);
  Dl_info info;
  if (!sym || !dladdr(sym, &info) || info.dli_fbase != static_cast<void*>(m.handle)) return nullptr;
  return sym;
}

void ReadEmbeddedResources(Module& m) {
  auto* bytes = static_cast<const std::uint8_t*>(OwnSymbol(m, res::kDirectorySymbol));
  if (!bytes) return;
  res::RESDIR_HEADER header;
  std::memcpy(&header, bytes, sizeof header);
  m.resources = res::Directory::Open(bytes, header.totalSize);
}

fs::path Canonical(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p : c;
}

std::shared_ptr<Module> MakeBuiltin(char* anchor, const char* path) {
  auto m = std::make_shared<Module>();
  m->kind = Kind::Builtin;
  m->handle = reinterpret_cast<HMODULE>(anchor);
  m->windowsPath = path;
  m->pinned = true;
  return m;
}

Table& T() {
  // Never destroyed: modules may be used while the process exits.
  static Table* table = [] {
    auto* t = new Table;
    auto prog = std::make_shared<Module>();
    prog->kind = Kind::Program;
    prog->dl = dlopen(nullptr, RTLD_NOW);
    prog->handle = BaseOfHandle(prog->dl);
    prog->pinned = true;
    std::error_code ec;
    prog->hostFile = Canonical(fs::read_symlink("/proc/self/exe", ec));
    ReadEmbeddedResources(*prog);
    t->program = prog;
    t->modules[prog->handle] = prog;
    for (auto m : {MakeBuiltin(&g_kernel32Anchor, kKernel32Path), MakeBuiltin(&g_advapi32Anchor, kAdvapi32Path)}) {
      t->modules[m->handle] = m;
    }
    return t;
  }();
  return *table;
}

std::string Fold(std::string_view s) {
  std::string out;
  for (char c : s) out += static_cast<char>(res::FoldUnit(static_cast<unsigned char>(c)));
  return out;
}

std::string_view FileNamePart(std::string_view path) {
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsPath(std::string_view name) {
  return name.find_first_of("\\/") != std::string_view::npos || (name.size() >= 2 && name[1] == ':');
}

// ".dll" is added to a file name without an extension; a trailing dot says
// the name has none.
std::string WithDefaultExtension(std::string name) {
  std::string_view file = FileNamePart(name);
  if (!file.empty() && file.back() == '.') {
    name.pop_back();
  } else if (file.find('.') == std::string_view::npos) {
    name += ".dll";
  }
  return name;
}

// A program started from outside the system root is known by a name in
// C:\Windows\system32, as a Windows process's image lives on C:; so what it
// writes "beside the program" stays in the root and host paths stay out of
// what it reports.
constexpr const char* kSystemFolder = "C:\\Windows\\system32\\";

std::string SystemProgramPath(const fs::path& hostFile) {
  std::string name = hostFile.filename().string();
  if (name.find('.') == std::string::npos) name += ".exe";
  return kSystemFolder + name;
}

// The image is linked at that name in every root the process uses, so the
// program's file can be read by its path; a file of the root's own there is
// kept, a link to another build replaced.
void LinkProgramImage(Table& t) {
  const fs::path root = SystemRoot();
  if (root == t.linkedRoot) return;
  t.linkedRoot = root;
  auto link = HostPath(t.defaultProgramPath);
  if (!link) return;
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(*link, ec).type();
  if (type == fs::file_type::symlink && fs::read_symlink(*link, ec) == t.program->hostFile) return;
  if (type != fs::file_type::not_found && type != fs::file_type::symlink) return;
  fs::create_directories(link->parent_path(), ec);
  // Made aside and renamed over, so another process of the root never sees it missing.
  fs::path made = *link;
  made += "." + std::to_string(getpid()) + ".new";
  fs::create_symlink(t.program->hostFile, made, ec);
  if (!ec) fs::rename(made, *link, ec);
  if (ec) fs::remove(made, ec);
}

std::string ProgramPathLocked() {
  Table& t = T();
  if (!t.programPath.empty()) return t.programPath;
  if (t.defaultProgramPath.empty()) {
    // Started through an installed link in the system root, the program is
    // known by that link's path, as Windows knows it by the file started.
    std::error_code ec;
    if (const auto* execfn = reinterpret_cast<const char*>(getauxval(AT_EXECFN)); execfn && *execfn) {
      std::string w = WindowsPath(fs::absolute(execfn, ec));
      if (!ec && !w.empty() && w[0] != 'Z') t.defaultProgramPath = w;
    }
    if (t.defaultProgramPath.empty()) t.defaultProgramPath = SystemProgramPath(t.program->hostFile);
  }
  if (t.defaultProgramPath.rfind(kSystemFolder, 0) == 0) LinkProgramImage(t);
  return t.defaultProgramPath;
}

std::string PathOf(const Module& m) { return m.kind == Kind::Program ? ProgramPathLocked() : m.windowsPath; }

std::shared_ptr<Module> ByName(std::string_view name) {
  std::string want = Fold(WithDefaultExtension(std::string(name)));
  bool whole = IsPath(name);
  for (const auto& [handle, m] : T().modules) {
    std::string path = Fold(PathOf(*m));
    if (whole ? path == want : FileNamePart(path) == want) return m;
  }
  return nullptr;
}

std::shared_ptr<Module> Builtin(std::string_view fileName) {
  std::string want = Fold(FileNamePart(fileName));
  for (const auto& [handle, m] : T().modules) {
    if (m->kind == Kind::Builtin && FileNamePart(Fold(m->windowsPath)) == want) return m;
  }
  return nullptr;
}

// The host folder of the module holding an address.
fs::path HostFolderOf(const void* address) {
  Dl_info info;
  if (!address || !dladdr(address, &info)) return {};
  if (info.dli_fbase == static_cast<void*>(T().program->handle) || !info.dli_fname || !*info.dli_fname) {
    return T().program->hostFile.parent_path();
  }
  return Canonical(info.dli_fname).parent_path();
}

// A module file in a host folder of built modules: the name as given, or the
// shared-library names the build gives "name.dll" ("libname.so", "name.so").
std::optional<fs::path> FindInHostFolder(const fs::path& dir, const std::string& name) {
  if (dir.empty()) return std::nullopt;
  std::vector<std::string> wanted{Fold(name)};
  std::string folded = Fold(name);
  if (folded.size() > 4 && folded.compare(folded.size() - 4, 4, ".DLL") == 0) {
    std::string stem = folded.substr(0, folded.size() - 4);
    wanted.push_back("LIB" + stem + ".SO");
    wanted.push_back(stem + ".SO");
  }
  std::error_code ec;
  std::vector<fs::path> hits(wanted.size());
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = Fold(it->path().filename().string());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (entry == wanted[i] && hits[i].empty() && fs::is_regular_file(it->path(), ec)) hits[i] = it->path();
    }
  }
  for (const auto& h : hits) {
    if (!h.empty()) return h;
  }
  return std::nullopt;
}

struct Located {
  fs::path host;
  std::string windowsPath;
};

// A path is taken as it is; a bare name is searched in the program's folder,
// C:\Windows\system32 and C:\Windows, then the host folders of the calling
// module and of this layer (where the build puts every module).
std::optional<Located> Locate(const std::string& name, const void* caller) {
  std::error_code ec;
  if (IsPath(name)) {
    auto host = HostPath(name);
    if (!host || !fs::is_regular_file(*host, ec)) return std::nullopt;
    return Located{*host, WindowsPath(*host)};
  }
  std::string program = ProgramPathLocked();
  std::string programDir = program.substr(0, program.find_last_of('\\'));
  for (const std::string& dir : {programDir, std::string("C:\\Windows\\system32"), std::string("C:\\Windows")}) {
    std::string w = dir + "\\" + name;
    auto host = HostPath(w);
    if (host && fs::is_regular_file(*host, ec)) return Located{*host, WindowsPath(*host)};
  }
  for (const fs::path& dir : {HostFolderOf(caller), HostFolderOf(reinterpret_cast<const void*>(&LoadLibraryA))}) {
    if (auto found = FindInHostFolder(dir, name)) return Located{*found, WindowsPath(*found)};
  }
  return std::nullopt;
}

DllMainProc EntryOf(const Module& m) { return reinterpret_cast<DllMainProc>(OwnSymbol(m, "DllMain")); }

HMODULE Load(LPCSTR fileName, DWORD flags, const void* caller) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string name = WithDefaultExtension(fileName);
  std::lock_guard guard(g_lock);
  Table& t = T();
  if (auto b = Builtin(name)) return b->handle;
  if (!IsPath(name) && !(flags & LOAD_LIBRARY_AS_DATAFILE)) {
    // As on Windows, a bare name first means a module of that name already
    // loaded, whichever folder it came from.
    if (auto loaded = ByName(name); loaded && loaded->kind == Kind::Code) {
      ++loaded->loads;
      return loaded->handle;
    }
  }
  auto found = Locate(name, caller);
  if (!found) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  fs::path file = Canonical(found->host);
  FileKind kind = ProbeFile(file);
  const bool asData = (flags & LOAD_LIBRARY_AS_DATAFILE) || kind == FileKind::ResourceLibrary;
  for (const auto& [handle, m] : t.modules) {
    if (m->hostFile == file && (m->kind == Kind::Data) == asData) {
      ++m->loads;
      return handle;
    }
  }
  if (asData) {
    DWORD error = ERROR_SUCCESS;
    auto m = OpenAsData(file, found->windowsPath, &error);
    if (!m) {
      SetLastError(error);
      return nullptr;
    }
    m->loads = 1;
    t.modules[m->handle] = m;
    return m->handle;
  }
  if (kind != FileKind::Elf) {
    SetLastError(ERROR_BAD_FORMAT);
    return nullptr;
  }
  void* dl = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  HMODULE base = BaseOfHandle(dl);
  if (!base) {
    if (dl) dlclose(dl);
    SetLastError(ERROR_MOD_NOT_FOUND);  // as Windows reports a module whose dependencies are missing
    return nullptr;
  }
  if (auto it = t.modules.find(base); it != t.modules.end()) {
    dlclose(dl);  // the same module under another name
    ++it->second->loads;
    return base;
  }
  auto m = std::make_shared<Module>();
  m->kind = Kind::Code;
  m->handle = base;
  m->dl = dl;
  m->windowsPath = found->windowsPath;
  m->hostFile = file;
  m->loads = 1;
  ReadEmbeddedResources(*m);
  t.modules[base] = m;
  if (DllMainProc entry = EntryOf(*m)) {
    if (!entry(base, DLL_PROCESS_ATTACH, nullptr)) {
      // Windows tells a module that failed to start that it is leaving.
      entry(base, DLL_PROCESS_DETACH, nullptr);
      t.modules.erase(base);
      dlclose(dl);
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
  }
  m->attached = true;
  return base;
}

// The module holding an address, entered in the table (pinned) when the
// system linker loaded it rather than LoadLibrary.
std::shared_ptr<Module> AtAddress(const void* address) {
  Table& t = T();
  auto at = reinterpret_cast<std::uintptr_t>(address);
  for (const auto& [handle, m] : t.modules) {
    if (m->kind == Kind::Builtin && address == static_cast<const void*>(handle)) return m;
    auto first = reinterpret_cast<std::uintptr_t>(m->data.data());
    if (m->kind == Kind::Data && at >= first && at < first + m->data.size() * sizeof(std::uint64_t)) return m;
  }
  Dl_info info;
  if (!address || !dladdr(address, &info)) return nullptr;
  auto base = static_cast<HMODULE>(info.dli_fbase);
  if (auto it = t.modules.find(base); it != t.modules.end()) return it->second;
  if (!info.dli_fname || !*info.dli_fname) return nullptr;
  auto m = std::make_shared<Module>();
  m->kind = Kind::Code;
  m->handle = base;
  m->dl = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  m->hostFile = Canonical(info.dli_fname);
  m->windowsPath = WindowsPath(m->hostFile);
  m->pinned = true;
  ReadEmbeddedResources(*m);
  t.modules[base] = m;
  return m;
}

template <class Char>
DWORD CopyPath(const std::string& path, Char* out, DWORD size) {
  if (!out || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  DWORD n = static_cast<DWORD>(std::min<std::size_t>(path.size(), size - 1));
  for (DWORD i = 0; i < n; ++i) {
    if constexpr (sizeof(Char) == 1) out[i] = path[i];
    else out[i] = Cp1252ToUnicode(static_cast<unsigned char>(path[i]));
  }
  out[n] = 0;
  if (path.size() >= size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  return n;
}

template <class Char>
DWORD ModuleFileName(HMODULE module, Char* out, DWORD size) {
  std::string path;
  {
    std::lock_guard guard(g_lock);
    auto m = FindModule(module);
    if (!m) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = PathOf(*m);
  }
  return CopyPath(path, out, size);
}

std::string Narrow(LPCWSTR s) {
  std::string out;
  for (; s && *s; ++s) {
    int b = UnicodeToCp1252(*s);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

}  // namespace

std::shared_ptr<Module> FindModule(HMODULE handle) {
  std::lock_guard guard(g_lock);
  Table& t = T();
  if (!handle) return t.program;
  auto it = t.modules.find(handle);
  return it == t.modules.end() ? nullptr : it->second;
}

std::shared_ptr<Module> OpenAsData(const fs::path& hostFile, std::string windowsPath, DWORD* error) {
  std::vector<std::uint8_t> bytes;
  switch (ProbeFile(hostFile)) {
    case FileKind::Missing:
      *error = ERROR_MOD_NOT_FOUND;
      return nullptr;
    case FileKind::Other:
      *error = ERROR_BAD_FORMAT;
      return nullptr;
    case FileKind::ResourceLibrary: {
      std::error_code ec;
      auto size = fs::file_size(hostFile, ec);
      std::ifstream in(hostFile, std::ios::binary);
      if (ec || size > kMaxResourceLibrary || !in) {
        *error = ERROR_BAD_FORMAT;
        return nullptr;
      }
      bytes.resize(size);
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
      if (static_cast<std::uintmax_t>(in.gcount()) != size) bytes.clear();
      if (bytes.empty()) {
        *error = ERROR_BAD_FORMAT;
        return nullptr;
      }
      break;
    }
    case FileKind::Elf: {
      auto found = ReadElfResources(hostFile);
      if (!found) {
        *error = ERROR_BAD_FORMAT;
        return nullptr;
      }
      bytes = std::move(*found);
      break;
    }
  }
  auto m = std::make_shared<Module>();
  m->kind = Kind::Data;
  m->windowsPath = std::move(windowsPath);
  m->hostFile = hostFile;
  // At least one word, so that the handle (the bytes' address) is never null.
  m->data.resize(std::max<std::size_t>(1, (bytes.size() + 7) / 8));
  // A module without resources has no bytes, and memcpy wants a source even for none.
  if (!bytes.empty()) std::memcpy(m->data.data(), bytes.data(), bytes.size());
  m->handle = reinterpret_cast<HMODULE>(m->data.data());
  if (!bytes.empty()) {
    m->resources = res::Directory::Open(reinterpret_cast<const std::uint8_t*>(m->data.data()), bytes.size());
    if (!m->resources) {
      *error = ERROR_BAD_FORMAT;
      return nullptr;
    }
  }
  return m;
}

}  // namespace lumora::mod

using namespace lumora;
using namespace lumora::mod;

HMODULE LoadLibraryA(LPCSTR fileName) { return Load(fileName, 0, __builtin_return_address(0)); }

HMODULE LoadLibraryW(LPCWSTR fileName) {
  if (!fileName) return Load(nullptr, 0, nullptr);
  return Load(Narrow(fileName).c_str(), 0, __builtin_return_address(0));
}

HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE reserved, DWORD flags) {
  if (reserved || (flags & ~LOAD_LIBRARY_AS_DATAFILE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(fileName, flags, __builtin_return_address(0));
}

BOOL FreeLibrary(HMODULE module) {
  std::lock_guard guard(g_lock);
  Table& t = T();
  auto it = t.modules.find(module);
  if (!module || it == t.modules.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::shared_ptr<Module> m = it->second;
  if (m->pinned || --m->loads > 0) return TRUE;
  if (m->attached) {
    if (DllMainProc entry = EntryOf(*m)) entry(module, DLL_PROCESS_DETACH, nullptr);
  }
  t.modules.erase(module);
  if (m->dl) dlclose(m->dl);
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  auto m = FindModule(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  FARPROC proc = nullptr;
  if (procName && !IS_INTRESOURCE(procName)) {
    if (m->kind == Kind::Builtin) {
      auto exports = m->handle == reinterpret_cast<HMODULE>(&g_kernel32Anchor) ? Kernel32Exports() : Advapi32Exports();
      for (const auto& e : exports) {
        if (e.name == procName) proc = e.proc;
      }
    } else {
      proc = reinterpret_cast<FARPROC>(OwnSymbol(*m, procName));
    }
  }
  if (!proc) SetLastError(ERROR_PROC_NOT_FOUND);
  return proc;
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
  std::lock_guard guard(g_lock);
  if (!moduleName) return T().program->handle;
  auto m = ByName(moduleName);
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return m->handle;
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  if (!moduleName) return GetModuleHandleA(nullptr);
  return GetModuleHandleA(Narrow(moduleName).c_str());
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleNameOrAddress, HMODULE* module) {
  constexpr DWORD kKnown = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                           GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  if (module) *module = nullptr;
  if (!module || (flags & ~kKnown) ||
      ((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) && (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard guard(g_lock);
  std::shared_ptr<Module> m;
  if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) m = AtAddress(moduleNameOrAddress);
  else if (!moduleNameOrAddress) m = T().program;
  else m = ByName(moduleNameOrAddress);
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) m->pinned = true;
  else if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) ++m->loads;
  *module = m->handle;
  return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) { return ModuleFileName(module, fileName, size); }
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) { return ModuleFileName(module, fileName, size); }

UINT SetErrorMode(UINT mode) { return g_errorMode.exchange(mode); }

BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }

namespace lumora {

void SetProgramWindowsPath(const std::string& windowsPath) {
  std::lock_guard guard(g_lock);
  T().programPath = windowsPath;
}

void UnloadAllModules() {
  std::lock_guard guard(g_lock);
  Table& t = T();
  // Detached in the reverse order of their load addresses is as good as any:
  // each module's DllMain may still call the platform, but not another module.
  std::vector<std::shared_ptr<Module>> loaded;
  for (const auto& [handle, m] : t.modules)
    if (!m->pinned) loaded.push_back(m);
  for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
    const auto& m = *it;
    if (m->attached) {
      if (DllMainProc entry = EntryOf(*m)) entry(m->handle, DLL_PROCESS_DETACH, nullptr);
    }
    t.modules.erase(m->handle);
    if (m->dl) dlclose(m->dl);
  }
  t.programPath.clear();
}

bool InstallModule(const std::string& windowsPath, const std::string& hostBinary) {
  auto link = HostPath(windowsPath);
  if (!link) return false;
  std::error_code ec;
  fs::create_directories(link->parent_path(), ec);
  fs::remove(*link, ec);
  fs::create_symlink(fs::absolute(hostBinary), *link, ec);
  return !ec;
}

}  // namespace lumora
