/*
 * Reads BMP headers and hands out pixel rows top row first and packed, from a seekable file or a
 * forward-only byte stream. Each Open checks the headers before it returns a reader, and ReadRows
 * relies on those checks for its sizes. Where stored rows have no padding they are read straight
 * into the caller's memory; otherwise they pass through m_buffer. BmpFile seeks for each read,
 * while BmpStream keeps its place and carries a broken-off row over to the next call in m_partial.
 */
#include "pipeline/engine/bmp_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "win/files.h"

namespace {

constexpr WORD kBmpSignature = 0x4D42;  // "BM"
constexpr size_t kHeadersSize = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
// Far more than any real scan's headers and table leave before the rows.
constexpr DWORD kMaxTableGap = 64 * 1024;

// Colour table entries: colours used, or 2^bits for an indexed image that
// gives 0.
unsigned long long TableEntries(const BITMAPINFOHEADER& h) {
  // A nonzero biClrUsed counts at any depth, so a 24-bit image can have a table too. With 0 given,
  // 8 bits make 256 entries and 24 bits none.
  if (h.biClrUsed) return h.biClrUsed;
  return h.biBitCount <= 8 ? 1ull << h.biBitCount : 0;
}

// Whether the rows described are a size a reader can address at all.
bool SaneGeometry(const BITMAPINFOHEADER& h) {
  // Lines() negates a negative height, and the lowest LONG has no positive counterpart, so that
  // one height is refused here.
  return h.biWidth > 0 && h.biHeight != 0 && h.biHeight != -2147483647 - 1 && h.biPlanes == 1 &&
         h.biCompression == BI_RGB;
}

bool Fail(std::string* pError, const char* pText) {
  if (pError) *pError = pText;
  return false;
}

template <class T>
bool Grow(std::vector<T>& v, size_t n) {
  try {
    if (v.size() < n) v.resize(n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

std::unique_ptr<BmpFile> BmpFile::Open(LPCSTR pPath, std::string* pError) {
  std::unique_ptr<BmpFile> p(new (std::nothrow) BmpFile);
  if (!p) return nullptr;
  p->m_hFile = CreateFileA(pPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Close, ReadRows and the test below take null for no file, so the invalid handle value becomes
  // null.
  if (p->m_hFile == INVALID_HANDLE_VALUE) p->m_hFile = nullptr;
  auto refuse = [&] {
    Fail(pError, kBadBmpText);
    return nullptr;
  };
  if (!p->m_hFile) return refuse();
  BYTE aHeaders[kHeadersSize];
  DWORD dwRead = 0;
  if (!ReadFile(p->m_hFile, aHeaders, sizeof(aHeaders), &dwRead, nullptr) || dwRead != sizeof(aHeaders)) return refuse();
  std::memcpy(&p->m_fileHeader, aHeaders, sizeof(BITMAPFILEHEADER));
  std::memcpy(&p->m_infoHeader, aHeaders + sizeof(BITMAPFILEHEADER), sizeof(BITMAPINFOHEADER));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(p->m_hFile, &size)) return refuse();
  const BITMAPFILEHEADER& f = p->m_fileHeader;
  const BITMAPINFOHEADER& h = p->m_infoHeader;
  if (f.bfType != kBmpSignature || h.biSize != sizeof(BITMAPINFOHEADER) || h.biBitCount != 24 || !SaneGeometry(h))
    return refuse();
  const unsigned long long nFileSize = static_cast<unsigned long long>(size.QuadPart);
  const unsigned long long nPixels = static_cast<unsigned long long>(p->Stride()) * p->Lines();
  if (nFileSize != f.bfSize || nFileSize < kHeadersSize + 4 * TableEntries(h) + nPixels) return refuse();
  if (f.bfOffBits < kHeadersSize || f.bfOffBits + nPixels > nFileSize) return refuse();  // rows beyond the end
  return p;
}

BmpFile::~BmpFile() { Close(); }

void BmpFile::Close() {
  if (m_hFile) CloseHandle(m_hFile);
  m_hFile = nullptr;
}

bool BmpFile::ReadRows(BYTE* pRows, LONG nFirst, LONG& nCount) {
  // Subtracting nCount from Lines(), rather than adding it to nFirst, keeps a large request from
  // overflowing LONG.
  if (!m_hFile || nFirst < 0 || nCount < 0 || nFirst > Lines() - nCount) return false;
  if (nCount == 0) return true;
  const size_t nStride = Stride(), nRow = RowBytes();
  const bool bBottomUp = m_infoHeader.biHeight > 0;
  // In a bottom-up file the block's last image row is stored first. With 100 lines, rows 10 to 14
  // (nFirst 10, nCount 5) start at stored row 100 - 14 - 1 = 85.
  const LONG nStart = bBottomUp ? Lines() - (nFirst + nCount - 1) - 1 : nFirst;
  const bool bStraight = nStride == nRow;
  const size_t nBytes = nStride * static_cast<size_t>(nCount);
  if (!bStraight && !Grow(m_buffer, nBytes)) return false;
  BYTE* pTarget = bStraight ? pRows : m_buffer.data();
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(m_fileHeader.bfOffBits) + static_cast<LONGLONG>(nStart) * static_cast<LONGLONG>(nStride);
  DWORD dwRead = 0;
  if (!SetFilePointerEx(m_hFile, pos, nullptr, FILE_BEGIN) || nBytes > 0xFFFFFFFFu ||
      !ReadFile(m_hFile, pTarget, static_cast<DWORD>(nBytes), &dwRead, nullptr) || dwRead != nBytes)
    return false;
  if (bStraight) {
    // The rows came in last first and are turned round in place; with an odd count the middle row
    // stays where it is.
    if (bBottomUp)
      for (LONG i = 0, j = nCount - 1; i < j; ++i, --j) std::swap_ranges(pRows + i * nRow, pRows + (i + 1) * nRow, pRows + j * nRow);
    return true;
  }
  for (LONG i = 0; i < nCount; ++i) {
    const LONG nSource = bBottomUp ? nCount - 1 - i : i;
    std::memcpy(pRows + static_cast<size_t>(i) * nRow, m_buffer.data() + static_cast<size_t>(nSource) * nStride, nRow);
  }
  return true;
}

bool BmpStream::ReadExactly(void* pBuffer, ULONG nBytes) {
  ULONG nRead = 0;
  return SUCCEEDED(m_pStream->Read(pBuffer, nBytes, &nRead)) && nRead == nBytes;
}

std::unique_ptr<BmpStream> BmpStream::Open(IStream* pStream, std::string* pError) {
  std::unique_ptr<BmpStream> p(new (std::nothrow) BmpStream);
  if (!p || !pStream) return nullptr;
  p->m_pStream = pStream;
  if (!p->ReadExactly(&p->m_fileHeader, sizeof(BITMAPFILEHEADER)) ||
      !p->ReadExactly(&p->m_infoHeader, sizeof(BITMAPINFOHEADER))) {
    Fail(pError, kBadBmpText);
    return nullptr;
  }
  const BITMAPFILEHEADER& f = p->m_fileHeader;
  const BITMAPINFOHEADER& h = p->m_infoHeader;
  if (f.bfType != kBmpSignature || h.biSize != sizeof(BITMAPINFOHEADER) || !SaneGeometry(h)) {
    Fail(pError, kBadBmpText);
    return nullptr;
  }
  // The stream is read once, in order: bottom-up rows would come last row
  // first, and only the whole image could turn them round.
  if (h.biHeight > 0) {
    Fail(pError, "BMP stream: bottom-up rows are not supported; the scan must be top-down");
    return nullptr;
  }
  // Bit counts whose rows the chain takes as they are stored.
  const WORD b = h.biBitCount;
  if (b != 1 && b != 8 && b != 16 && b != 24 && b != 48) {
    Fail(pError, "BMP stream: unsupported bit count");
    return nullptr;
  }
  // The limit keeps width x bits + 31 within 32 bits, so RowBytes() and Stride() do not wrap even
  // where size_t is that small.
  if (static_cast<unsigned long long>(h.biWidth) * b > 0x7FFFFFFFull) {
    Fail(pError, kBadBmpText);
    return nullptr;
  }
  const unsigned long long nEntries = TableEntries(h);
  const unsigned long long nTableEnd = kHeadersSize + 4 * nEntries;
  // With 256 entries the table ends at 54 + 1024 = 1078, the earliest place for the rows. This
  // lower limit also means the ramp check below finds each entry inside the table.
  if (nEntries > 256 || f.bfOffBits < nTableEnd || f.bfOffBits > nTableEnd + kMaxTableGap) {
    Fail(pError, kBadBmpText);
    return nullptr;
  }
  // The table the stream has is skipped whatever its size, so the rows stay
  // aligned; an indexed image must index greys as the chain reads them.
  std::vector<BYTE> table(f.bfOffBits - kHeadersSize);
  if (!table.empty() && !p->ReadExactly(table.data(), static_cast<ULONG>(table.size()))) {
    Fail(pError, kBadBmpText);
    return nullptr;
  }
  if (b <= 8) {
    for (unsigned long long i = 0; i < nEntries; ++i) {
      const BYTE v = b == 1 ? static_cast<BYTE>(i ? 255 : 0) : static_cast<BYTE>(i);
      const BYTE* e = &table[4 * i];
      if (e[0] != v || e[1] != v || e[2] != v) {
        Fail(pError, "BMP stream: the colour table is not the grey ramp the chain reads");
        return nullptr;
      }
    }
  }
  return p;
}

// The first row is not used: the stream only moves forward, so calls must ask for rows in order,
// and the caller must keep the count within the image.
bool BmpStream::ReadRows(BYTE* pRows, LONG, LONG& nCount) {
  if (nCount <= 0) {
    nCount = std::max<LONG>(nCount, 0);
    return true;
  }
  const size_t nStride = Stride(), nRow = RowBytes();
  const size_t nWanted = nStride * static_cast<size_t>(nCount);
  const bool bStraight = nStride == nRow;
  if (!bStraight && !Grow(m_buffer, nWanted)) return false;
  BYTE* pTarget = bStraight ? pRows : m_buffer.data();
  // m_partial is always shorter than one stride, so it fits at the front of the target and leaves
  // something to read.
  const size_t nHeld = m_partial.size();
  if (nHeld) std::memcpy(pTarget, m_partial.data(), nHeld);
  ULONG nRead = 0;
  if (nWanted - nHeld > 0xFFFFFFFFu || FAILED(m_pStream->Read(pTarget + nHeld, static_cast<ULONG>(nWanted - nHeld), &nRead)))
    return false;
  const size_t nTotal = nHeld + std::min<size_t>(nRead, nWanted - nHeld);
  // With a stride of 100, 5 rows wanted and 30 bytes held, up to 470 are read. If 300 come, the
  // total of 330 gives 3 rows, and the last 30 bytes are held for the next call.
  const size_t nRows = nTotal / nStride;
  try {
    // Saved before returning, since in the straight case these bytes lie in the caller's memory,
    // behind the rows it gets.
    m_partial.assign(pTarget + nRows * nStride, pTarget + nTotal);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!bStraight)
    for (size_t i = 0; i < nRows; ++i) std::memcpy(pRows + i * nRow, m_buffer.data() + i * nStride, nRow);
  nCount = static_cast<LONG>(nRows);
  return true;
}
