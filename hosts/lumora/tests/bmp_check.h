// A scanned page as the lumora command wrote it: its headers checked against
// each other and the file, and what other programs make of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "win/types.h"

namespace lumoratest {

namespace fs = std::filesystem;

inline DWORD U32(const std::vector<BYTE>& f, std::size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<DWORD>(f[at + 3]) << 24;
}

// A page as written: its headers checked against each other and the file.
struct Page {
  std::vector<BYTE> f;
  DWORD width = 0, height = 0, offset = 0, stride = 0;
  WORD bits = 0;
  bool topDown = false;
  // The sample of channel c (0 blue, 1 green, 2 red; grey pages have one) at
  // pixel x of image row y counted from the top.
  int At(DWORD x, DWORD y, int c = 0) const {
    const DWORD row = topDown ? y : height - 1 - y;
    return f[offset + static_cast<std::size_t>(row) * stride + x * (bits / 8) + static_cast<DWORD>(c)];
  }
};

inline Page ReadPage(const fs::path& path, DWORD width, WORD bits) {
  SCOPED_TRACE(path.string());
  Page p;
  std::ifstream in(path, std::ios::binary);
  p.f.assign(std::istreambuf_iterator<char>(in), {});
  EXPECT_GE(p.f.size(), 54u);
  if (p.f.size() < 54) return p;
  EXPECT_EQ(p.f[0], 'B');
  EXPECT_EQ(p.f[1], 'M');
  EXPECT_EQ(U32(p.f, 2), p.f.size());
  const DWORD colours = bits == 24 ? 0 : 1u << bits;
  p.offset = U32(p.f, 10);
  EXPECT_EQ(p.offset, 54 + 4 * colours);
  EXPECT_EQ(U32(p.f, 14), 40u);
  p.width = U32(p.f, 18);
  EXPECT_EQ(p.width, width);
  const auto h = static_cast<LONG>(U32(p.f, 22));
  p.topDown = h < 0;
  p.height = static_cast<DWORD>(std::abs(h));
  p.bits = p.f[28];
  EXPECT_EQ(p.bits, bits);
  EXPECT_EQ(U32(p.f, 30), 0u);
  p.stride = (width * bits + 31) / 32 * 4;
  EXPECT_EQ(U32(p.f, 34), p.stride * p.height);
  EXPECT_EQ(p.f.size(), p.offset + static_cast<std::size_t>(p.stride) * p.height);
  if (colours) {  // black to white
    EXPECT_EQ(U32(p.f, 54), 0u);
    EXPECT_EQ(U32(p.f, 54 + 4 * (colours - 1)), 0x00FFFFFFu);
  }
  return p;
}

// What another program makes of the file: "width height" or its complaint.
inline std::string Shell(const std::string& cmd) {
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  std::string out;
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}
inline std::string MagickSize(const fs::path& f) { return Shell("identify -format '%w %h' '" + f.string() + "'"); }
inline std::string PillowSize(const fs::path& f) {
  return Shell("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
               "print(*im.size, end='')\" '" + f.string() + "'");
}

}  // namespace lumoratest
