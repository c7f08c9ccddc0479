// The BMP readers behind the source stage: one over a BMP file (24-bit only,
// either row order) and one over the scan byte stream (top-down rows only, as
// the minidriver writes them). Both hand out rows top row first, packed
// without padding.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "win/gdi.h"
#include "win/objidl.h"

// The one text a reader gives for headers it cannot use.
inline constexpr char kBadBmpText[] = "Bad BMP file (must be valid 24-bit BMP file).";

class BmpSrc {
 public:
  virtual void Close() {}
  virtual bool IsTopDown() { return false; }
  virtual ~BmpSrc() = default;
  // Up to nCount rows from image row nFirst (row 0 the top) into pRows, each
  // RowBytes() long. nCount comes back smaller only when a stream does not
  // hold the rows yet. False when the rows cannot be read.
  virtual bool ReadRows(BYTE* pRows, LONG nFirst, LONG& nCount) = 0;

  const BITMAPFILEHEADER& FileHeader() const { return m_fileHeader; }
  const BITMAPINFOHEADER& InfoHeader() const { return m_infoHeader; }
  LONG Width() const { return m_infoHeader.biWidth; }
  LONG Lines() const { return m_infoHeader.biHeight < 0 ? -m_infoHeader.biHeight : m_infoHeader.biHeight; }
  WORD BitCount() const { return m_infoHeader.biBitCount; }
  // ceil(width x bits / 8): a 1-bit row keeps its last pixels.
  size_t RowBytes() const { return (static_cast<size_t>(Width()) * BitCount() + 7) / 8; }
  // The stored row, padded to 4 bytes.
  size_t Stride() const { return (static_cast<size_t>(Width()) * BitCount() + 31) / 32 * 4; }

 protected:
  BITMAPFILEHEADER m_fileHeader = {};
  BITMAPINFOHEADER m_infoHeader = {};
};

class BmpFile : public BmpSrc {
 public:
  // The reader, or none with the reason in *pError.
  static std::unique_ptr<BmpFile> Open(LPCSTR pPath, std::string* pError);
  ~BmpFile() override;
  void Close() override;
  bool ReadRows(BYTE* pRows, LONG nFirst, LONG& nCount) override;

 private:
  BmpFile() = default;
  HANDLE m_hFile = nullptr;
  std::vector<BYTE> m_buffer;
};

class BmpStream : public BmpSrc {
 public:
  // Reads the headers and the colour table from the stream (not owned).
  static std::unique_ptr<BmpStream> Open(IStream* pStream, std::string* pError);
  bool ReadRows(BYTE* pRows, LONG nFirst, LONG& nCount) override;

 private:
  BmpStream() = default;
  bool ReadExactly(void* pBuffer, ULONG nBytes);

  IStream* m_pStream = nullptr;
  std::vector<BYTE> m_buffer;
  std::vector<BYTE> m_partial;  // the start of a row whose end has not arrived
};
