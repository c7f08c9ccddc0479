// A memory stream over a global block. Clones share the block (and its size)
// but keep their own position; the block goes with the last of them when the
// stream owns it.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "atl/atlcom.h"
#include "win/memory.h"
#include "win/objidl.h"

namespace {

// The block and the stream's size, shared by a stream and its clones.
class CSharedBlock {
 public:
  // The size starts as the whole of the block, so a block passed in with contents is readable at
  // once. The reference count starts at 1 and belongs to the creator.
  CSharedBlock(HGLOBAL h, bool owned) : m_hGlobal(h), m_size(GlobalSize(h)), m_bOwned(owned) {}
  void AddRef() { ++m_cRef; }
  void Release() {
    if (--m_cRef == 0) delete this;
  }
  // Pairs with the delete below. The noexcept nothrow form lets CreateStreamOnHGlobal test for
  // null instead of catching an exception.
  static void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return lumora::SizedAlloc(n, false); }
  static void operator delete(void* p) noexcept { lumora::SizedFree(p); }

  // Makes the stream at least `bytes` long, zero-filled past its old end.
  bool Extend(SIZE_T bytes) {
    if (bytes <= m_size) return true;
    // Reserve runs only when the block itself is too small; a shrunken stream can grow again
    // within the room it still has.
    if (bytes > GlobalSize(m_hGlobal) && !Reserve(bytes)) return false;
    std::memset(Bytes() + m_size, 0, bytes - m_size);
    m_size = bytes;
    return true;
  }
  // The address holds only until the block is next grown, since Reserve may move or replace it.
  // Callers fetch it again after Extend.
  BYTE* Bytes() { return static_cast<BYTE*>(GlobalLock(m_hGlobal)); }

  // Guards the handle, the size and the bytes for all streams on the block. The streams also hold
  // it while they use their own positions.
  std::mutex m_lock;
  HGLOBAL m_hGlobal;
  SIZE_T m_size;

 private:
  ~CSharedBlock() {
    if (m_bOwned) GlobalFree(m_hGlobal);
  }
  // Grows geometrically so a stream written in small pieces is not copied on
  // every write. A block the caller kept is never moved under the caller:
  // the stream continues in a block of its own.
  bool Reserve(SIZE_T bytes) {
    // At least doubles: with a block of 100 bytes, a request for 101 reserves 200, and a request
    // for 500 reserves 500.
    SIZE_T capacity = std::max(bytes, GlobalSize(m_hGlobal) * 2);
    if (m_bOwned) {
      HGLOBAL h = GlobalReAlloc(m_hGlobal, capacity, GMEM_MOVEABLE);
      // A failed GlobalReAlloc leaves the old block valid, so m_hGlobal must not be overwritten
      // before this test.
      if (!h) return false;
      m_hGlobal = h;
      return true;
    }
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, capacity);
    if (!h) return false;
    std::memcpy(GlobalLock(h), Bytes(), m_size);
    m_hGlobal = h;
    // The new block is the stream's own and is freed with it, while the caller's handle stays the
    // caller's to free.
    m_bOwned = true;
    return true;
  }

  std::atomic<LONG> m_cRef{1};
  bool m_bOwned;
};

class CHGlobalStream : public IStream, public CComObjectRootEx<CComMultiThreadModelNoCS> {
 public:
  BEGIN_COM_MAP(CHGlobalStream)
  COM_INTERFACE_ENTRY(IStream)
  COM_INTERFACE_ENTRY(ISequentialStream)
  END_COM_MAP()

