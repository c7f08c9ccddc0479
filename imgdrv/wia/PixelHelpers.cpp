// The pixel and file helpers of the acquisition: the BMP header, the colour
// order, the row repacker, the resampler and the truncation and row reversal
// of a BMP file.
#include "PixelHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MiniDrv.h"
#include "win/com.h"
#include "win/files.h"
#include "win/gdi.h"

namespace {

constexpr LONG kFileHeaderSize = 14;
constexpr LONG kInfoHeaderSize = 40;
// The flip's top and bottom band, each.
constexpr LONGLONG kBandBytes = 128 * 1024;
static_assert(sizeof(BITMAPFILEHEADER) == kFileHeaderSize);
static_assert(sizeof(BITMAPINFOHEADER) == kInfoHeaderSize);

// The thread's last error, or the fallback when the call set none.
DWORD LastErrorOr(DWORD dwFallback) {
  const DWORD err = ::GetLastError();
  return err ? err : dwFallback;
}

LONGLONG Stride(LONGLONG llWidth, LONGLONG llBitCount) { return (llBitCount * llWidth + 31) / 32 * 4; }

DWORD ReadAt(HANDLE hFile, LONGLONG llOffset, void* pData, DWORD cb) {
  if (DWORD err = SeekFile(hFile, llOffset)) return err;
  DWORD dwDone = 0;
  if (!ReadFile(hFile, pData, cb, &dwDone, nullptr)) return LastErrorOr(ERROR_CANTREAD);
  return dwDone == cb ? 0 : ERROR_HANDLE_EOF;
}

DWORD WriteAt(HANDLE hFile, LONGLONG llOffset, const void* pData, DWORD cb) {
  if (DWORD err = SeekFile(hFile, llOffset)) return err;
  DWORD dwDone = 0;
  if (!WriteFile(hFile, pData, cb, &dwDone, nullptr)) return LastErrorOr(ERROR_CANTWRITE);
  return dwDone == cb ? 0 : ERROR_DISK_FULL;
}

// The headers of a BMP file whose rows can be walked: a known bit count and
// a positive width.
bool ReadHeaders(HANDLE hFile, BITMAPFILEHEADER* pFile, BITMAPINFOHEADER* pInfo) {
  if (ReadAt(hFile, 0, pFile, kFileHeaderSize) || ReadAt(hFile, kFileHeaderSize, pInfo, kInfoHeaderSize)) return false;
  return pFile->bfType == 0x4D42 && pInfo->biWidth > 0 && pInfo->biBitCount > 0 && pInfo->biBitCount <= 64;
}

// Exchanges two ranges that do not overlap, 32 bytes at a time where it can.
void SwapBytes(BYTE* pA, BYTE* pB, size_t cb) {
  size_t i = 0;
  for (; i + 32 <= cb; i += 32) {
    BYTE a[32], b[32];
    std::memcpy(a, pA + i, 32);
    std::memcpy(b, pB + i, 32);
    std::memcpy(pA + i, b, 32);
    std::memcpy(pB + i, a, 32);
  }
  for (; i < cb; ++i) std::swap(pA[i], pB[i]);
}

}  // namespace

void ReverseRows(BYTE* pRows, size_t cRows, size_t cbStride) {
  if (!pRows || cRows < 2) return;
  for (size_t i = 0, j = cRows - 1; i < j; ++i, --j) SwapBytes(pRows + i * cbStride, pRows + j * cbStride, cbStride);
}

LONG RepackPixels(BYTE* pBytes, LONG lLength, LONG lNewStride, LONG lOldStride) {
  if (!pBytes || lNewStride <= 0 || lOldStride <= 0 || lLength < 0) return 0;
  if (lNewStride == lOldStride) return lLength;
  const LONG lRows = lLength / lOldStride;
  if (lNewStride > lOldStride) {
    // From the last row back, so that no row is overwritten before it moved.
    for (LONG r = lRows - 1; r >= 0; --r) {
      std::memmove(pBytes + static_cast<size_t>(r) * lNewStride, pBytes + static_cast<size_t>(r) * lOldStride,
                   static_cast<size_t>(lOldStride));
      std::memset(pBytes + static_cast<size_t>(r) * lNewStride + lOldStride, 0xFF,
                  static_cast<size_t>(lNewStride - lOldStride));
    }
  } else {
    for (LONG r = 1; r < lRows; ++r)
      std::memmove(pBytes + static_cast<size_t>(r) * lNewStride, pBytes + static_cast<size_t>(r) * lOldStride,
                   static_cast<size_t>(lNewStride));
  }
  return lRows * lNewStride;
}

DWORD SeekFile(HANDLE hFile, LONGLONG lOffset) {
  LARGE_INTEGER li;
  li.QuadPart = lOffset;
  return SetFilePointerEx(hFile, li, nullptr, FILE_BEGIN) ? 0 : (LastErrorOr(ERROR_NEGATIVE_SEEK));
}

