/*
 * Joins a writer that pushes scan bytes to an engine that pulls them, as a queue behind IStream.
 * Reset names the engine and empties the queue; Write appends and, once the headers and colour
 * table are in, starts the engine with this stream as its input; Read takes bytes from the front.
 * m_nHead marks the first unread byte in m_queue, and the two byte counters give Seek and Stat
 * their answers.
 */
#include "pipeline/engine/filter_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "atl/atlbase.h"
#include "win/kernel.h"

namespace {
constexpr size_t kHeadersSize = 54;       // file header and info header
constexpr size_t kColoursUsedOffset = 46;  // biClrUsed
}  // namespace

HRESULT CKQFilterStream::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IStream) {
    *ppvObject = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG CKQFilterStream::AddRef() {
  const LONG n = InterlockedIncrement(&m_nRefCount);
  if (n == 1) AtlModuleLock();
  return static_cast<ULONG>(n);
}

ULONG CKQFilterStream::Release() {
  const LONG n = InterlockedDecrement(&m_nRefCount);
  if (n == 0) {
    // From here on no member may be touched, which is why the count is returned from n.
    delete this;
    AtlModuleUnlock();
  }
  return static_cast<ULONG>(n);
}

HRESULT CKQFilterStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  // Read does not wait: with too few bytes queued it gives what there is, even none, and still
  // returns S_OK. BmpStream::ReadRows copes with such short reads by holding back a broken row.
  const size_t nWaiting = m_queue.size() - m_nHead;
  const size_t n = std::min<size_t>(cb, nWaiting);
  if (n && !pv) return STG_E_INVALIDPOINTER;
  if (n) std::memcpy(pv, m_queue.data() + m_nHead, n);
  m_nHead += n;
  if (m_nHead == m_queue.size()) {
    m_queue.clear();
    m_nHead = 0;
  }
  m_nBytesRead += static_cast<LONGLONG>(n);
  if (pcbRead) *pcbRead = static_cast<ULONG>(n);
  return S_OK;
}

HRESULT CKQFilterStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  if (cb && !pv) return STG_E_INVALIDPOINTER;
  const BYTE* pBytes = static_cast<const BYTE*>(pv);
  try {
    // The queue moves its unread bytes to the front before it grows, so it
    // holds about what the engine has not pulled yet.
    if (m_nHead && m_queue.size() + cb > m_queue.capacity()) {
      // With capacity 100, size 90 and head 80, 20 more bytes would not fit; once the 80 read ones
      // go, 10 + 20 do, and no new memory is needed.
      m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_nHead));
      m_nHead = 0;
    }
    m_queue.insert(m_queue.end(), pBytes, pBytes + cb);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const LONGLONG nBefore = m_nBytesWritten;
  if (nBefore < static_cast<LONGLONG>(kHeadersSize)) {
    // The headers may come in pieces: after a first write of 14 bytes, the next gives at most 40.
    const size_t nTake = std::min<size_t>(cb, kHeadersSize - static_cast<size_t>(nBefore));
    m_headerCopy.insert(m_headerCopy.end(), pBytes, pBytes + nTake);
  }
  m_nBytesWritten += cb;
  if (pcbWritten) *pcbWritten = cb;
  if (nBefore >= static_cast<LONGLONG>(kHeadersSize)) StartEngineWhenHeadersAreIn(nBefore);
  return S_OK;
}

// The start waits for a write that begins behind the colour table, so the
// chain, opening, finds the headers and the table whole.
void CKQFilterStream::StartEngineWhenHeadersAreIn(LONGLONG nWrittenBefore) {
  if (!m_bWaitingForHeaders || !m_pEngine || m_headerCopy.size() < kHeadersSize) return;
  DWORD dwColours = 0;
  std::memcpy(&dwColours, m_headerCopy.data() + kColoursUsedOffset, sizeof(dwColours));
  // With 256 colours, the write must begin at byte 54 + 1024 = 1078 or later. Its own bytes are
  // queued already.
  if (nWrittenBefore < static_cast<LONGLONG>(kHeadersSize + 4ull * dwColours)) return;
  m_bWaitingForHeaders = 0;  // set first: the engine's open may write back into us
  m_pEngine->SetInputStream(this);
  m_pEngine->ScanBegin();
  m_pEngine->ChainOpen();
}

// Nothing moves: whatever position is asked for, the answer is the count of bytes read so far.
HRESULT CKQFilterStream::Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER* plibNewPosition) {
  if (plibNewPosition) plibNewPosition->QuadPart = static_cast<ULONGLONG>(m_nBytesRead);
  return S_OK;
}

HRESULT CKQFilterStream::Stat(STATSTG* pstatstg, DWORD) {
  if (!pstatstg) return STG_E_INVALIDPOINTER;
  std::memset(pstatstg, 0, sizeof(*pstatstg));
  pstatstg->type = STGTY_STREAM;
  // The size is what has been written since Reset, bytes already read included, so it grows while
  // the scan runs.
  pstatstg->cbSize.QuadPart = static_cast<ULONGLONG>(m_nBytesWritten);
  pstatstg->grfMode = STGM_READWRITE;
  return S_OK;
}

HRESULT CKQFilterStream::Reset(IScanStreamEngine* pEngine) {
  m_pEngine = pEngine;
  // The next write counts as the start of a new BMP, headers first, and the engine can be started
  // once more.
  m_bWaitingForHeaders = 1;
  m_nBytesWritten = 0;
  m_nBytesRead = 0;
  m_queue.clear();
  m_queue.shrink_to_fit();
  m_nHead = 0;
  m_headerCopy.clear();
  return S_OK;
}
