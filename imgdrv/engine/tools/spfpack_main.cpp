// spfpack <text file> <container file>: packs a scanner profile text.
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "lumora/file_read.h"
#include "spf_pack.h"

namespace {
constexpr std::uint64_t kMaxProfileBytes = 64ull << 20;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: spfpack <profile text> <packed profile>\n");
    return 2;
  }
  // Only a regular file of a profile's size: a directory or a device gives a reason, not an abort.
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!lumora::ReadRegularFile(argv[1], kMaxProfileBytes, &bytes, &error)) {
    std::fprintf(stderr, "spfpack: %s\n", error.c_str());
    return 1;
  }
  auto packed = spfpack::Pack(std::string(bytes.begin(), bytes.end()));
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "spfpack: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
