/*
 * Ends a chain in a DIB, either by copying each line into it or by announcing the block that holds
 * the lines. Configure has to run before the first block: it builds the DIB from the output
 * descriptor and sets m_nRowsDelivered to 0, and ProcessLines counts on from there.
 */
#include "pipeline/engine/dib_dest.h"

#include <algorithm>
#include <cstring>

#include "pipeline/engine/keys.h"

StageStatus TDibDest::ProcessLines(LONG& nLines, LineBuffer* pBuffer) {
  if (nLines <= 0) return kStatusOk;
  if (!pBuffer || !pBuffer->pData) return kStatusBadArgument;
  CDibBase* pDib = Dib();
  const BITMAPINFOHEADER* pHeader = pDib ? pDib->Header() : nullptr;
  if (!pHeader) return kStatusOk;
  const LONG nHeight = std::abs(pHeader->biHeight);
  // The shorter of the two row sizes, so neither the block's line nor the DIB's row is overrun.
  const size_t nBytes = std::min<size_t>(pBuffer->nLineSize, DibStride(*pHeader));
  const LONG nHeld = std::min(nLines, pBuffer->nCapacity);
  // Lines beyond the DIB's height are dropped, yet nLines stays as it was.
  for (LONG i = 0; i < nHeld && m_nRowsDelivered < nHeight; ++i, ++m_nRowsDelivered) {
    if (BYTE* pRow = pDib->RowAddress(m_nRowsDelivered))
      std::memcpy(pRow, pBuffer->pData + static_cast<size_t>(i) * pBuffer->nLineSize, nBytes);
  }
  return kStatusOk;
}

TWiaDest::TWiaDest(RootSlot* pRoot) : TDibDest(pRoot) {
  Provide(kDibHeader);
  Provide(kDibData);
  Provide(kDibHeaderReady);
  Provide(kDibValue20158);
}

TWiaDest::~TWiaDest() {
  // GetValue hands out addresses inside this object, so the keys are withdrawn before it goes.
  Unprovide(kDibHeader);
  Unprovide(kDibData);
  Unprovide(kDibHeaderReady);
  Unprovide(kDibValue20158);
}

LONGLONG TWiaDest::GetValue(LONG nKey, LONGLONG*) {
  switch (nKey) {
    case kDibHeader: return static_cast<LONGLONG>(reinterpret_cast<LONG_PTR>(&m_dibHeader));
    case kDibData: return static_cast<LONGLONG>(reinterpret_cast<LONG_PTR>(m_pLastBlock));
    case kDibValue20158: return static_cast<LONGLONG>(reinterpret_cast<LONG_PTR>(&m_rowRange));
    case kDibHeaderReady: return m_bHeaderReady;
    default: return 0;
  }
}

StageStatus TWiaDest::Configure() {
  m_nRowsDelivered = 0;
  m_pLastBlock = nullptr;
  if (!m_dibHeader.Build(m_descOutput)) return kStatusFailure;
  m_bHeaderReady = 1;
  Touch(kDibHeader);
  return kStatusOk;
}

StageStatus TWiaDest::ProcessLines(LONG& nLines, LineBuffer* pBuffer) {
  if (nLines <= 0) return kStatusOk;  // nothing new to announce
  if (!pBuffer || !pBuffer->pData) return kStatusBadArgument;
  // After 64 rows, a block of 32 is announced as 64 to 96. Range and block are set before the
  // touch, so whoever answers it reads the new values.
  m_rowRange = {m_nRowsDelivered, 0, m_nRowsDelivered + nLines, m_dibHeader.Header()->biWidth};
  m_pLastBlock = pBuffer;
  Touch(kDibData);
  m_nRowsDelivered += nLines;
  return kStatusOk;
}

StageStatus TMemoryDibDest::Configure() {
  m_nRowsDelivered = 0;
  return m_dib.Allocate(m_descOutput) ? kStatusOk : kStatusFailure;
}
