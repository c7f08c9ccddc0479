// A byte ring that holds scan lines between the device's image blocks and the
// host's reads. A ring with an error refuses every transfer until Free.
#pragma once

#include "win/types.h"

inline constexpr DWORD ZEM_RING_HAS_BUFFER = 0xA001;
inline constexpr DWORD ZEM_RING_NO_MEMORY = 0xA002;
inline constexpr DWORD ZEM_RING_WRITE_TOO_BIG = 0xA003;
inline constexpr DWORD ZEM_RING_READ_TOO_BIG = 0xA004;
inline constexpr DWORD ZEM_RING_SHORT_WRITE = 0xA005;

class CZEM_RingBuf {
 public:
  CZEM_RingBuf() = default;
  virtual ~CZEM_RingBuf();
  CZEM_RingBuf(const CZEM_RingBuf&) = delete;
  CZEM_RingBuf& operator=(const CZEM_RingBuf&) = delete;

  BOOL Alloc(DWORD dwCapacity);
  BOOL IsEmpty() const { return m_pBuffer == nullptr; }  // no buffer; says nothing of the bytes stored
  void Reset();
  BOOL Free();
  BOOL Write(const BYTE* pSrc, DWORD n);
  BOOL Read(BYTE* pDst, DWORD n);
  DWORD TotalBytes() const { return m_dwCapacity; }
  DWORD RemainBytes() const { return m_dwCapacity - m_dwStored; }
  DWORD StoredBytes() const { return m_dwStored; }
  DWORD GetLastErr() const { return m_dwLastErr; }
  DWORD LastCount() const { return m_dwLastCount; }
  DWORD WritePos() const { return m_dwWritePos; }
  DWORD ReadPos() const { return m_dwReadPos; }

 private:
  void Copy(BYTE* pDst, const BYTE* pSrc, DWORD n);

  DWORD m_dwWritePos = 0;
  DWORD m_dwReadPos = 0;
  DWORD m_dwStored = 0;
  DWORD m_dwFree = 0;
  DWORD m_dwCapacity = 0;
  DWORD m_dwLastCount = 0;
  DWORD m_dwLastErr = 0;
  BYTE* m_pBuffer = nullptr;
};