  void Attach(CSharedBlock* block, ULONGLONG position) {
    // Takes over the caller's reference on the block; FinalRelease gives it back.
    m_pBlock = block;
    m_position = position;
  }
  void FinalRelease() {
    if (m_pBlock) m_pBlock->Release();
  }
  // Growth can change the handle, so the result is current only until a later write or SetSize on
  // any stream sharing the block.
  HGLOBAL Block() {
    std::lock_guard<std::mutex> guard(m_pBlock->m_lock);
    return m_pBlock->m_hGlobal;
  }

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (!pv) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> guard(m_pBlock->m_lock);
    // With size 10 and position 8, a request for 4 copies 2 bytes and returns S_FALSE.
    ULONG n = Available(cb);
    if (n) std::memcpy(pv, m_pBlock->Bytes() + m_position, n);
    m_position += n;
    if (pcbRead) *pcbRead = n;
    return n < cb ? S_FALSE : S_OK;
  }

  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (!cb) return S_OK;
    std::lock_guard<std::mutex> guard(m_pBlock->m_lock);
    ULONGLONG end = m_position + cb;
    // When the position lies past the end, Extend also fills the gap. With size 10 and position
    // 15, writing 5 bytes zeroes 10 to 19 and then overwrites 15 to 19.
    if (end > SIZE_MAX || !m_pBlock->Extend(static_cast<SIZE_T>(end))) return STG_E_MEDIUMFULL;
    std::memcpy(m_pBlock->Bytes() + m_position, pv, cb);
    m_position = end;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  // Any position from 0 on, also past the end; the position is unchanged on
  // failure.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    std::lock_guard<std::mutex> guard(m_pBlock->m_lock);
    LONGLONG base;
    switch (dwOrigin) {
      case STREAM_SEEK_SET:
        base = 0;
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<LONGLONG>(m_position);
        break;
      case STREAM_SEEK_END:
        base = static_cast<LONGLONG>(m_pBlock->m_size);
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    LONGLONG target;
    // The signed sum is checked for overflow before it is used. From a size of 10, a move of -3
    // from the end gives 7 and a move of -11 is refused.
    if (__builtin_add_overflow(base, dlibMove.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
    m_position = static_cast<ULONGLONG>(target);
    if (plibNewPosition) plibNewPosition->QuadPart = m_position;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override {
    if (libNewSize.QuadPart > SIZE_MAX) return STG_E_MEDIUMFULL;
    std::lock_guard<std::mutex> guard(m_pBlock->m_lock);
    auto bytes = static_cast<SIZE_T>(libNewSize.QuadPart);
    if (!m_pBlock->Extend(bytes)) return STG_E_MEDIUMFULL;
    // Extend does nothing for a smaller size, so this line does the shrinking. The memory is kept,
    // and positions beyond the new end stay where they are.
    m_pBlock->m_size = bytes;
    return S_OK;
  }

  // Copies in pieces and without holding the block's lock while writing, so
  // the target may be a clone of this stream.
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override {
    if (!pstm) return STG_E_INVALIDPOINTER;
    ULONGLONG read = 0, written = 0;
    HRESULT hr = S_OK;
    BYTE chunk[16384];
    while (read < cb.QuadPart) {
      // Copying 40000 bytes takes pieces of 16384, 16384 and 7232.
      ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(sizeof chunk, cb.QuadPart - read));
      ULONG got = 0;
      Read(chunk, want, &got);
      // Reaching the end of the source early is not an error; the caller learns of it from the
      // count read.
      if (got == 0) break;
      read += got;
      ULONG put = 0;
      hr = pstm->Write(chunk, got, &put);
      written += put;
      if (FAILED(hr) || put < got) break;
    }
    if (pcbRead) pcbRead->QuadPart = read;
    if (pcbWritten) pcbWritten->QuadPart = written;
    return FAILED(hr) ? hr : S_OK;
  }

  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD) override {
    if (!pstatstg) return STG_E_INVALIDPOINTER;
    // Clears the name pointer as well, so there is no name for the caller to free, whatever flag
    // was passed.
    std::memset(pstatstg, 0, sizeof *pstatstg);
    pstatstg->type = STGTY_STREAM;
    pstatstg->grfMode = STGM_READWRITE;
    std::lock_guard<std::mutex> guard(m_pBlock->m_lock);
    pstatstg->cbSize.QuadPart = m_pBlock->m_size;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override;

 private:
  ULONG Available(ULONG cb) const {
    // Needed before the unsigned subtraction below, which would wrap for a position past the end.
    // The caller must hold the block's lock.
    if (m_position >= m_pBlock->m_size) return 0;
    return static_cast<ULONG>(std::min<ULONGLONG>(cb, m_pBlock->m_size - m_position));
  }

  CSharedBlock* m_pBlock = nullptr;
  ULONGLONG m_position = 0;
};

// A stream on block at position, holding the caller's reference on block.
HRESULT NewStream(CSharedBlock* block, ULONGLONG position, IStream** ppstm) {
  CComObject<CHGlobalStream>* p;
  HRESULT hr = CComObject<CHGlobalStream>::CreateInstance(&p);
  if (FAILED(hr)) {
    // The block reference is consumed on failure too, so callers must not release it after this
    // call.
    block->Release();
    return hr;
  }
  p->Attach(block, position);
  p->AddRef();
  *ppstm = p;
  return S_OK;
}

HRESULT CHGlobalStream::Clone(IStream** ppstm) {
  if (!ppstm) return STG_E_INVALIDPOINTER;
  *ppstm = nullptr;
  // This reference is for NewStream to consume. If creation fails, its Release cannot free the
  // block and the held lock, because this stream still has a reference of its own.
  m_pBlock->AddRef();
  std::lock_guard<std::mutex> guard(m_pBlock->m_lock);
  return NewStream(m_pBlock, m_position, ppstm);
}

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  bool owned = fDeleteOnRelease;
  if (!hGlobal) {
    hGlobal = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!hGlobal) return E_OUTOFMEMORY;
  }
  auto* block = new (std::nothrow) CSharedBlock(hGlobal, owned);
  if (!block) {
    // No CSharedBlock exists to free the handle, so an owned one is freed here.
    if (owned) GlobalFree(hGlobal);
    return E_OUTOFMEMORY;
  }
  return NewStream(block, 0, ppstm);
}

HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal) {
  if (!phglobal) return E_INVALIDARG;
  *phglobal = nullptr;
  // Recognises only streams made by this implementation; another IStream or a null pointer gives
  // E_INVALIDARG.
  auto* stream = dynamic_cast<CHGlobalStream*>(pstm);
  if (!stream) return E_INVALIDARG;
  *phglobal = stream->Block();
  return S_OK;
}