HRESULT CKQwiaMiniDrv::InitBMPHeader(PMINIDRV_TRANSFER_CONTEXT pmdtc, LONG lDepth, BYTE* pBuffer, LONG* plLength,
                                     BOOL bFileHeader) {
  if (!pmdtc || !pBuffer || !plLength || lDepth <= 0) return E_INVALIDARG;
  *plLength = 0;
  const LONGLONG llImage = std::llabs(static_cast<LONGLONG>(pmdtc->lLines)) * Stride(pmdtc->lWidthInPixels, lDepth);
  if (pmdtc->lWidthInPixels < 0 || llImage > 0x7FFFFFFF - 2000) return E_INVALIDARG;
  BITMAPINFOHEADER info = {};
  info.biSize = kInfoHeaderSize;
  info.biWidth = pmdtc->lWidthInPixels;
  info.biHeight = -pmdtc->lLines;  // top-down rows
  info.biPlanes = 1;
  info.biBitCount = static_cast<WORD>(lDepth);
  info.biSizeImage = static_cast<DWORD>(llImage);
  info.biXPelsPerMeter = static_cast<LONG>(pmdtc->lXRes * 39.37 + 0.5);
  info.biYPelsPerMeter = static_cast<LONG>(pmdtc->lYRes * 39.37 + 0.5);
  info.biClrUsed = lDepth == 1 ? 2 : lDepth == 8 ? 256 : 0;
  BYTE* p = pBuffer;
  if (bFileHeader) {
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = 54 + 4 * info.biClrUsed;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::memcpy(p, &file, kFileHeaderSize);
    p += kFileHeaderSize;
  }
  std::memcpy(p, &info, kInfoHeaderSize);
  p += kInfoHeaderSize;
  for (DWORD i = 0; i < info.biClrUsed; ++i, p += 4) {
    const BYTE v = lDepth == 1 ? static_cast<BYTE>(i ? 255 : 0) : static_cast<BYTE>(i);
    p[0] = p[1] = p[2] = v;
    p[3] = 0;
  }
  *plLength = static_cast<LONG>(p - pBuffer);
  return S_OK;
}

void CKQwiaMiniDrv::BilinearInterp(const BYTE* pSrc, BYTE* pDst, LONG lSrcStride, LONG lDstStride, LONG lSrcWidth,
                                   LONG lDstWidth, LONG lSrcRows, LONG lDstRows, LONG lDepth) {
  if (!pSrc || !pDst || (lDepth != 8 && lDepth != 24) || lSrcWidth <= 0 || lDstWidth <= 0 || lSrcRows <= 0 ||
      lDstRows <= 0)
    return;
  const int nChannels = lDepth / 8;
  // A neighbour outside the source is the nearest source pixel.
  auto at = [&](LONG x, LONG y, int c) -> float {
    x = std::clamp<LONG>(x, 0, lSrcWidth - 1);
    y = std::clamp<LONG>(y, 0, lSrcRows - 1);
    return pSrc[static_cast<size_t>(y) * lSrcStride + static_cast<size_t>(x) * nChannels + c];
  };
  std::vector<LONG> xs(static_cast<size_t>(lDstWidth));
  std::vector<float> fxs(static_cast<size_t>(lDstWidth));
  for (LONG k = 0; k < lDstWidth; ++k) {
    const LONGLONG n = static_cast<LONGLONG>(k) * lSrcWidth;
    xs[k] = static_cast<LONG>(n / lDstWidth);
    fxs[k] = static_cast<float>(n % lDstWidth) / static_cast<float>(lDstWidth);
  }
  for (LONG j = 0; j < lDstRows; ++j) {
    const LONGLONG n = static_cast<LONGLONG>(j) * lSrcRows;
    const LONG y = static_cast<LONG>(n / lDstRows);
    const float fy = static_cast<float>(n % lDstRows) / static_cast<float>(lDstRows);
    const bool bBottom = j > 0 && y == lSrcRows - 1;
    // The bottom rows blend with the row above in place of the missing one below.
    const LONG yNext = bBottom ? y - 1 : y + 1;
    BYTE* pRow = pDst + static_cast<size_t>(j) * lDstStride;
    for (LONG k = 0; k < lDstWidth; ++k) {
      const LONG x = xs[k];
      const float fx = fxs[k];
      const bool bRight = k > 0 && x == lSrcWidth - 1;
      for (int c = 0; c < nChannels; ++c) {
        float v;
        if (bRight || (bBottom && nChannels == 1)) {
          v = at(x, y, c);
        } else {
          v = (1 - fx) * (1 - fy) * at(x, y, c) + fx * (1 - fy) * at(x + 1, y, c) + (1 - fx) * fy * at(x, yNext, c) +
              fx * fy * at(x + 1, yNext, c);
        }
        pRow[static_cast<size_t>(k) * nChannels + c] = static_cast<BYTE>(std::min(255.0f, v));
      }
    }
  }
}

