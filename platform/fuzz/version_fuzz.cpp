// libFuzzer target: the version-resource reader. An input that starts like a
// compiled resource library is that file; any other input is a version
// block, queried from memory as GetFileVersionInfoA leaves a block (its root
// no longer than the bytes) and also stored as a library's version resource
// and read back through GetFileVersionInfoA, whole and cut short. Every value
// a query gives must lie inside the block.
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "version_library.h"
#include "windows.h"

namespace {

using lumora::fuzz::Check;

constexpr char kMagic[] = "LMRSRC\r\n";
constexpr const char* kFile = "C:\\Windows\\fuzz.dll";

void Query(const BYTE* block, std::size_t size, std::string_view extra) {
  std::string own = "\\StringFileInfo\\";
  own.append(extra.substr(0, 12));
  for (const char* path : {"\\", "\\VarFileInfo\\Translation", "\\VarFileInfo", "\\StringFileInfo", "", own.c_str()}) {
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block, path, &value, &length)) continue;
    const BYTE* p = static_cast<const BYTE*>(value);
    Check(p >= block && p <= block + size && length <= static_cast<std::size_t>(block + size - p),
          "a value lies inside the block");
    volatile BYTE sum = 0;
    for (UINT i = 0; i < length; ++i) sum = sum + p[i];
  }
}

// The version information of the fuzzed file, read as callers read it.
void ReadFile(std::size_t cut) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(kFile, &handle);
  if (!size) return;
  for (DWORD n : {size, static_cast<DWORD>(cut % (size + 1))}) {
    auto info = std::make_unique<BYTE[]>(n);
    if (GetFileVersionInfoA(kFile, handle, n, info.get())) Query(info.get(), n, {});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = size ? data[size - 1] : 0;
  if (bytes.substr(0, 8) == std::string_view(kMagic, 8)) {
    lumora::fuzz::WriteRootFile("drive_c/Windows/fuzz.dll", bytes);
    ReadFile(cut);
    return 0;
  }
  if (size >= 2) {
    auto block = std::make_unique<BYTE[]>(size);
    std::memcpy(block.get(), data, size);
    if ((block[0] | block[1] << 8) > static_cast<int>(size)) {
      block[0] = static_cast<BYTE>(size);
      block[1] = static_cast<BYTE>(size >> 8);
    }
    Query(block.get(), size, bytes.substr(size / 2));
  }
  lumora::fuzz::WriteRootFile("drive_c/Windows/fuzz.dll", lumora::test::VersionLibrary(std::string(bytes)));
  ReadFile(cut);
  return 0;
}
