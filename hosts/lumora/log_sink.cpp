// The outside log sink as the install puts it on the machine: registered,
// and given a file to record into, so trace destination 0x4 has somewhere to go.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "commands.h"
#include "lumora/sysroot.h"
#include "win/com.h"
#include "win/modules.h"
#include "win/registry.h"

namespace lumora::cli {
namespace {

constexpr const char* kSinkModule = "C:\\Windows\\system32\\logsink.dll";
constexpr const char* kSinkKey = "Software\\Orvane\\Lumora\\LogSink";

// A file named earlier (by hand or by a previous install) is kept.
bool EnsureSinkFile(std::string* file) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSinkKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  char buf[MAX_PATH] = {};
  DWORD size = sizeof buf - 1, type = 0;
  bool ok = RegQueryValueExA(key, "File", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS &&
            type == REG_SZ && buf[0];
  if (ok) {
    buf[size] = 0;
    *file = buf;
  } else {
    *file = kLogSinkFile;
    ok = RegSetValueExA(key, "File", 0, REG_SZ, reinterpret_cast<const BYTE*>(kLogSinkFile),
                        static_cast<DWORD>(std::strlen(kLogSinkFile) + 1)) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return ok;
}

}  // namespace

bool InstallLogSink(const std::filesystem::path& bin) {
  const std::filesystem::path built = bin / "liblogsink.so";
  if (!std::filesystem::exists(built)) return true;  // not built: destination 0x4 stays without a sink
  std::string file;
  HRESULT hr = E_FAIL;
  if (InstallModule(kSinkModule, built.string())) hr = RegisterServer(kSinkModule);
  if (FAILED(hr) || !EnsureSinkFile(&file)) {
    std::fprintf(stderr, "lumora: cannot register the log sink %s (0x%08X)\n", kSinkModule, static_cast<unsigned>(hr));
    return false;
  }
  std::printf("log sink: %s records to %s\n", kSinkModule, file.c_str());
  return true;
}

}  // namespace lumora::cli
