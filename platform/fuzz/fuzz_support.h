// What the fuzz targets of the file parsers share: the input read as a few
// choices followed by the file's bytes, the file written into the system
// root (LUMORA_SYSROOT), and a check that stops the run with its reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "lumora/sysroot.h"

namespace lumora::fuzz {

class CFuzzInput {
 public:
  CFuzzInput(const std::uint8_t* data, std::size_t size) : m_p(data), m_n(size) {}
  // The next choice byte; 0 once the input is used up.
  std::uint8_t Byte() {
    if (!m_n) return 0;
    --m_n;
    return *m_p++;
  }
  std::string_view Rest() const { return {reinterpret_cast<const char*>(m_p), m_n}; }

 private:
  const std::uint8_t* m_p;
  std::size_t m_n;
};

// Writes the bytes as a file below the system root, replacing what was there.
inline void WriteRootFile(const std::string& relative, std::string_view bytes) {
  const std::filesystem::path path = SystemRoot() / relative;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A broken promise of the code under test is a finding like a crash.
inline void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  __builtin_trap();
}

}  // namespace lumora::fuzz
