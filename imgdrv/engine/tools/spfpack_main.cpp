// spfpack <text file> <container file>: packs a scanner profile text.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "spf_pack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: spfpack <profile text> <packed profile>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "spfpack: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto packed = spfpack::Pack(text);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "spfpack: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
