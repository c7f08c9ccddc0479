/*
 * Works out the memory layout of a DIB from an image descriptor: info header, colour table and,
 * for CDibImage, the pixel buffer. Build makes the header and table, Allocate adds the pixels, and
 * RowAddress then finds a row in them. Allocate and RowAddress both take the row size from
 * DibStride and must go on doing so, or rows would land in the wrong place.
 */
#include "pipeline/engine/dib.h"

#include <algorithm>
#include <new>

#include "pipeline/stages/palette.h"

ULONG DibStride(const BITMAPINFOHEADER& h) {
  const unsigned long long w = h.biWidth > 0 ? static_cast<unsigned long long>(h.biWidth) : 0;
  const unsigned long long nBits = w * h.biBitCount;
  // 5 pixels of 24 bits are 120 bits and take 16 bytes, while 5 of 16 bits take 10, with no
  // padding.
  const unsigned long long n = h.biBitCount == 16 || h.biBitCount == 48 ? nBits / 8 : (nBits + 31) / 32 * 4;
  return static_cast<ULONG>(std::min<unsigned long long>(n, 0xFFFFFFFFull));
}

int PaletteEntries(LONG nFormat) {
  switch (nFormat) {
    case kFormatGrey8Padded: case kFormatIndex8: case kFormatIndex8Padded: return 256;
    case kFormatGrey4: case kFormatGrey4Padded: return 16;
    case kFormatBilevelPadded: case kFormatBilevel2: case kFormatBilevel2Padded: return 2;
    default: return 0;
  }
}

void FillColorTable(const ImageDescriptor& desc, RGBQUAD* pTable, const PaletteRecord* pPalette) {
  const int n = PaletteEntries(desc.format);
  if (n == 2) {
    pTable[0] = {0, 0, 0, 0};
    pTable[1] = {255, 255, 255, 0};
  } else if (n && !pPalette) {
    // For 16 entries the step is 256 / 15 = 17, so the last grey is 15 x 17 = 255.
    const int nStep = n == 256 ? 1 : 256 / 15;
    for (int i = 0; i < n; ++i) {
      const BYTE v = static_cast<BYTE>(i * nStep % 256);
      pTable[i] = {v, v, v, 0};
    }
  } else if (n) {
    const int nCount = std::clamp<int>(pPalette->count, 0, n);
    for (int i = 0; i < n; ++i) {
      const PaletteEntry& e = pPalette->entries[i];
      pTable[i] = i < nCount ? RGBQUAD{static_cast<BYTE>(e.blue), static_cast<BYTE>(e.green), static_cast<BYTE>(e.red), 0}
                             : RGBQUAD{0, 0, 0, 0};
    }
  }
}

BYTE* CDibBase::RowAddress(LONG y) {
  BYTE* pBase = PixelBase();
  const BITMAPINFOHEADER* pHeader = Header();
  if (!pBase || !pHeader) return nullptr;
  const LONG nHeight = pHeader->biHeight < 0 ? -pHeader->biHeight : pHeader->biHeight;
  // With 100 rows, row 0 lies 99 strides from the base and row 99 at the base itself. y must be
  // from 0 to height - 1, which the loop in TDibDest::ProcessLines ensures.
  return pBase + static_cast<size_t>(DibStride(*pHeader)) * static_cast<size_t>(nHeight - y - 1);
}

bool CDibHeader::Build(const ImageDescriptor& d) {
  try {
    // The only step that can fail comes first, so a failure leaves the header as it was.
    m_palette.assign(static_cast<size_t>(PaletteEntries(d.format)), RGBQUAD{0, 0, 0, 0});
  } catch (const std::bad_alloc&) {
    return false;
  }
  BITMAPINFOHEADER& h = m_header;
  h = {};
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = d.width;
  h.biHeight = d.lines;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(d.bitsPerPixel);
  h.biCompression = BI_RGB;
  const unsigned long long nRowBytes = (static_cast<unsigned long long>(std::max<LONG>(d.width, 0)) * h.biBitCount + 31) / 32 * 4;
  h.biSizeImage = static_cast<DWORD>(nRowBytes * static_cast<unsigned long long>(std::max<LONG>(d.lines, 0)));
  // A metre is 39.37 inches: 300 dpi becomes 11811, which DpiOf turns back into 300.
  h.biXPelsPerMeter = static_cast<LONG>(d.xResolution * 39.37 + 0.5);
  h.biYPelsPerMeter = static_cast<LONG>(d.yResolution * 39.37 + 0.5);
  const DWORD dwColours = h.biBitCount == 1 ? 2 : h.biBitCount == 4 ? 16 : h.biBitCount == 8 ? 256 : 0;
  h.biClrUsed = h.biClrImportant = dwColours;
  if (!m_palette.empty()) FillColorTable(d, m_palette.data(), d.palette);
  return true;
}

bool CDibImage::Allocate(const ImageDescriptor& d) {
  if (!Build(d)) return false;
  const unsigned long long nBytes = static_cast<unsigned long long>(DibStride(*Header())) * std::max<LONG>(d.lines, 0);
  try {
    // Rows the chain never delivers stay as filled here.
    m_pixels.assign(static_cast<size_t>(nBytes), 0xFF);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}
