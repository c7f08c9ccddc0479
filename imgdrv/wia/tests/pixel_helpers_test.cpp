// The acquisition's pixel and file helpers on small fixtures: the BMP header,
// the row repacker, the resampler, and the truncation and reversal of a file.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "MiniDrv.h"
#include "PixelHelpers.h"
#include "lumora/sysroot.h"
#include "win/files.h"
#include "win/gdi.h"
#include "win/memory.h"

namespace {

MINIDRV_TRANSFER_CONTEXT Context(LONG lWidth, LONG lLines) {
  MINIDRV_TRANSFER_CONTEXT c{};
  c.lSize = sizeof(c);
  c.lWidthInPixels = lWidth;
  c.lLines = lLines;
  c.lXRes = c.lYRes = 300;
  return c;
}

TEST(PixelHelpers, HeaderCarriesStrideSizesAndPalette) {
  const struct {
    LONG lDepth;
    DWORD dwColours, dwStride;
  } kCases[] = {{1, 2, 4}, {8, 256, 12}, {24, 0, 32}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.lDepth);
    MINIDRV_TRANSFER_CONTEXT ctx = Context(10, 5);
    std::vector<BYTE> buf(14 + 40 + 1024, 0xAA);
    LONG lLength = -1;
    ASSERT_EQ(CKQwiaMiniDrv::InitBMPHeader(&ctx, c.lDepth, buf.data(), &lLength, TRUE), S_OK);
    EXPECT_EQ(lLength, static_cast<LONG>(54 + 4 * c.dwColours));
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER info;
    std::memcpy(&file, buf.data(), 14);
    std::memcpy(&info, buf.data() + 14, 40);
    EXPECT_EQ(static_cast<DWORD>(file.bfType), 0x4D42u);
    EXPECT_EQ(static_cast<DWORD>(file.bfOffBits), 54 + 4 * c.dwColours);
    EXPECT_EQ(static_cast<DWORD>(file.bfSize), file.bfOffBits + 5 * c.dwStride);
    EXPECT_EQ(info.biHeight, -5);  // top-down
    EXPECT_EQ(info.biSizeImage, 5 * c.dwStride);
    EXPECT_EQ(info.biXPelsPerMeter, 11811);
    EXPECT_EQ(info.biClrUsed, c.dwColours);
    if (c.dwColours) {
      const BYTE* pal = buf.data() + 54;
      EXPECT_EQ(pal[0], 0);
      EXPECT_EQ(pal[4 * (c.dwColours - 1)], 255);
      EXPECT_EQ(pal[4 * (c.dwColours - 1) + 3], 0);
    }
  }
  MINIDRV_TRANSFER_CONTEXT ctx = Context(10, 5);
  BYTE b[64];
  LONG l = 0;
  EXPECT_EQ(CKQwiaMiniDrv::InitBMPHeader(&ctx, 0, b, &l, TRUE), E_INVALIDARG);
  EXPECT_EQ(CKQwiaMiniDrv::InitBMPHeader(nullptr, 8, b, &l, TRUE), E_INVALIDARG);
}

TEST(PixelHelpers, RepackPadsRowsWithWhiteOrCutsThem) {
  std::vector<BYTE> rows(2 * 32, 0);
  std::iota(rows.begin(), rows.begin() + 60, 1);
  EXPECT_EQ(RepackPixels(rows.data(), 60, 32, 30), 64);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(rows[i], i + 1);
  EXPECT_EQ(rows[30], 0xFF);
  EXPECT_EQ(rows[31], 0xFF);
  EXPECT_EQ(rows[32], 31);
  EXPECT_EQ(rows[63], 0xFF);
  EXPECT_EQ(RepackPixels(rows.data(), 64, 30, 32), 60);
  EXPECT_EQ(rows[30], 31);
  EXPECT_EQ(RepackPixels(nullptr, 64, 30, 32), 0);  // never an error code as a length
  EXPECT_EQ(RepackPixels(rows.data(), 64, 0, 32), 0);
  BYTE rgb[6] = {1, 2, 3, 4, 5, 6};
  SwapRedBlue(rgb, 6);
  EXPECT_EQ(std::vector<BYTE>(rgb, rgb + 6), (std::vector<BYTE>{3, 2, 1, 6, 5, 4}));
}

