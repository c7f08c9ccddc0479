#include "version_library.h"

#include <cstdint>

namespace lumora::test {

std::string VersionLibrary(const std::string& block) {
  std::string file("LMRSRC\r\n", 8);
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file += static_cast<char>(v >> (8 * i));
  };
  constexpr std::uint32_t kDataAt = 40;  // after the header and the one entry
  const auto size = static_cast<std::uint32_t>(block.size());
  u32(1);               // entries
  u32(kDataAt + size);  // total size
  u32(16);              // RT_VERSION
  u32(1);               // name 1
  u32(0x0409);          // language, reserved
  u32(kDataAt);
  u32(size);
  u32(0);
  return file + block;
}

}  // namespace lumora::test
