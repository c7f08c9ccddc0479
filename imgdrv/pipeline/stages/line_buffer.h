// The buffer a stage's Read fills: lines laid out by an image descriptor,
// either owned (filled with white when allocated) or over someone else's memory.
#pragma once

#include "pipeline/stages/image_descriptor.h"
#include "win/types.h"

struct LineBuffer {
  const ImageDescriptor* pDesc = nullptr;
  BYTE* pData = nullptr;
  BYTE bExternal = 0;
  LONG nCapacity = 0;   // lines the memory holds
  ULONG nLineSize = 0;  // bytesPerLine at allocation

  LineBuffer() = default;
  explicit LineBuffer(const ImageDescriptor* pDescriptor) : pDesc(pDescriptor) {}
  // Over memory its creator owns and frees.
  LineBuffer(const ImageDescriptor* pDescriptor, LONG nLines, BYTE* pMemory);
  ~LineBuffer();
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  // Makes room for nLines lines of the descriptor's layout (plus extra bytes),
  // white; keeps the memory when it already fits. False for a negative count,
  // an external buffer or no memory. 0 lines empties the buffer.
  bool Resize(LONG nLines, ULONG nExtraBytes);
  bool Reserve(LONG nLines) { return Resize(nLines, 0); }
  void Release() { Resize(0, 0); }

  // The byte that holds pixel x of line y, both clamped into the buffer.
  BYTE* PixelAddress(LONG x, LONG y) const;
  // The first 16-bit sample of pixel x of line y, both clamped.
  WORD* SampleAddress(LONG x, LONG y) const;
  BYTE* Row(LONG y) const { return PixelAddress(0, y); }
  ULONG BytesPerRow() const { return pDesc ? pDesc->bytesPerLine : 0; }
  // How many lines of `nStride` bytes the memory holds.
  LONG LinesThatFit(ULONG nStride) const;
  // Swaps the memory of two buffers (their descriptors stay).
  void SwapMemory(LineBuffer& other);

 private:
  ULONG m_nBytes = 0;
  BYTE* ClampedLine(LONG y) const;
};
