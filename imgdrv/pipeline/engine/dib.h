// DIB records: the info header, its colour table and the row addressing of a
// bottom-up bitmap, for the sinks at the end of the chain.
#pragma once

#include <vector>

#include "pipeline/stages/image_descriptor.h"
#include "win/gdi.h"

struct PaletteRecord;

// Bytes per row: width x bits / 8 for 16 and 48 bits a pixel, else padded to
// 4 bytes.
ULONG DibStride(const BITMAPINFOHEADER& header);
// Colour table entries of a descriptor format: 256, 16, 2 or 0.
int PaletteEntries(LONG nFormat);
// Two entries black then white; 16 or 256 a grey ramp, or the palette
// record's colours (the rest black); none for other formats.
void FillColorTable(const ImageDescriptor& desc, RGBQUAD* pTable, const PaletteRecord* pPalette);

class CDibBase {
 public:
  virtual ~CDibBase() = default;
  // Row y, row 0 the top of the image: the rows are stored bottom-up.
  virtual BYTE* RowAddress(LONG y);
  virtual BYTE* PixelBase() = 0;
  virtual BITMAPINFOHEADER* Header() = 0;
  virtual RGBQUAD* Palette() = 0;
};

// A DIB header and colour table without pixels.
class CDibHeader : public CDibBase {
 public:
  // The header of the descriptor's image (bottom-up rows) and its colour
  // table. False when the table cannot be had.
  bool Build(const ImageDescriptor& desc);
  BYTE* PixelBase() override { return nullptr; }
  BITMAPINFOHEADER* Header() override { return &m_header; }
  RGBQUAD* Palette() override { return m_palette.empty() ? nullptr : m_palette.data(); }
  size_t PaletteCount() const { return m_palette.size(); }

 private:
  BITMAPINFOHEADER m_header = {};
  std::vector<RGBQUAD> m_palette;
};

// A DIB with its pixels, for a sink that collects the whole image.
class CDibImage : public CDibHeader {
 public:
  // The header, then white pixels for all rows; false without memory.
  bool Allocate(const ImageDescriptor& desc);
  BYTE* PixelBase() override { return m_pixels.empty() ? nullptr : m_pixels.data(); }
  size_t PixelBytes() const { return m_pixels.size(); }

 private:
  std::vector<BYTE> m_pixels;
};