DWORD CKQwiaMiniDrv::TruncateFile(HANDLE hFile, LONG lRows) {
  CHRESULT trace("CKQwiaMiniDrv::TruncateFile", 0, nullptr, 0);
  BITMAPINFOHEADER info = {};
  if (DWORD err = ReadAt(hFile, kFileHeaderSize, &info, kInfoHeaderSize)) return err;
  const LONGLONG llRows = std::llabs(static_cast<LONGLONG>(lRows));
  const LONGLONG llImage = llRows * Stride(info.biWidth, info.biBitCount);
  const LONGLONG llOffset = 54 + 4LL * info.biClrUsed;
  if (llImage + llOffset > 0xFFFFFFFFLL) return ERROR_INVALID_DATA;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfSize = static_cast<DWORD>(llOffset + llImage);
  file.bfOffBits = static_cast<DWORD>(llOffset);
  info.biHeight = info.biHeight < 0 ? -static_cast<LONG>(llRows) : static_cast<LONG>(llRows);
  info.biSizeImage = static_cast<DWORD>(llImage);
  if (DWORD err = WriteAt(hFile, 0, &file, kFileHeaderSize)) return err;
  if (DWORD err = WriteAt(hFile, kFileHeaderSize, &info, kInfoHeaderSize)) return err;
  if (DWORD err = SeekFile(hFile, llOffset + llImage)) return err;
  return SetEndOfFile(hFile) ? 0 : (LastErrorOr(ERROR_CANTWRITE));
}

HRESULT CKQwiaMiniDrv::FlipBitmap(HANDLE hFile, BYTE* pScratch, LONG lScratch) {
  CHRESULT trace("CKQwiaMiniDrv::FlipBitmap", 0, nullptr, 0);
  if (!hFile || hFile == INVALID_HANDLE_VALUE || !pScratch || lScratch <= 0) {
    trace.SetResult(E_INVALIDARG);
    return trace.GetResult();
  }
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER info = {};
  // A file that cannot be walked is not reported as flipped.
  if (!ReadHeaders(hFile, &file, &info)) {
    trace.SetResult(E_FAIL);
    return trace.GetResult();
  }
  const LONGLONG llStride = Stride(info.biWidth, info.biBitCount);
  const LONGLONG llRows = std::llabs(static_cast<LONGLONG>(info.biHeight));
  if (llStride > 0x7FFFFFFF / 2) {
    trace.SetResult(E_FAIL);
    return trace.GetResult();
  }
  const DWORD cbStride = static_cast<DWORD>(llStride);
  // Bands of at most kBandBytes: larger ones no longer stay in the core's
  // cache between the file reads and writes and make the flip slower.
  const LONGLONG llBandRows = std::max<LONGLONG>(1, kBandBytes / llStride);
  LONGLONG llPerHalf = std::min((lScratch / 2) / llStride, llBandRows);
  // Without room for a row pair in the caller's buffer, bands of our own, or
  // when even those cannot be had, one pair at a time.
  BYTE* pOwn = nullptr;
  if (llPerHalf == 0) {
    llPerHalf = llBandRows;
    pOwn = static_cast<BYTE*>(CoTaskMemAlloc(2 * static_cast<size_t>(llPerHalf) * cbStride));
    if (!pOwn && llPerHalf > 1) {
      llPerHalf = 1;
      pOwn = static_cast<BYTE*>(CoTaskMemAlloc(2 * static_cast<size_t>(cbStride)));
    }
    if (!pOwn) {
      trace.SetResult(E_OUTOFMEMORY);
      return trace.GetResult();
    }
    pScratch = pOwn;
  }
  // A top and a bottom band per round, each reversed in memory and written
  // back in the other's place; a middle row of an odd height stays.
  LONGLONG llFront = file.bfOffBits;
  LONGLONG llBack = llFront + llRows * llStride;
  LONGLONG llPairs = llRows / 2;
  while (llPairs > 0) {
    const LONGLONG g = std::min(llPairs, llPerHalf);
    const DWORD cb = static_cast<DWORD>(g * llStride);
    BYTE* pTop = pScratch;
    BYTE* pBottom = pScratch + cb;
    if (ReadAt(hFile, llFront, pTop, cb) || ReadAt(hFile, llBack - cb, pBottom, cb)) {
      trace.SetResult(E_FAIL);
      break;
    }
    ReverseRows(pTop, static_cast<size_t>(g), cbStride);
    ReverseRows(pBottom, static_cast<size_t>(g), cbStride);
    if (WriteAt(hFile, llFront, pBottom, cb) || WriteAt(hFile, llBack - cb, pTop, cb)) {
      trace.SetResult(E_FAIL);
      break;
    }
    llFront += cb;
    llBack -= cb;
    llPairs -= g;
  }
  if (pOwn) CoTaskMemFree(pOwn);
  LARGE_INTEGER size = {};
  if (GetFileSizeEx(hFile, &size)) SeekFile(hFile, size.QuadPart);
  return trace.GetResult();
}
