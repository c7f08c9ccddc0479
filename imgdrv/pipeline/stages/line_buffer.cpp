/*
 * Hands out line memory for the stages, either a heap block of its own or a caller's block that it
 * neither frees nor reallocates. Resize sizes and whitens the owned block, the address methods go
 * through ClampedLine to turn a pixel position into a pointer, and LinesThatFit works from the
 * byte count kept with the block. Addresses follow the descriptor's current bytesPerLine, so after
 * a change of layout Resize has to run before pixels are addressed.
 */
#include "pipeline/stages/line_buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "win/memory.h"

// m_nBytes is computed from nCapacity and nLineSize, which works because both are declared before
// it in the class.
LineBuffer::LineBuffer(const ImageDescriptor* pDescriptor, LONG nLines, BYTE* pMemory)
    : pDesc(pDescriptor),
      pData(pMemory),
      bExternal(1),
      nCapacity(std::max<LONG>(nLines, 0)),
      nLineSize(pDescriptor ? pDescriptor->bytesPerLine : 0),
      m_nBytes(static_cast<ULONG>(nCapacity) * nLineSize) {}

LineBuffer::~LineBuffer() {
  if (!bExternal && pData) HeapFree(GetProcessHeap(), 0, pData);
}

bool LineBuffer::Resize(LONG nLines, ULONG nExtraBytes) {
  const ULONG nStride = BytesPerRow();
  // A match keeps the old contents, with no new white fill, and is the one case where an external
  // buffer succeeds.
  if (pData && nCapacity == nLines && nLineSize == nStride) return true;
  if (nLines < 0 || bExternal) return false;
  if (pData) HeapFree(GetProcessHeap(), 0, pData);
  pData = nullptr;
  nCapacity = 0;
  nLineSize = nStride;
  m_nBytes = 0;
  if (nLines == 0) return true;
  // Computed in 64 bits, since a 32-bit product could wrap and pass for a small request.
  const unsigned long long nBytes = static_cast<unsigned long long>(nLines) * nStride + nExtraBytes;
  if (nBytes > 0xFFFFFFFFull) return false;
  pData = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(nBytes)));
  if (!pData) return false;
  std::memset(pData, 0xFF, static_cast<size_t>(nBytes));
  // Set only now, so a failed allocation leaves an empty buffer.
  nCapacity = nLines;
  m_nBytes = static_cast<ULONG>(nBytes);
  return true;
}

BYTE* LineBuffer::ClampedLine(LONG y) const {
  if (!pData || !pDesc) return nullptr;
  y = std::clamp<LONG>(y, 0, std::max<LONG>(nCapacity - 1, 0));
  return pData + static_cast<size_t>(y) * pDesc->bytesPerLine;
}

BYTE* LineBuffer::PixelAddress(LONG x, LONG y) const {
  BYTE* pLine = ClampedLine(y);
  if (!pLine) return nullptr;
  x = std::clamp<LONG>(x, 0, std::max<LONG>(pDesc->width - 1, 0));
  const LONG nFormat = pDesc->format;
  // Two pixels share a byte, so x = 5 lies in byte 2; bilevel lines hold eight, so x = 17 does
  // too.
  if (nFormat == kFormatGrey4 || nFormat == kFormatGrey4Padded) return pLine + x / 2;
  if (IsBilevelFormat(nFormat)) return pLine + x / 8;
  return pLine + static_cast<size_t>(x) * pDesc->bytesPerPixel;
}

WORD* LineBuffer::SampleAddress(LONG x, LONG y) const {
  BYTE* pLine = ClampedLine(y);
  if (!pLine) return nullptr;
  x = std::clamp<LONG>(x, 0, std::max<LONG>(pDesc->width - 1, 0));
  return reinterpret_cast<WORD*>(pLine + static_cast<size_t>(x) * pDesc->bytesPerPixel);
}

LONG LineBuffer::LinesThatFit(ULONG nStride) const {
  if (!pData) return 0;
  if (nStride == 0) return nCapacity;
  return static_cast<LONG>(std::min<ULONG>(m_nBytes / nStride, 0x7FFFFFFF));
}

void LineBuffer::SwapMemory(LineBuffer& other) {
  std::swap(pData, other.pData);
  // Ownership travels with the block, so each destructor frees only what its buffer now owns.
  std::swap(bExternal, other.bExternal);
  std::swap(nCapacity, other.nCapacity);
  std::swap(nLineSize, other.nLineSize);
  std::swap(m_nBytes, other.m_nBytes);
}
