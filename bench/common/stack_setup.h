// Set-up shared by the benchmarks that run the package over the emulated
// scanner: a fresh system root, emulated scanners on their ports and the
// modules installed and registered. Any failure ends the program: a
// benchmark without its set-up measures nothing.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "lumora/sysroot.h"
#include "lumoraemu/device.h"
#include "lumoraemu/server.h"
#include "win/com.h"
#include "win/modules.h"

namespace lumora::bench {

// A system root of its own under the temporary folder, for the whole process,
// removed when the process ends (a page scan leaves hundreds of megabytes).
inline void UseFreshSystemRoot() {
  static std::string root = (std::filesystem::temp_directory_path() / "lumora-bench-XXXXXX").string();
  if (!mkdtemp(root.data())) abort();
  SetSystemRoot(root);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  });
}

// An emulated scanner with no warm-up or busy times, served on usbscan<port>.
struct EmulatedScanner {
  std::shared_ptr<emu::Device> device;
  std::unique_ptr<emu::DeviceServer> server;

  explicit EmulatedScanner(unsigned port) {
    emu::Settings settings;
    settings.speed = 0;
    device = std::make_shared<emu::Device>(settings);
    server = std::make_unique<emu::DeviceServer>(device, port);
    std::string error;
    if (!server->Start(&error)) abort();
  }
};

// Copies a built module to its path in the system root and registers it.
inline void InstallAndRegister(const char* pszPath, const char* pszBuiltFile) {
  if (!InstallModule(pszPath, pszBuiltFile)) abort();
  HMODULE module = LoadLibraryA(pszPath);
  auto reg = module ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer")) : nullptr;
  if (!reg || reg() != S_OK) abort();
}

inline void JoinMultithreadedApartment() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) abort();
}

}  // namespace lumora::bench