// Every kernel of the colour swap against the pixel loop: lengths around the
// 48- and 96-byte blocks, odd and tiny ones, from unaligned starts; no byte
// outside the length is touched.
TEST(PixelHelpers, SwapKernelsMatchThePixelLoop) {
  const std::vector<SWAP_KERNEL> kernels = UsableSwapKernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_STREQ(kernels.front().pszName, "portable");
  constexpr size_t kGuard = 64;
  std::vector<BYTE> source(kGuard + 4 + 15300 * 3 + kGuard);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<BYTE>(i * 131 + (i >> 8));
  const LONG kLengths[] = {0, 1, 2, 3, 4, 5, 6, 47, 48, 49, 50, 95, 96, 97, 98, 143, 144, 191, 192, 193, 1001,
                           15300, 15300 * 3};
  for (const SWAP_KERNEL& k : kernels) {
    for (size_t start = 0; start < 4; ++start) {
      for (LONG lLength : kLengths) {
        SCOPED_TRACE(testing::Message() << k.pszName << " start " << start << " length " << lLength);
        std::vector<BYTE> expected = source, actual = source;
        SwapRedBluePortable(expected.data() + kGuard + start, lLength);
        k.pfn(actual.data() + kGuard + start, lLength);
        ASSERT_TRUE(actual == expected);
      }
    }
    k.pfn(nullptr, 48);  // no buffer: nothing to do
  }
  std::vector<BYTE> expected = source, actual = source;
  SwapRedBluePortable(expected.data() + 1, 15300);
  SwapRedBlue(actual.data() + 1, 15300);
  EXPECT_TRUE(actual == expected);
}

TEST(PixelHelpers, ResamplingCopiesTheLastRowAndBlendsTheInterior) {
  // One source row to two: the second lies beyond the source and copies it.
  const BYTE one[4] = {10, 20, 30, 40};
  BYTE two[8] = {};
  CKQwiaMiniDrv::BilinearInterp(one, two, 4, 4, 4, 4, 1, 2, 8);
  EXPECT_EQ(std::vector<BYTE>(two, two + 8), (std::vector<BYTE>{10, 20, 30, 40, 10, 20, 30, 40}));
  // Two columns to four: halves blend, the last column copies its source.
  const BYTE src[4] = {0, 100, 0, 100};
  BYTE dst[8] = {};
  CKQwiaMiniDrv::BilinearInterp(src, dst, 2, 4, 2, 4, 2, 2, 8);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(dst[1], 50);
  EXPECT_EQ(dst[2], 100);
  EXPECT_EQ(dst[3], 100);
  BYTE untouched[4] = {7, 7, 7, 7};
  CKQwiaMiniDrv::BilinearInterp(src, untouched, 2, 4, 1, 2, 2, 1, 16);  // other depths stay as they are
  EXPECT_EQ(untouched[0], 7);
}

