/*
 * Moves bytes first in, first out through one heap buffer, with a write and a read position that
 * wrap at the capacity. Alloc has to come first; Write then stores at one position and Read takes
 * from the other, and both keep the stored and free counts in step. Equal positions mean empty
 * only at 0 and full anywhere else, which holds because Read puts both back to 0 when the last
 * byte leaves. Reset empties the ring but keeps its buffer and any error code.
 */
#include "ZEM_RingBuf.h"

#include <algorithm>
#include <cstring>

#include "win/memory.h"

CZEM_RingBuf::~CZEM_RingBuf() { Free(); }

void CZEM_RingBuf::Copy(BYTE* pDst, const BYTE* pSrc, DWORD n) {
  // memcpy needs valid pointers even for a length of 0, so empty pieces of a split transfer are
  // skipped.
  if (n) std::memcpy(pDst, pSrc, n);
}

BOOL CZEM_RingBuf::Alloc(DWORD dwCapacity) {
  // A ring that holds a buffer keeps it: the caller allocates only rings for which IsEmpty holds.
  if (m_pBuffer) {
    m_dwLastErr = ZEM_RING_HAS_BUFFER;
    return FALSE;
  }
  m_dwWritePos = m_dwReadPos = m_dwStored = m_dwFree = m_dwCapacity = m_dwLastCount = m_dwLastErr = 0;
  // A capacity of 0 still takes one byte, so that the ring owns a buffer and IsEmpty turns false.
  m_pBuffer = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, dwCapacity ? dwCapacity : 1));
  if (!m_pBuffer) {
    m_dwLastErr = ZEM_RING_NO_MEMORY;
    return FALSE;
  }
  m_dwCapacity = m_dwFree = dwCapacity;
  return TRUE;
}

void CZEM_RingBuf::Reset() {
  m_dwWritePos = m_dwReadPos = m_dwStored = m_dwLastCount = 0;
  m_dwFree = m_dwCapacity;
}

BOOL CZEM_RingBuf::Free() {
  if (m_pBuffer) HeapFree(GetProcessHeap(), 0, m_pBuffer);
  m_pBuffer = nullptr;
  m_dwWritePos = m_dwReadPos = m_dwStored = m_dwFree = m_dwCapacity = m_dwLastCount = m_dwLastErr = 0;
  return TRUE;
}

// Bytes that do not fit are left out, the rest is stored, and LastCount tells how many. With
// capacity 10, write position 8 and read position 3, a write of 4 puts 2 bytes at the end and 2 at
// the start, and the write position becomes 2.
BOOL CZEM_RingBuf::Write(const BYTE* pSrc, DWORD n) {
  if (m_dwLastErr) return FALSE;
  m_dwLastCount = 0;
  if (n > m_dwFree) m_dwLastErr = ZEM_RING_WRITE_TOO_BIG;
  DWORD dwCopied = 0;
  if (m_dwWritePos > m_dwReadPos) {
    // The stored bytes lie between the positions: fill the tail, then wrap up to the read position.
    DWORD dwTail = std::min(n, m_dwCapacity - m_dwWritePos);
    Copy(m_pBuffer + m_dwWritePos, pSrc, dwTail);
    dwCopied = dwTail;
    // This may leave the position at the capacity itself; the next write then has a tail of 0 and
    // goes on at the start.
    m_dwWritePos += dwTail;
    if (dwCopied < n) {
      DWORD dwHead = std::min(n - dwCopied, m_dwReadPos);
      Copy(m_pBuffer, pSrc + dwCopied, dwHead);
      dwCopied += dwHead;
      // With the read position at 0 there is no head, and the write position stays at the
      // capacity: moved to 0, a full ring would look empty.
      if (dwHead) m_dwWritePos = dwHead;
    }
  } else if (m_dwWritePos < m_dwReadPos) {
    dwCopied = std::min(n, m_dwReadPos - m_dwWritePos);
    Copy(m_pBuffer + m_dwWritePos, pSrc, dwCopied);
    m_dwWritePos += dwCopied;
  } else if (m_dwWritePos == 0) {
    // Both positions at 0: the ring is empty.
    dwCopied = std::min(n, m_dwCapacity);
    Copy(m_pBuffer, pSrc, dwCopied);
    m_dwWritePos = dwCopied;
  } else {
    m_dwLastErr = ZEM_RING_SHORT_WRITE;  // equal positions not at 0: the ring is full
  }
  m_dwStored += dwCopied;
  m_dwFree = m_dwCapacity - m_dwStored;
  m_dwLastCount = dwCopied;
  if (dwCopied < n) {
    m_dwLastErr = ZEM_RING_SHORT_WRITE;
    return FALSE;
  }
  return TRUE;
}

BOOL CZEM_RingBuf::Read(BYTE* pDst, DWORD n) {
  if (m_dwLastErr) return FALSE;
  m_dwLastCount = 0;
  BOOL bResult = TRUE;
  DWORD dwCopied = 0;
  if (m_dwReadPos < m_dwWritePos) {
    if (m_dwStored < n) {
      m_dwLastErr = ZEM_RING_READ_TOO_BIG;
      bResult = FALSE;
    }
    dwCopied = std::min(n, m_dwStored);
    Copy(pDst, m_pBuffer + m_dwReadPos, dwCopied);
    m_dwReadPos += dwCopied;
  } else if (m_dwReadPos == m_dwWritePos && m_dwFree > 0) {
    // LastCount is 0 here, so the caller must look at the count and not only at the result.
    return TRUE;  // empty
  } else {
    // The stored bytes wrap, or the ring is full.
    if (m_dwStored < n) {
      m_dwLastErr = ZEM_RING_READ_TOO_BIG;
      bResult = FALSE;
    }
    DWORD dwWant = std::min(n, m_dwStored);
    DWORD dwTail = m_dwCapacity - m_dwReadPos;
    if (dwTail > dwWant) {
      Copy(pDst, m_pBuffer + m_dwReadPos, dwWant);
      dwCopied = dwWant;
      m_dwReadPos += dwWant;
    } else {
      Copy(pDst, m_pBuffer + m_dwReadPos, dwTail);
      DWORD dwHead = std::min(dwWant - dwTail, m_dwWritePos);
      Copy(pDst + dwTail, m_pBuffer, dwHead);
      dwCopied = dwTail + dwHead;
      // When the request ends exactly at the buffer's end, dwHead is 0 and reading goes on from
      // the start.
      m_dwReadPos = dwHead;
    }
  }
  m_dwStored -= dwCopied;
  m_dwFree = m_dwCapacity - m_dwStored;
  m_dwLastCount = dwCopied;
  if (m_dwStored == 0) m_dwWritePos = m_dwReadPos = 0;
  return bResult;
}
