// The loaded modules of the process: the program, the libraries loaded
// through LoadLibrary or met at an address, resource libraries read as data,
// and the layer's own kernel32 and advapi32.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resource_directory.h"
#include "win/modules.h"

namespace lumora::mod {

enum class Kind { Program, Code, Data, Builtin };

struct BuiltinExport {
  std::string_view name;
  FARPROC proc;
};

struct Module {
  Kind kind = Kind::Code;
  HMODULE handle = nullptr;
  void* dl = nullptr;  // dlopen handle (code modules and the program)
  std::string windowsPath;
  std::filesystem::path hostFile;      // the file read, to find it loaded again
  std::vector<std::uint64_t> data;     // a data module's resources, 8-aligned
  std::optional<res::Directory> resources;
  std::vector<BuiltinExport> exports;  // builtins only
  int loads = 0;
  bool pinned = false;    // never unloaded: the program, builtins, modules the system linker loaded
  bool attached = false;  // DllMain(ATTACH) ran and succeeded
};

// The module behind a handle (NULL: the program), or null.
std::shared_ptr<Module> FindModule(HMODULE handle);
// A module file read as data (a resource library, or an ELF module's
// resources); not entered in the table, none of its code runs.
std::shared_ptr<Module> OpenAsData(const std::filesystem::path& hostFile, std::string windowsPath, DWORD* error);

// The layer's own modules' exports (pseudo_modules.cpp).
std::vector<BuiltinExport> Kernel32Exports();
std::vector<BuiltinExport> Advapi32Exports();

}  // namespace lumora::mod