class BmpFile : public testing::Test {
 protected:
  // The headers of a bottom-up file of `rows` rows announced, with a grey
  // palette for 8 bits.
  static std::vector<BYTE> Headers(LONG rows, LONG width, WORD depth) {
    const LONG stride = (width * depth + 31) / 32 * 4;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = 40;
    info.biWidth = width;
    info.biHeight = rows;
    info.biPlanes = 1;
    info.biBitCount = depth;
    info.biSizeImage = static_cast<DWORD>(rows * stride);
    info.biClrUsed = depth == 8 ? 256 : 0;
    file.bfType = 0x4D42;
    file.bfOffBits = 54 + 4 * info.biClrUsed;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::vector<BYTE> bytes(file.bfOffBits);
    std::memcpy(bytes.data(), &file, 14);
    std::memcpy(bytes.data() + 14, &info, 40);
    return bytes;
  }
  void Create(const std::vector<BYTE>& bytes) {
    m_hFile = CreateFileA("C:\\Windows\\Temp\\flip.bmp", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(m_hFile, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(m_hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
  }
  // A bottom-up 8-bit file of `rows` rows announced, `written` of them there;
  // row i is filled with i.
  void Make(LONG rows, LONG written, LONG width = 4) {
    const LONG stride = (width * 8 + 31) / 32 * 4;
    std::vector<BYTE> bytes = Headers(rows, width, 8);
    for (LONG r = 0; r < written; ++r) bytes.insert(bytes.end(), static_cast<size_t>(stride), static_cast<BYTE>(r));
    Create(bytes);
  }
  void TearDown() override {
    if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
  }
  std::vector<BYTE> Bytes() {
    std::vector<BYTE> b(static_cast<size_t>(GetFileSize(m_hFile, nullptr)));
    SetFilePointer(m_hFile, 0, nullptr, FILE_BEGIN);
    DWORD done = 0;
    ReadFile(m_hFile, b.data(), static_cast<DWORD>(b.size()), &done, nullptr);
    return b;
  }
  // The first byte of every row, in file order.
  std::vector<int> Rows() {
    const std::vector<BYTE> b = Bytes();
    std::vector<int> rows;
    for (size_t at = 54 + 1024; at < b.size(); at += 4) rows.push_back(b[at]);
    return rows;
  }
  HANDLE m_hFile = INVALID_HANDLE_VALUE;
};

TEST_F(BmpFile, FlipReversesTheRowsWithAnyScratchBuffer) {
  // Scratch for two pairs, for one pair, and none at all.
  for (LONG lScratch : {16L, 8L, 3L}) {
    SCOPED_TRACE(lScratch);
    Make(5, 5);
    std::vector<BYTE> scratch(static_cast<size_t>(lScratch));
    ASSERT_EQ(CKQwiaMiniDrv::FlipBitmap(m_hFile, scratch.data(), lScratch), S_OK);
    EXPECT_EQ(Rows(), (std::vector<int>{4, 3, 2, 1, 0}));
    CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
  }
  BYTE b[8];
  EXPECT_EQ(CKQwiaMiniDrv::FlipBitmap(nullptr, b, 8), E_INVALIDARG);
}

// Rows that are and are not a multiple of 4 bytes of pixels, heights of 1, 2,
// 3 and many rows, scratch smaller than a row, of one row, of a few rows and
// of more than the image: every byte of every row (padding too) lands in the
// mirrored row, and the headers stay.
TEST_F(BmpFile, FlipMovesWholeRowsForAnyShapeAndScratch) {
  const struct {
    LONG lWidth;
    WORD wDepth;
  } kShapes[] = {{4, 8}, {6, 8}, {4, 24}, {5, 24}, {5100, 24}};
  for (const auto& shape : kShapes) {
    const size_t cbStride = static_cast<size_t>((shape.lWidth * shape.wDepth + 31) / 32 * 4);
    for (LONG lRows : {1L, 2L, 3L, 4L, 37L}) {
      const size_t cbImage = cbStride * static_cast<size_t>(lRows);
      for (size_t cbScratch : {size_t{3}, cbStride, 2 * cbStride, 5 * cbStride + 7, 2 * cbImage + 64}) {
        SCOPED_TRACE(testing::Message() << shape.lWidth << "x" << lRows << "x" << shape.wDepth << " scratch "
                                        << cbScratch);
        const std::vector<BYTE> headers = Headers(lRows, shape.lWidth, shape.wDepth);
        std::vector<BYTE> pixels(cbImage);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<BYTE>(i * 7 + i / cbStride * 13);
        std::vector<BYTE> bytes = headers;
        bytes.insert(bytes.end(), pixels.begin(), pixels.end());
        Create(bytes);
        std::vector<BYTE> scratch(cbScratch, 0xEE);
        ASSERT_EQ(CKQwiaMiniDrv::FlipBitmap(m_hFile, scratch.data(), static_cast<LONG>(cbScratch)), S_OK);
        std::vector<BYTE> expected = headers;
        for (LONG r = lRows - 1; r >= 0; --r)
          expected.insert(expected.end(), pixels.begin() + static_cast<ptrdiff_t>(r * cbStride),
                          pixels.begin() + static_cast<ptrdiff_t>((r + 1) * cbStride));
        // The file pointer is left at the end, where a further write appends.
        LARGE_INTEGER at{}, size{};
        ASSERT_TRUE(GetFileSizeEx(m_hFile, &size));
        ASSERT_TRUE(SetFilePointerEx(m_hFile, LARGE_INTEGER{}, &at, FILE_CURRENT));
        EXPECT_EQ(at.QuadPart, size.QuadPart);
        EXPECT_TRUE(Bytes() == expected);
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
      }
    }
  }
}

// Without room for a row pair in the caller's buffer the flip takes bands of
// its own, else one pair; with neither it says so and leaves the file alone.
TEST_F(BmpFile, FlipWithoutScratchTakesBandsOrOnePairOfItsOwn) {
  const std::vector<BYTE> headers = Headers(9, 5100, 24);
  std::vector<BYTE> bytes = headers;
  for (BYTE r = 0; r < 9; ++r) bytes.insert(bytes.end(), 15300, r);
  for (int nFailing : {0, 1, 2}) {
    SCOPED_TRACE(nFailing);
    Create(bytes);
    BYTE scratch[3];
    lumora::FailNextAllocations(nFailing);
    const HRESULT hr = CKQwiaMiniDrv::FlipBitmap(m_hFile, scratch, sizeof(scratch));
    lumora::FailNextAllocations(0);
    std::vector<int> rows;
    const std::vector<BYTE> after = Bytes();
    for (size_t at = headers.size(); at < after.size(); at += 15300) rows.push_back(after[at]);
    if (nFailing < 2) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(rows, (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1, 0}));
    } else {
      EXPECT_EQ(hr, E_OUTOFMEMORY);
      EXPECT_TRUE(after == bytes);
    }
    CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
  }
}

TEST_F(BmpFile, TruncateCutsTheFileToTheRowsReceived) {
  for (LONG lRows : {3L, 0L}) {
    SCOPED_TRACE(lRows);
    Make(5, lRows);
    ASSERT_EQ(CKQwiaMiniDrv::TruncateFile(m_hFile, lRows), 0u);
    const std::vector<BYTE> b = Bytes();
    ASSERT_EQ(b.size(), 54u + 1024 + 4 * static_cast<size_t>(lRows));
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER info;
    std::memcpy(&file, b.data(), 14);
    std::memcpy(&info, b.data() + 14, 40);
    EXPECT_EQ(static_cast<DWORD>(file.bfSize), b.size());
    EXPECT_EQ(info.biHeight, lRows);
    EXPECT_EQ(info.biSizeImage, 4u * static_cast<DWORD>(lRows));
    CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
  }
}

}  // namespace
