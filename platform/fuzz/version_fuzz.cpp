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
#include "windows.h"

namespace {

using lumora::fuzz::Check;

constexpr char kMagic[] = "LMRSRC\r\n";
constexpr const char* kFile = "C:\\Windows\\fuzz.dll";

void AppendU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

// A resource library holding the block as its one RT_VERSION resource.
std::string LibraryOf(std::string_view block) {
  std::string file(kMagic, 8);
  AppendU32(file, 1);
  AppendU32(file, static_cast<std::uint32_t>(40 + block.size()));
  for (std::uint32_t field : {16u, 1u, 0x0409u, 40u, static_cast<std::uint32_t>(block.size()), 0u}) AppendU32(file, field);
  return file.append(block);
}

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
  lumora::fuzz::WriteRootFile("drive_c/Windows/fuzz.dll", LibraryOf(bytes));
  ReadFile(cut);
  return 0;
}
