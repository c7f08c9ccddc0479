// BMP files for the tests, written as the minidriver writes them (top-down
// rows, grey tables for 1 and 8 bits), and host paths as Windows paths.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "win/gdi.h"

using Bytes = std::vector<BYTE>;

// The rows of an image, top row first, each ceil(width x bits / 8) bytes.
struct BmpImage {
  LONG width = 0;
  LONG lines = 0;
  WORD bits = 24;
  LONG pelsPerMeter = 2835;
  std::vector<Bytes> rows;
  DWORD tableEntries = 0;  // 0: 2 for 1 bit, 256 for 8 bits
  bool bottomUp = false;
};

inline size_t PackedRowBytes(LONG w, WORD b) { return (static_cast<size_t>(w) * b + 7) / 8; }
inline size_t PaddedRowBytes(LONG w, WORD b) { return (static_cast<size_t>(w) * b + 31) / 32 * 4; }

// An image whose byte at (x, y) of each row is f(x, y).
inline BmpImage MakeImage(LONG w, LONG h, WORD b, const std::function<BYTE(size_t, LONG)>& f) {
  BmpImage img;
  img.width = w;
  img.lines = h;
  img.bits = b;
  for (LONG y = 0; y < h; ++y) {
    Bytes row(PackedRowBytes(w, b));
    for (size_t x = 0; x < row.size(); ++x) row[x] = f(x, y);
    if (b == 1 && w % 8) row.back() &= static_cast<BYTE>(0xFF << (8 - w % 8));  // the unused bits clear
    img.rows.push_back(row);
  }
  return img;
}

// The whole file: headers, grey table, padded rows (only `rowsWritten` of
// them when given).
inline Bytes BmpBytes(const BmpImage& img, LONG nRowsWritten = -1) {
  const DWORD nTable = img.tableEntries ? img.tableEntries : img.bits == 1 ? 2 : img.bits == 8 ? 256 : 0;
  const size_t nStride = PaddedRowBytes(img.width, img.bits);
  BITMAPFILEHEADER f = {};
  BITMAPINFOHEADER h = {};
  f.bfType = 0x4D42;
  f.bfOffBits = 54 + 4 * nTable;
  f.bfSize = static_cast<DWORD>(f.bfOffBits + nStride * img.lines);
  h.biSize = 40;
  h.biWidth = img.width;
  h.biHeight = img.bottomUp ? img.lines : -img.lines;
  h.biPlanes = 1;
  h.biBitCount = img.bits;
  h.biSizeImage = static_cast<DWORD>(nStride * img.lines);
  h.biXPelsPerMeter = h.biYPelsPerMeter = img.pelsPerMeter;
  h.biClrUsed = nTable;
  Bytes out(54);
  std::memcpy(out.data(), &f, 14);
  std::memcpy(out.data() + 14, &h, 40);
  for (DWORD i = 0; i < nTable; ++i) {
    const BYTE v = img.bits == 1 ? static_cast<BYTE>(i ? 255 : 0) : static_cast<BYTE>(i);
    out.insert(out.end(), {v, v, v, 0});
  }
  const LONG nRows = nRowsWritten < 0 ? img.lines : nRowsWritten;
  for (LONG k = 0; k < nRows; ++k) {
    const Bytes& row = img.rows[img.bottomUp ? img.lines - 1 - k : k];
    out.insert(out.end(), row.begin(), row.end());
    out.insert(out.end(), nStride - row.size(), 0);
  }
  return out;
}

// A host path as the layer names it: drive Z: is the host's root.
inline std::string WindowsPathOf(const std::string& host) {
  std::string path = "Z:" + host;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}
