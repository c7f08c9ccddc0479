// Line operations of the read path: mirroring, packing to one bit per pixel,
// horizontal area-averaging and vertical line blending. Stateless.
#pragma once

#include "win/types.h"

class CZEM_ImgPrcs {
 public:
  virtual ~CZEM_ImgPrcs() = default;

  // Reverses the samples of a line (bytes within a sample keep their order).
  static BOOL MirrorLine(BYTE* pLine, DWORD dwLineBytes, DWORD dwBitsPerPixel);
  // Reverses a 1-bit line over its whole bytes.
  static BOOL MirrorLine1Bit(BYTE* pLine, DWORD dwLineBytes, DWORD dwBitsPerPixel);
  // Reverses the first dwPixels pixels of a 1-bit line; padding bits after them stay 0.
  static BOOL MirrorPixels1Bit(BYTE* pLine, DWORD dwPixels);
  // Packs 8-bit samples to bits, most significant first: above 128 gives 1.
  static BOOL PackTo1Bit(BYTE* pDst, const BYTE* pSrc, DWORD dwDstBytes, DWORD dwBitsPerPixel);
  // Area-averages a line from source to destination resolution; may run in place.
  static void ResampleLineX(BYTE* pDst, DWORD dwDstRes, DWORD dwDstPixels, const BYTE* pSrc, DWORD dwSrcRes,
                            DWORD dwSrcPixels, DWORD dwBitsPerChannel, DWORD dwChannels);
  // Blends two source lines into one output line when the vertical phase says so.
  static BOOL InterpolateLinesY(BYTE* pDst, DWORD dwDstRes, DWORD dwPixels, const BYTE* pPrev, const BYTE* pCur,
                                DWORD dwSrcRes, DWORD* pdwRemainder, DWORD dwBitsPerChannel, DWORD dwChannels);
};
